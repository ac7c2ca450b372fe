#include "platform/base/process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/exit.h"
#include "platform/base/stack.h"
#include "platform/base/testing/process.h"

namespace cv {
namespace {

// An allocation that fails (as a sanitizer's allocator would not let one).
[[gnu::noinline]] void RunOutOfMemory() { throw std::bad_alloc(); }

TEST(RunCatchingOutOfMemory, RunningOutOfMemoryIsTheCommandsFailure) {
  std::ostringstream err;
  EXPECT_EQ(RunCatchingOutOfMemory(err, [] { return 0; }), 0);
  EXPECT_EQ(RunCatchingOutOfMemory(err, [] { return 1; }), 1);
  EXPECT_EQ(err.str(), "");
  struct Case {
    std::function<int()> command;
    const char* line;
  };
  const Case cases[] = {
      {[]() -> int { throw std::bad_alloc(); }, "error: out of memory\n"},
      {[]() -> int { throw StackExhausted(); }, "error: out of memory: no stack for input nested this deep\n"},
      // A thread that could not be started (std::thread, std::async).
      {[]() -> int { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
       "error: out of memory\n"},
  };
  for (const auto& c : cases) {
    err.str("");
    EXPECT_EQ(RunCatchingOutOfMemory(err, c.command), 1);
    EXPECT_EQ(err.str(), c.line);
  }
  // Other exceptions are not its business.
  EXPECT_THROW(RunCatchingOutOfMemory(err, []() -> int { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_THROW(RunCatchingOutOfMemory(
                   err, []() -> int { throw std::system_error(std::make_error_code(std::errc::invalid_argument)); }),
               std::system_error);
}

// Where the failure cannot unwind to the command (a destructor that
// allocates while it unwinds, a thread that lets it escape), the process
// ends all the same with the message and status 1, not with an abort.
TEST(RunCatchingOutOfMemoryDeathTest, FailuresThatCannotUnwindEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // tests run on a thread of their own
  struct AllocatesWhenDestroyed {
    ~AllocatesWhenDestroyed() { RunOutOfMemory(); }
  };
  const std::vector<std::function<int()>> commands = {
      [] {
        std::thread([] { throw std::bad_alloc(); }).join();
        return 0;
      },
      []() -> int {
        AllocatesWhenDestroyed d;
        throw std::bad_alloc();
      },
  };
  for (const auto& command : commands) {
    EXPECT_EXIT(
        {
          SetExitHandler(nullptr);
          std::ostringstream err;
          RunCatchingOutOfMemory(err, command);
        },
        ::testing::ExitedWithCode(1), "^error: out of memory\n$");
  }
  // Any other exception still aborts.
  EXPECT_DEATH(RunCatchingOutOfMemory(std::cerr, [] {
                 std::thread([] { throw std::runtime_error("x"); }).join();
                 return 0;
               }),
               "terminate called after throwing an instance of 'std::runtime_error'");
}

void Say(const char* line) { (void)!write(STDERR_FILENO, line, strlen(line)); }

// Whether `sig` waits for a thread of the process to take it.
bool SharedPending(int sig) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("ShdPnd:")) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1) != 0;
  }
  return false;
}

// A signal that comes while a wait lives, to its thread or to another, ends
// the process as it would have, but only once the last wait has ended:
// by the signal, through the handler that was there, or not at all where it
// was ignored. A handler set on top within the wait (as the passphrase
// prompt sets its own) has the signals at once while it is there.
TEST(EndingSignalsWaitDeathTest, SignalsTakeEffectWhenTheLastWaitEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*before)();   // the disposition before the waits
    void (*in_wait)();  // within both waits
    int killed_by;      // 0: ends with `exit_code`
    int exit_code;
    const char* said;
  };
  const Case cases[] = {
      {"another thread's signal to this one", [] {},
       [] {
         pthread_t waiting = pthread_self();
         std::thread([waiting] { pthread_kill(waiting, SIGINT); }).join();
       },
       SIGINT, 0, "^came\nwaited\n$"},
      {"a signal to another thread", [] {}, [] { std::thread([] { pthread_kill(pthread_self(), SIGHUP); }).join(); },
       SIGHUP, 0, "^came\nwaited\n$"},
      // Taken by a thread that the kernel picks, whose handler may run only
      // once the wait is over: not lost all the same.
      {"a signal to the process", [] {},
       [] {
         std::thread([] {
           kill(getpid(), SIGTERM);
           while (SharedPending(SIGTERM)) sched_yield();
         }).join();
       },
       SIGTERM, 0, "^came\nwaited\n(ended\n)?$"},
      {"the handler that was there",
       [] {
         signal(SIGTERM, [](int) {
           Say("handler\n");
           _exit(3);
         });
       },
       [] { raise(SIGTERM); }, 0, 3, "^came\nwaited\nhandler\n$"},
      {"ignored", [] { signal(SIGINT, SIG_IGN); }, [] { raise(SIGINT); }, 0, 0, "^came\nwaited\nended\n$"},
      {"a handler on top meanwhile", [] {},
       [] {
         struct sigaction top {}, waiting {};
         top.sa_handler = [](int) { Say("top\n"); };
         sigaction(SIGTERM, &top, &waiting);
         raise(SIGTERM);
         sigaction(SIGTERM, &waiting, nullptr);  // put back: the wait has it again
         raise(SIGINT);
       },
       SIGINT, 0, "^top\ncame\nwaited\n$"},
      // Ctrl-\: a process that is not dumpable writes no core.
      {"Ctrl-\\", ForbidCoreDumps, [] { raise(SIGQUIT); }, SIGQUIT, 0, "^came\nwaited\n$"},
  };
  // The inner wait bounded or not: a bound that is not reached changes nothing.
  for (bool bounded : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (bounded ? ", bounded" : ""));
      auto run = [&] {
        c.before();
        {
          EndingSignalsWait outer;
          {
            std::optional<EndingSignalsWait> inner;
            if (bounded) inner.emplace(std::chrono::hours(1));
            else inner.emplace();
            c.in_wait();
            Say("came\n");
          }
          Say("waited\n");
        }
        Say("ended\n");
        _exit(c.exit_code);
      };
      if (c.killed_by != 0) {
        EXPECT_EXIT(run(), ::testing::KilledBySignal(c.killed_by), c.said);
      } else {
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(c.exit_code), c.said);
      }
    }
  }
}

