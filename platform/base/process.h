#pragma once
// Guards of a process that holds credentials and runs one command.

#include <chrono>
#include <csignal>
#include <functional>
#include <ostream>
#include <span>
#include <string_view>

namespace cv {

// Marks the process not dumpable, as credential agents do: a crash leaves no
// core file, and other processes of the user can neither read its memory nor
// attach to it. Called before any credential is read; programs it starts are
// dumpable again.
void ForbidCoreDumps();

// What a command that runs out of memory ends with, on standard error.
inline constexpr std::string_view kOutOfMemory = "error: out of memory";

// Runs `command` and returns its status. When it runs out of memory, on its
// own thread or on one whose failure it waits for, it ends with kOutOfMemory
// and status 1: written on `err` where the failure unwinds to here, and on
// standard error, ending the process, where it cannot (a destructor that
// allocates while the failure unwinds, a thread that lets it escape).
int RunCatchingOutOfMemory(std::ostream& err, const std::function<int()>& command);

// The signals that end a command from its terminal or from outside: Ctrl-C,
// a hang-up, a termination, Ctrl-\ (whose core dump a process that is not
// dumpable does not write).
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The ending signals that a terminal's keys send: Ctrl-C, Ctrl-\.
inline constexpr int kTerminalEndingSignals[] = {SIGINT, SIGQUIT};

// The signals that a terminal's keys send: those, and Ctrl-Z's stop.
inline constexpr int kTerminalKeySignals[] = {SIGINT, SIGQUIT, SIGTSTP};

// What the waits below say on standard error once an ending signal has
// waited for a second.
inline constexpr std::string_view kEndingHeldText = "\nEnding once the login is saved...\n";

// While one of these lives, on any thread, the ending signals wait: a
// handler notes each that comes, whichever thread it lands on, and the last
// of these that holds a signal puts its disposition back as it was when it
// ends and raises it if it came, so that the process ends as it would have,
// only later. Signals that are ignored stay ignored. A handler set on top
// meanwhile (the passphrase prompt's) has them while it is in place, and is
// put back before the last of these ends. A signal that has waited a second
// is told once (kEndingHeldText, or the text of the latest wait that holds
// it). A wait of some signals may hold Ctrl-Z's stop (SIGTSTP) as well: it
// waits in the same way, is told while no ending signal has come, and is
// raised after the ending signals that came, so that an ending wins; while
// another wait holds one that came, the stop is dropped. For work that must
// not be cut short: storing a grant the issuer has just replaced.
class EndingSignalsWait {
 public:
  EndingSignalsWait();
  // A wait that a signal outlasts by `bound` at most: that long after the
  // first signal came (or after this wait began, when that is later), it
  // ends on its own, and the signal takes effect unless another wait lives;
  // when it does, `lapsed` is said on standard error first. For work that
  // may stall: waiting for the answer of an issuer.
  explicit EndingSignalsWait(std::chrono::milliseconds bound, std::string_view lapsed = {});
  // A wait of `signals` alone (some of kEndingSignals, and SIGTSTP), which
  // tells `told` in place of kEndingHeldText, and `stop_told` for a stop
  // (texts of static storage): the others take effect at once, unless
  // another wait holds them. For work that the terminal's keys must neither
  // cut short nor hand to the shell, while a hang-up still ends it.
  EndingSignalsWait(std::span<const int> signals, std::string_view told, std::string_view stop_told = {});
  ~EndingSignalsWait();
  EndingSignalsWait(const EndingSignalsWait&) = delete;
  EndingSignalsWait& operator=(const EndingSignalsWait&) = delete;

 private:
  bool bounded_ = false;
  unsigned holds_;  // a bit for each signal of kEndingSignals, and SIGTSTP, it holds
};

}  // namespace cv
