// The Protocol Buffers decoder: the first byte picks one of the registered
// messages, the rest is its encoding. What decodes must encode again, its
// encoding must decode to the same encoding, and merged into an empty
// message it must encode the same.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/messages.h"

namespace {

std::vector<uint8_t> Encode(const cv::proto::MessageInfo* info, const void* m) {
  std::vector<uint8_t> out(info->size(m));
  cv::proto::Writer w(out.data(), out.data() + out.size());
  if (!info->encode(m, w) || w.pos() != out.data()) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& all = cv::fuzz::Messages();
  const cv::proto::MessageInfo* info = all[data[0] % all.size()];
  auto m = info->make();
  cv::proto::Reader r(data + 1, data + size);
  if (!info->decode(m.get(), r)) return 0;
  // A quantity or time may not survive its own text; the wire form must.
  std::vector<uint8_t> once = Encode(info, m.get());
  auto back = info->make();
  cv::proto::Reader again(once.data(), once.data() + once.size());
  if (!info->decode(back.get(), again)) std::abort();
  if (Encode(info, back.get()) != once) std::abort();
  // Merged into an empty message, it encodes the same.
  auto merged = info->make();
  info->merge(merged.get(), m.get());
  if (Encode(info, merged.get()) != once) std::abort();
  return 0;
}
