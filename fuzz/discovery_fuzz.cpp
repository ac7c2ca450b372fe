// The discovery documents: the first byte picks the version, group list or
// resource list reader over an answer body.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/rest/decode.h"
#include "platform/rest/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto body = cv::rest::DecodeJSON(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!body) return 0;
  switch (data[0] % 3) {
    case 0: (void)cv::rest::VersionInfoFromJSON(*body); break;
    case 1: (void)cv::rest::APIGroupListFromJSON(*body); break;
    default: (void)cv::rest::APIResourceListFromJSON(*body); break;
  }
  return 0;
}