// A bounded wait that a signal outlasts ends on its own, saying so, and the
// signal takes effect; an unbounded wait that lives on holds it still, and
// nothing is said.
TEST(EndingSignalsWaitDeathTest, ABoundedWaitEndsOnItsOwnOnceASignalHasWaitedItsBound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto outlasted = [] {
    EndingSignalsWait answer(std::chrono::milliseconds(50), "no answer\n");
    raise(SIGTERM);
    Say("came\n");
    for (;;) pause();
  };
  EXPECT_EXIT(outlasted(), ::testing::KilledBySignal(SIGTERM), "^came\nno answer\n$");
  auto held_on = [] {
    {
      EndingSignalsWait save;
      {
        EndingSignalsWait answer(std::chrono::milliseconds(50), "no answer\n");
        raise(SIGINT);
        const timespec past{0, 200'000'000};  // the bound passes, mostly, within the wait
        nanosleep(&past, nullptr);
        Say("answered\n");
      }
      Say("saved\n");
    }
    Say("ended\n");
  };
  EXPECT_EXIT(held_on(), ::testing::KilledBySignal(SIGINT), "^answered\nsaved\n$");
}

constexpr std::string_view kKeysHeld = "\nEnding once the keys' work is done...\n";
constexpr std::string_view kKeysStop = "\nStopping once the keys' work is done...\n";

// A signal that has waited a second is told on standard error, once, with
// the text of the wait that holds it; a stop only while no ending signal has
// come, an ending that comes after it too.
TEST(EndingSignalsWaitDeathTest, ASignalThatWaitsIsTold) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Step {
    std::vector<int> raised;
    std::string_view told;  // what is said then
  };
  struct Case {
    const char* name;
    std::span<const int> holds;  // empty: every ending signal
    std::vector<Step> steps;
    int killed_by;  // 0: none
  };
  const Case cases[] = {
      {"every ending signal", {}, {{{SIGHUP, SIGINT}, "\nEnding once the login is saved...\n"}}, SIGINT},
      {"the keys", kTerminalEndingSignals, {{{SIGINT}, kKeysHeld}}, SIGINT},
      {"Ctrl-Z", kTerminalKeySignals, {{{SIGTSTP}, kKeysStop}}, 0},
      {"Ctrl-Z and Ctrl-C: the ending alone", kTerminalKeySignals, {{{SIGTSTP, SIGINT}, kKeysHeld}}, SIGINT},
      {"Ctrl-C after Ctrl-Z was told", kTerminalKeySignals, {{{SIGTSTP}, kKeysStop}, {{SIGINT}, kKeysHeld}}, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&c] {
      signal(SIGTSTP, [](int) {});  // a stop that is not held does not stop this test
      int told[2];
      if (pipe(told) != 0) _exit(2);
      const int err = dup(STDERR_FILENO);
      dup2(told[1], STDERR_FILENO);
      {
        std::optional<EndingSignalsWait> wait;
        if (c.holds.empty()) wait.emplace();
        else wait.emplace(c.holds, kKeysHeld, kKeysStop);
        std::string text;
        for (const Step& step : c.steps) {
          for (int sig : step.raised) raise(sig);
          const size_t size = text.size() + step.told.size();
          char buf[256];
          while (text.size() < size) {
            pollfd p{told[0], POLLIN, 0};
            if (poll(&p, 1, 30'000) != 1) _exit(3);  // a bound for a text that does not come
            ssize_t n = read(told[0], buf, sizeof buf);
            if (n <= 0) _exit(3);
            text.append(buf, static_cast<size_t>(n));
          }
        }
        dup2(err, STDERR_FILENO);
        Say(text.c_str());
      }
      _exit(0);
    };
    std::string said = "^";
    for (const Step& step : c.steps) said += step.told;
    said += "$";
    if (c.killed_by != 0) {
      EXPECT_EXIT(run(), ::testing::KilledBySignal(c.killed_by), said);
    } else {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), said);
    }
  }
}

