// The YAML reader of manifests: every document of a stream, as JSON.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/yaml/yaml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)cv::yaml::ParseDocuments(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
