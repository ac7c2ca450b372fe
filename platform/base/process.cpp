#include "platform/base/process.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <cstring>
#include <system_error>

#include "platform/base/exit.h"
#include "platform/base/stack.h"

namespace cv {

void ForbidCoreDumps() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

namespace {

constexpr std::string_view kErrorPrefix = "error: ";
static_assert(kOutOfMemory.starts_with(kErrorPrefix));

std::terminate_handler previous_terminate = nullptr;

// What a command ends with when `e` says the system ran out of memory, of
// stack for deep input, or of threads (after "error: "); null for any other
// failure. Nothing here allocates: the heap may be gone.
const char* OutOfMemoryText(const std::exception_ptr& e) {
  if (!e) return nullptr;
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory.data() + kErrorPrefix.size();
  } catch (const StackExhausted& x) {
    return x.what();
  } catch (const std::system_error& x) {
    // A thread that could not be started.
    if (x.code() == std::errc::resource_unavailable_try_again) return kOutOfMemory.data() + kErrorPrefix.size();
  } catch (...) {
  }
  return nullptr;
}

// The runtime ends the process here when an exception leaves a destructor
// or a thread: of those, running out of memory is the command's failure.
[[noreturn]] void OnTerminate() {
  if (const char* text = OutOfMemoryText(std::current_exception())) {
    (void)!write(2, kErrorPrefix.data(), kErrorPrefix.size());
    (void)!write(2, text, strlen(text));
    (void)!write(2, "\n", 1);
    Exit(1);
  }
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

int RunCatchingOutOfMemory(std::ostream& err, const std::function<int()>& command) {
  static std::once_flag once;
  std::call_once(once, [] { previous_terminate = std::set_terminate(OnTerminate); });
  try {
    return command();
  } catch (...) {
    const char* text = OutOfMemoryText(std::current_exception());
    if (text == nullptr) throw;
    err << kErrorPrefix << text << "\n";
    err.flush();
    return 1;
  }
}

namespace {

constexpr size_t kEnding = std::size(kEndingSignals);
std::mutex g_wait_mu;
int g_waits = 0;  // guarded by g_wait_mu, as are the two below
struct sigaction g_before[kEnding];
bool g_noting[kEnding];
// A bit per ending signal that came while waiting, and kEnded once the
// waiting is over: a handler that runs late, on another thread, then raises
// its signal again, for the disposition put back.
constexpr unsigned kEnded = 1u << kEnding;
std::atomic<unsigned> g_came{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void NoteEnding(int sig) {
  for (size_t i = 0; i < kEnding; ++i) {
    if (kEndingSignals[i] != sig) continue;
    if ((g_came.fetch_or(1u << i) & kEnded) != 0) raise(sig);  // taken once this handler returns
  }
}

}  // namespace

EndingSignalsWait::EndingSignalsWait() {
  std::lock_guard l(g_wait_mu);
  if (g_waits++ > 0) return;
  g_came.store(0);
  struct sigaction note {};
  note.sa_handler = NoteEnding;
  note.sa_flags = SA_RESTART;  // the work goes on as if nothing came
  sigemptyset(&note.sa_mask);
  for (size_t i = 0; i < kEnding; ++i) {
    // Swapped at once: a disposition set meanwhile on another thread is not lost.
    sigaction(kEndingSignals[i], &note, &g_before[i]);
    g_noting[i] = (g_before[i].sa_flags & SA_SIGINFO) != 0 || g_before[i].sa_handler != SIG_IGN;
    if (!g_noting[i]) sigaction(kEndingSignals[i], &g_before[i], nullptr);
  }
}

EndingSignalsWait::~EndingSignalsWait() {
  unsigned came = 0;
  {
    std::lock_guard l(g_wait_mu);
    if (--g_waits > 0) return;
    for (size_t i = 0; i < kEnding; ++i) {
      if (g_noting[i]) sigaction(kEndingSignals[i], &g_before[i], nullptr);
    }
    came = g_came.exchange(kEnded);
  }
  for (size_t i = 0; i < kEnding; ++i) {
    if ((came & (1u << i)) != 0) raise(kEndingSignals[i]);
  }
}

}  // namespace cv
