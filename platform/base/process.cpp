#include "platform/base/process.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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

// The signals that waits hold: the ending ones, then the stop, in the order
// in which they take effect.
constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr size_t kEnding = std::size(kEndingSignals);
constexpr size_t kHeld = std::size(kHeldSignals);
static_assert(kHeld == kEnding + 1 && std::equal(std::begin(kEndingSignals), std::end(kEndingSignals), kHeldSignals));
constexpr auto kTellAfter = std::chrono::seconds(1);
// Bits of `came`, two per held signal: one once it came while a wait held
// it, the other once the waits that held it are over, so that a handler that
// runs late, on another thread, raises its signal again, for the disposition
// put back.
constexpr unsigned Came(size_t i) { return 1u << i; }
constexpr unsigned Ended(size_t i) { return 1u << (kHeld + i); }
constexpr unsigned kEveryEnding = (1u << kEnding) - 1;
constexpr unsigned kStop = Came(kEnding);

using SteadyTime = std::chrono::steady_clock::time_point;

// A wait with a bound, while it lives.
struct Bounded {
  const EndingSignalsWait* wait;
  SteadyTime start;
  std::chrono::milliseconds bound;
  std::string text;     // said when its end lets a signal take effect
  bool lapsed = false;  // ended on its own
};

// A wait, while it lives: the signals it holds (Came bits) and its texts.
struct Live {
  const EndingSignalsWait* wait;
  unsigned holds;
  std::string_view told;
  std::string_view stop_told;
};

// The state of the waits, never freed: the watch thread may still look at
// it while the process exits.
struct Waits {
  std::mutex mu;
  int count = 0;  // guarded by mu, as are the members below
  int holding[kHeld] = {};  // the waits that hold each signal
  std::vector<Live> live;
  struct sigaction before[kHeld];
  bool noting[kHeld];
  std::vector<Bounded> bounded;
  std::optional<SteadyTime> signal_at;  // when the watch first saw an ending signal that came
  std::optional<SteadyTime> stop_at;    // when it first saw a stop that came
  bool told = false;
  bool stop_told = false;
  bool watch_tried = false;
  std::atomic<unsigned> came{0};
  // An eventfd that wakes the watch, once made (never closed: a handler
  // may write to it late).
  std::atomic<int> wake{-1};
};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

Waits& W() {
  static Waits* const w = new Waits;
  return *w;
}

void Wake() {
  if (int fd = W().wake.load(); fd >= 0) {
    const uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  }
}

void NoteHeld(int sig) {
  const int saved_errno = errno;
  for (size_t i = 0; i < kHeld; ++i) {
    if (kHeldSignals[i] != sig) continue;
    if ((W().came.fetch_or(Came(i)) & Ended(i)) != 0) raise(sig);  // taken once this handler returns
  }
  Wake();
  errno = saved_errno;
}

// Ends one wait, under mu: of the signals it held, those that no other wait
// holds get their dispositions back, and those of them that came are
// returned.
unsigned EndOneLocked(const EndingSignalsWait* wait, unsigned holds) {
  Waits& w = W();
  --w.count;
  std::erase_if(w.live, [wait](const Live& l) { return l.wait == wait; });
  unsigned came = 0;
  for (size_t i = 0; i < kHeld; ++i) {
    if ((holds & Came(i)) == 0 || --w.holding[i] > 0) continue;
    if (w.noting[i]) sigaction(kHeldSignals[i], &w.before[i], nullptr);
    unsigned now = w.came.load();
    while (!w.came.compare_exchange_weak(now, (now | Ended(i)) & ~Came(i))) {
    }
    came |= now & Came(i);
  }
  return came;
}

// The text of the latest wait that holds a signal of `among` (the ending
// ones, or the stop) that came, under mu; "" for none.
std::string_view ToldLocked(unsigned among) {
  const unsigned came = W().came.load() & among;
  const std::vector<Live>& live = W().live;
  for (auto it = live.rbegin(); it != live.rend(); ++it) {
    if ((it->holds & came) != 0) return among == kStop ? it->stop_told : it->told;
  }
  return {};
}

