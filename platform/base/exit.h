#pragma once
#include <functional>

namespace cv {

// The one way the process ends: flushes the standard streams and calls _exit.
// Safe from any thread; the first caller wins.
[[noreturn]] void Exit(int code);

// Tests replace what Exit does (typically: throw to unwind to the harness).
// A handler that returns falls back to the real exit.
using ExitHandler = std::function<void(int)>;
ExitHandler SetExitHandler(ExitHandler h);

// Thrown by the test harness' exit handler.
struct ExitCalled {
  int code;
};

}  // namespace cv
