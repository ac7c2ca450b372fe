// The typed JSON decoder of the kinds: the first byte picks the kind.

#include <cstdint>
#include <string_view>
#include <tuple>

#include "fuzz/messages.h"
#include "pkg/apis/cloud/v1alpha1/families.h"

namespace {

using namespace cv::apis::cloud::v1alpha1;

template <size_t I = 0>
void DecodeAs(size_t pick, std::string_view text) {
  // Ends the recursion: past the last kind there is no element type to name.
  if constexpr (I < std::tuple_size_v<cv::fuzz::Kinds>) {
    if (pick != I) return DecodeAs<I + 1>(pick, text);
    std::tuple_element_t<I, cv::fuzz::Kinds> v;
    if (FromJson(text, v, {.max_depth = 1000, .max_bytes = 1 << 20})) (void)ToJson(v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  DecodeAs(data[0] % std::tuple_size_v<cv::fuzz::Kinds>,
           std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}
