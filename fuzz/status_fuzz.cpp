// The API Status decoder.

#include <cstdint>
#include <string_view>

#include "platform/meta/status.h"

// The whole input is the body, with no picking byte; the result is dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)cv::meta::ParseStatus(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