// A wait of some of the ending signals (the terminal's keys) holds those
// alone: the others end the process at once. Within a wait of every one,
// those it holds wait for the outer one too.
TEST(EndingSignalsWaitDeathTest, AWaitOfSomeSignalsHoldsThoseAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*run)();
    int killed_by;
    const char* said;
  };
  const Case cases[] = {
      {"Ctrl-C waits, a hang-up does not",
       [] {
         EndingSignalsWait keys(kTerminalEndingSignals, kKeysHeld);
         raise(SIGINT);
         Say("came\n");
         raise(SIGHUP);
         Say("hung up\n");
       },
       SIGHUP, "^came\n$"},
      {"Ctrl-\\ once the wait ends",
       [] {
         ForbidCoreDumps();  // no core file
         {
           EndingSignalsWait keys(kTerminalEndingSignals, kKeysHeld);
           raise(SIGQUIT);
           Say("came\n");
         }
         Say("ended\n");
       },
       SIGQUIT, "^came\n$"},
      {"within a wait of every signal",
       [] {
         {
           EndingSignalsWait save;
           {
             EndingSignalsWait keys(kTerminalEndingSignals, kKeysHeld);
             raise(SIGTERM);
             raise(SIGINT);
             Say("came\n");
           }
           Say("keys\n");
         }
         Say("saved\n");
       },
       SIGINT, "^came\nkeys\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.run(), ::testing::KilledBySignal(c.killed_by), c.said);
  }
}

// A held Ctrl-Z stops the process once the wait ends, as the key would have
// (seen from its parent, which continues it), unless an ending signal came
// too: that ends it, never stopped, even while another wait still holds it.
// A wait of the ending keys alone lets Ctrl-Z stop the process at once.
TEST(EndingSignalsWaitDeathTest, AHeldStopTakesEffectWhenTheWaitEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::span<const int> holds;
    bool within_save;  // within a wait of every ending signal
    std::vector<int> raised;
    const char* seen;  // by the parent: what was said, and "[stopped]", "[killed N]" or "[exited N]"
  };
  const Case cases[] = {
      {"Ctrl-Z", kTerminalKeySignals, false, {SIGTSTP}, "^came\n\\[stopped\\]\nkeys\nended\n\\[exited 0\\]\n$"},
      {"Ctrl-Z, then Ctrl-C", kTerminalKeySignals, false, {SIGTSTP, SIGINT}, "^came\n\\[killed 2\\]\n$"},
      {"Ctrl-\\, then Ctrl-Z", kTerminalKeySignals, false, {SIGQUIT, SIGTSTP}, "^came\n\\[killed 3\\]\n$"},
      {"an ending that an outer wait holds", kTerminalKeySignals, true, {SIGTSTP, SIGTERM},
       "^came\nkeys\n\\[killed 15\\]\n$"},
      {"a wait of the ending keys alone", kTerminalEndingSignals, false, {SIGTSTP},
       "^\\[stopped\\]\ncame\nkeys\nended\n\\[exited 0\\]\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto watch = [&c] {
      int said[2];
      if (pipe(said) != 0) _exit(2);
      pid_t pid = fork();
      if (pid == 0) {
        // A group of its own, whose parent is in another group of the
        // session: a stop of an orphaned group is not carried out.
        setpgid(0, 0);
        cv::testing::DefaultSignalsBeforeExec();
        dup2(said[1], STDERR_FILENO);
        ForbidCoreDumps();  // Ctrl-\ writes no core file
        {
          std::optional<EndingSignalsWait> save;
          if (c.within_save) save.emplace();
          {
            EndingSignalsWait keys(c.holds, kKeysHeld, kKeysStop);
            for (int sig : c.raised) raise(sig);
            Say("came\n");
          }
          Say("keys\n");
        }
        Say("ended\n");
        _exit(0);
      }
      close(said[1]);
      fcntl(said[0], F_SETFL, O_NONBLOCK);
      std::string seen;
      // What it has said: all of it once it has stopped or ended.
      auto read_said = [&] {
        char buf[256];
        for (ssize_t n; (n = read(said[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
      };
      int st = 0;
      while (waitpid(pid, &st, WUNTRACED) < 0 && errno == EINTR) {
      }
      if (WIFSTOPPED(st)) {
        read_said();
        seen += WSTOPSIG(st) == SIGTSTP ? "[stopped]\n" : "[stopped by another signal]\n";
        kill(pid, SIGCONT);
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
      }
      read_said();
      seen += WIFEXITED(st) ? fmt::format("[exited {}]\n", WEXITSTATUS(st))
                            : fmt::format("[killed {}]\n", WTERMSIG(st));
      Say(seen.c_str());
      _exit(0);
    };
    EXPECT_EXIT(watch(), ::testing::ExitedWithCode(0), c.seen);
  }
}

}  // namespace
}  // namespace cv
