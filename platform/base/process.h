#pragma once
// Guards of a process that holds credentials and runs one command.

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

}  // namespace cv