// The watch: tells a signal that has waited a second (a stop only while no
// ending signal has come), and ends bounded waits that an ending signal has
// outlasted. It runs with every signal blocked, so the signals it takes
// effect for go to the process.
[[noreturn]] void Watch() {
  Waits& w = W();
  for (;;) {
    std::string_view tell;
    std::string lapsed;
    unsigned came = 0;
    int timeout_ms = -1;
    {
      std::lock_guard l(w.mu);
      const SteadyTime now = std::chrono::steady_clock::now();
      if (w.count > 0 && !w.signal_at && !ToldLocked(kEveryEnding).empty()) w.signal_at = now;
      if (w.count > 0 && !w.stop_at && !ToldLocked(kStop).empty()) w.stop_at = now;
      if (w.count > 0 && (w.signal_at || w.stop_at)) {
        std::optional<SteadyTime> next;
        auto soonest = [&](SteadyTime t) {
          if (!next || t < *next) next = t;
        };
        // Tells the text of the signals `among` once, a second after `at`.
        auto tell_once = [&](const std::optional<SteadyTime>& at, bool& told, unsigned among) {
          if (!at || told) return;
          if (now >= *at + kTellAfter) {
            tell = ToldLocked(among);
            told = !tell.empty();
          } else {
            soonest(*at + kTellAfter);
          }
        };
        tell_once(w.signal_at, w.told, kEveryEnding);
        if (!w.signal_at) tell_once(w.stop_at, w.stop_told, kStop);
        for (Bounded& b : w.bounded) {
          if (b.lapsed || w.count == 0 || !w.signal_at) continue;
          const SteadyTime at = std::max(*w.signal_at, b.start) + b.bound;
          if (now < at) {
            soonest(at);
            continue;
          }
          b.lapsed = true;
          const unsigned ending = EndOneLocked(b.wait, kEveryEnding);
          if (ending != 0) lapsed = b.text;
          came |= ending;
        }
        if (next && w.count > 0) {
          timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*next - now).count());
        }
      }
    }
    if (!tell.empty()) (void)!write(STDERR_FILENO, tell.data(), tell.size());
    if (!lapsed.empty()) (void)!write(STDERR_FILENO, lapsed.data(), lapsed.size());
    for (size_t i = 0; i < kEnding; ++i) {
      if ((came & (1u << i)) != 0) kill(getpid(), kEndingSignals[i]);
    }
    pollfd p{w.wake.load(), POLLIN, 0};
    if (poll(&p, 1, timeout_ms) > 0) {
      uint64_t n;
      (void)!read(p.fd, &n, sizeof n);
    }
  }
}

// Starts the watch once, under mu; without it (no eventfd, no thread)
// nothing is told and bounded waits end with their work.
void StartWatchLocked() {
  Waits& w = W();
  if (std::exchange(w.watch_tried, true)) return;
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    std::thread(Watch).detach();
    w.wake.store(fd);
  } catch (...) {
    close(fd);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Begins one wait of the signals `holds`, under mu.
void BeginLocked(const EndingSignalsWait* wait, unsigned holds, std::string_view told,
                 std::string_view stop_told = {}) {
  Waits& w = W();
  if (w.count++ == 0) {
    w.signal_at.reset();
    w.stop_at.reset();
    w.told = false;
    w.stop_told = false;
    StartWatchLocked();
  }
  w.live.push_back({wait, holds, told, stop_told});
  struct sigaction note {};
  note.sa_handler = NoteHeld;
  note.sa_flags = SA_RESTART;  // the work goes on as if nothing came
  sigemptyset(&note.sa_mask);
  for (size_t i = 0; i < kHeld; ++i) {
    if ((holds & Came(i)) == 0 || w.holding[i]++ > 0) continue;
    w.came.fetch_and(~(Came(i) | Ended(i)));
    // Swapped at once: a disposition set meanwhile on another thread is not lost.
    sigaction(kHeldSignals[i], &note, &w.before[i]);
    w.noting[i] = (w.before[i].sa_flags & SA_SIGINFO) != 0 || w.before[i].sa_handler != SIG_IGN;
    if (!w.noting[i]) sigaction(kHeldSignals[i], &w.before[i], nullptr);
  }
}

}  // namespace

EndingSignalsWait::EndingSignalsWait() : holds_(kEveryEnding) {
  std::lock_guard l(W().mu);
  BeginLocked(this, holds_, kEndingHeldText);
}

EndingSignalsWait::EndingSignalsWait(std::span<const int> signals, std::string_view told, std::string_view stop_told)
    : holds_(0) {
  for (size_t i = 0; i < kHeld; ++i) {
    if (std::find(signals.begin(), signals.end(), kHeldSignals[i]) != signals.end()) holds_ |= Came(i);
  }
  std::lock_guard l(W().mu);
  BeginLocked(this, holds_, told, stop_told);
}

EndingSignalsWait::EndingSignalsWait(std::chrono::milliseconds bound, std::string_view lapsed)
    : bounded_(true), holds_(kEveryEnding) {
  {
    std::lock_guard l(W().mu);
    BeginLocked(this, holds_, kEndingHeldText);
    W().bounded.push_back({this, std::chrono::steady_clock::now(), bound, std::string(lapsed)});
  }
  Wake();
}

EndingSignalsWait::~EndingSignalsWait() {
  Waits& w = W();
  unsigned came = 0;
  {
    std::lock_guard l(w.mu);
    if (bounded_) {
      auto it = std::find_if(w.bounded.begin(), w.bounded.end(), [this](const Bounded& b) { return b.wait == this; });
      const bool lapsed = it->lapsed;
      w.bounded.erase(it);
      if (lapsed) return;
    }
    came = EndOneLocked(this, holds_);
    // An ending that another wait still holds wins over the stop.
    if ((w.came.load() & kEveryEnding) != 0) came &= ~kStop;
  }
  for (size_t i = 0; i < kHeld; ++i) {
    if ((came & Came(i)) != 0) raise(kHeldSignals[i]);
  }
}

}  // namespace cv
