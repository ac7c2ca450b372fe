// The JSON reader.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/json/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = cv::json::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (r) (void)r->dump();
  return 0;
}
