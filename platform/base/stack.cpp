/*
 * Measures the stack the current thread has left and runs callables on pthreads whose stack size
 * the caller picks. An exception thrown on such a thread is caught there, kept in the state both
 * sides share and rethrown by Join. It is read only after pthread_join, so it needs no lock.
 */
#include "platform/base/stack.h"

#include <pthread.h>

#include <cstdint>

namespace cv {

size_t StackLeft() {
  // The lowest usable address of this thread's stack, found once per thread.
  thread_local uintptr_t low = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t{0};
    void* addr = nullptr;
    size_t size = 0, guard = 0;
    int rc = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    return rc == 0 ? reinterpret_cast<uintptr_t>(addr) + guard : uintptr_t{0};
  }();
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // The stack grows down, so the difference is what is free; 0 makes WithStackLeft take a fresh
  // segment.
  return low != 0 && here > low ? here - low : 0;
}

const char* StackExhausted::what() const noexcept {
  return "out of memory: no stack for input nested this deep";
}

namespace internal {

struct Thread::State {
  std::function<void()> fn;
  std::exception_ptr thrown;
  pthread_t thread{};
  bool joined = false;

  static void* Run(void* arg) {
    auto* s = static_cast<State*>(arg);
    try {
      s->fn();
    } catch (...) {
      s->thrown = std::current_exception();
    }
    return nullptr;
  }
};

Thread::Thread(size_t stack, std::function<void()> fn) : s_(std::make_unique<State>()) {
  s_->fn = std::move(fn);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) throw StackExhausted();
  bool started =
      pthread_attr_setstacksize(&attr, stack) == 0 && pthread_create(&s_->thread, &attr, State::Run, s_.get()) == 0;
  pthread_attr_destroy(&attr);
  // A constructor that throws gets no destructor call, so a thread that never started is not
  // joined.
  if (!started) throw StackExhausted();
}

Thread::~Thread() {
  if (s_ && !s_->joined) pthread_join(s_->thread, nullptr);
}

void Thread::Join() {
  if (!s_->joined) {
    pthread_join(s_->thread, nullptr);
    s_->joined = true;
  }
  // The exchange clears it, so a second Join returns normally.
  if (s_->thrown) std::rethrow_exception(std::exchange(s_->thrown, nullptr));
}

void RunOnNewStack(size_t bytes, const std::function<void()>& fn) { Thread(bytes, std::cref(fn)).Join(); }

}  // namespace internal

void RunOnWorker(const std::function<void()>& fn) {
  // The threads the work starts have the worker's stack too.
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, kWorkerStackBytes) == 0) pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
  }
  std::optional<internal::Thread> worker;
  try {
    // Only the start is inside the try: a StackExhausted from fn itself comes out of Join below
    // and cannot make fn run twice.
    worker.emplace(kWorkerStackBytes, std::cref(fn));
  } catch (const StackExhausted&) {
    // Without the sanitizer this asks for 4 MiB + 256 KiB.
    if (StackLeft() < kDataStackBytes + kStackRedZone) throw;
    fn();
    return;
  }
  worker->Join();
}

}  // namespace cv
