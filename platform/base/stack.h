#pragma once
// Deep recursion (nested documents, templates) on a stack that can hold it.

#include <cstddef>
#include <functional>
#include <utility>

namespace cv {

// The stack the program's commands run on: reserved, and committed only as
// it is used.
inline constexpr size_t kCommandStackBytes = size_t{1} << 30;

// Bytes of stack left below the caller on this thread (0 when unknown).
size_t StackLeft();

namespace internal {
void RunOnNewStack(size_t bytes, const std::function<void()>& fn);
}  // namespace internal

// Runs `fn` where at least `bytes` of stack are free: on the calling thread
// when it has them, otherwise on a thread of its own with a stack of that
// size, waited for. An exception `fn` throws reaches the caller; when no
// thread can be made, `fn` runs on the calling thread.
template <class F>
void WithStack(size_t bytes, F&& fn) {
  if (StackLeft() >= bytes) {
    std::forward<F>(fn)();
    return;
  }
  internal::RunOnNewStack(bytes, std::function<void()>([&] { std::forward<F>(fn)(); }));
}

}  // namespace cv
