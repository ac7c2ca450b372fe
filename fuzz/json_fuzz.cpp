// The JSON reader; what it reads, packed and unpacked, packs the same.

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/json/reader.h"
#include "platform/kubectl/unstructured/packed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = cv::json::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!r) return 0;
  (void)r->dump();
  std::string packed = cv::kubectl::Pack(*r);
  if (cv::kubectl::Pack(cv::kubectl::Unpack(packed)) != packed) std::abort();
  return 0;
}
