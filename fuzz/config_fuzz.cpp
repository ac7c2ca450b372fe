// The strict reader of the configuration file; what it reads writes and reads again.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/config/cvconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto cfg = cv::config::ParseConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  if (cfg && !cv::config::ParseConfig(cv::config::EncodeConfig(*cfg))) std::abort();
  return 0;
}
