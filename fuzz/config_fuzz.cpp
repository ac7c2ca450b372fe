// The strict reader of the configuration file; what it reads writes and reads
// again, and its issuer is checked by the URL reader.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/config/cvconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto cfg = cv::config::ParseConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!cfg) return 0;
  if (!cv::config::ParseConfig(cv::config::EncodeConfig(*cfg))) std::abort();
  (void)cfg->Auth.Faults();
  return 0;
}
