#pragma once
// Guards of a process that holds credentials and runs one command.

#include <csignal>
#include <functional>
#include <ostream>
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
// a hang-up, a termination.
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// While one of these lives, on any thread, the ending signals wait: a
// handler notes each that comes, whichever thread it lands on, and the last
// of these to end puts the dispositions back as they were and raises what
// came, so that the process ends as it would have, only later. Signals that
// are ignored stay ignored. A handler set on top meanwhile (the passphrase
// prompt's) has them while it is in place, and is put back before the last
// of these ends. For work that must not be cut short: storing a grant the
// issuer has just replaced.
class EndingSignalsWait {
 public:
  EndingSignalsWait();
  ~EndingSignalsWait();
  EndingSignalsWait(const EndingSignalsWait&) = delete;
  EndingSignalsWait& operator=(const EndingSignalsWait&) = delete;
};

}  // namespace cv
