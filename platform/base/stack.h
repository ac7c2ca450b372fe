#pragma once
// How deep recursion gets its stack: the one rule for every walk that goes
// as deep as its input nests (documents, templates).
//
// - A walk we own calls EnsureStack at its recursive step. The step runs
//   inline while more than kStackRedZone is left, else on a fresh segment of
//   kStackSegmentBytes, made for it and freed when it returns. A step takes
//   at most the red zone before the next check.
// - Recursion we do not own (the JSON DOM's copy, comparison and dump) runs
//   under WithDataStack, which finds it kDataStackBytes: room for data
//   nested as deep as the readers allow.
// - Walks stop at level counts of their own, never at a stack address.
// - Commands run on a worker of kWorkerStackBytes (RunOnWorker), so that the
//   stack of the calling thread (ulimit -s) does not matter; every thread
//   started after has that stack too.
// - When a segment or a worker cannot be had, StackExhausted is thrown: the
//   command ends with an error, never a signal.
//
// Every frame-size constant of the program lives here.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace cv {

// Frames under AddressSanitizer (built unoptimised) take up to about ten
// times the room: every size below grows by this factor.
#if defined(__SANITIZE_ADDRESS__)
#define CV_STACK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CV_STACK_SANITIZED 1
#endif
#endif
#ifdef CV_STACK_SANITIZED
inline constexpr size_t kStackFactor = 8;
#else
inline constexpr size_t kStackFactor = 1;
#endif

// What one step of a walk may take between two checks: its own frames and
// the calls it makes that do not recurse with the input.
inline constexpr size_t kStackRedZone = (size_t{256} << 10) * kStackFactor;

// What the JSON DOM's own recursion takes over data 10,000 levels deep
// (copy 1.4 MiB, dump 1.1 MiB; 17 and 8 MiB under the sanitizer), with room.
inline constexpr size_t kDataStackBytes = (size_t{4} << 20) * kStackFactor;

// A fresh segment. Under the sanitizer it stays within the 64 MiB below
// which an exception's unwinding clears the sanitizer's marks of the frames
// it leaves.
inline constexpr size_t kStackSegmentBytes = (size_t{8} << 20) * kStackFactor;

// The stack of a worker thread: that of a segment.
inline constexpr size_t kWorkerStackBytes = kStackSegmentBytes;

static_assert(kDataStackBytes + kStackRedZone <= kStackSegmentBytes, "a fresh segment holds the DOM's walk");
static_assert(kStackSegmentBytes <= (size_t{64} << 20), "segments stay within what the sanitizer clears");

// Bytes of stack left below the caller on this thread (0 when unknown).
size_t StackLeft();

// Thrown where a segment or a worker is needed and the system has none
// (memory, address space or threads used up).
class StackExhausted : public std::exception {
 public:
  const char* what() const noexcept override;
};

namespace internal {

// A thread with `stack` bytes of stack running `fn`; Join waits for it and
// rethrows what `fn` threw. Throws StackExhausted when no thread can be made.
class Thread {
 public:
  Thread(size_t stack, std::function<void()> fn);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  void Join();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Runs `fn` on a thread of `bytes` of stack and waits for it (a segment;
// tests take small ones).
void RunOnNewStack(size_t bytes, const std::function<void()>& fn);

}  // namespace internal

// Runs fn() where at least `need` bytes of stack are free (`need` at most
// kDataStackBytes): inline when the caller has them, else on a fresh
// segment. Returns what fn returns; what it throws reaches the caller.
template <class F>
std::invoke_result_t<F&> WithStackLeft(size_t need, F&& fn) {
  using R = std::invoke_result_t<F&>;
  if (StackLeft() >= need) [[likely]] {
    return fn();
  }
  if constexpr (std::is_void_v<R>) {
    internal::RunOnNewStack(kStackSegmentBytes, [&] { fn(); });
  } else {
    static_assert(!std::is_reference_v<R>, "a step on a segment returns a value");
    std::optional<R> r;
    internal::RunOnNewStack(kStackSegmentBytes, [&] { r.emplace(fn()); });
    return std::move(*r);
  }
}

// The recursive step of a walk we own.
template <class F>
std::invoke_result_t<F&> EnsureStack(F&& fn) {
  return WithStackLeft(kStackRedZone, fn);
}

// A walk we do not own (the JSON DOM's) over data as deep as the readers
// allow.
template <class F>
std::invoke_result_t<F&> WithDataStack(F&& fn) {
  return WithStackLeft(kDataStackBytes, fn);
}

// Runs `fn` on a worker of kWorkerStackBytes and waits for it; what it
// throws reaches the caller. Threads started from then on (std::thread,
// std::async) have a worker's stack as well. With no thread to be had, `fn`
// runs on the calling thread when that has room for the DOM's walk and a
// step, else StackExhausted is thrown.
void RunOnWorker(const std::function<void()>& fn);

// A thread beside its starter, with kWorkerStackBytes of stack. Join (or the
// destructor) waits for it; Join rethrows what `fn` threw. Throws
// StackExhausted when no thread can be made.
class Worker {
 public:
  explicit Worker(std::function<void()> fn) : t_(kWorkerStackBytes, std::move(fn)) {}
  void Join() { t_.Join(); }

 private:
  internal::Thread t_;
};

}  // namespace cv
