// The YAML reader of manifests: every document of a stream, as JSON. What it
// reads, and the input itself as a key and a value, the emitter writes and the
// reader reads back to what the emitter writes again.

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/yaml/yaml.h"

namespace {

void RoundTrip(const nlohmann::json& v) {
  std::string out = cv::yaml::Marshal(v);
  auto back = cv::yaml::ParseJSON(out);
  if (!back || cv::yaml::Marshal(*back) != out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto docs = cv::yaml::ParseDocuments(text);
  if (docs) {
    for (const nlohmann::json& d : *docs) RoundTrip(d);
  }
  if (size <= 4096) {
    std::string s(text);
    RoundTrip(nlohmann::json{{"k", s}});
    RoundTrip(nlohmann::json{{s, nlohmann::json::array({s})}});
  }
  return 0;
}
