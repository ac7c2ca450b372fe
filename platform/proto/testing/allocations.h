#pragma once
// Tests only: counts the calls of the global operator new, so that a test can
// bound the work of a decoding in operations rather than in time. It replaces
// the global operator new and delete of the whole test binary: include it in
// exactly one source file of a binary.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/proto/message.h"

namespace cv::proto::testing {

inline std::atomic<size_t> allocations{0};

// Decodes `count` list items, each an empty element of field 2 followed by
// an unknown group of field 3 (12 00 1b 1c), into `list`; returns how many
// allocations the decoding made.
template <class Form, class L>
size_t AllocationsOfGroupList(L& list, size_t count) {
  std::vector<uint8_t> in;
  in.reserve(4 * count);
  for (size_t i = 0; i < count; ++i) in.insert(in.end(), {0x12, 0x00, 0x1b, 0x1c});
  const size_t before = allocations.load();
  if (!Unmarshal<Form>(list, in)) return SIZE_MAX;
  return allocations.load() - before;
}

}  // namespace cv::proto::testing

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  cv::proto::testing::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
