/*
 * Ends the process through a replaceable handler or, when none is set or it returns, by flushing
 * and calling _exit, which skips static destructors.
 */
#include "platform/base/exit.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>

namespace cv {
namespace {
std::mutex& HandlerMu() {
  static std::mutex mu;
  return mu;
}
ExitHandler& Handler() {
  static ExitHandler h;
  return h;
}
}  // namespace

ExitHandler SetExitHandler(ExitHandler h) {
  std::lock_guard l(HandlerMu());
  std::swap(Handler(), h);
  return h;
}

void Exit(int code) {
  ExitHandler h;
  {
    // Copied so that the handler runs unlocked and may throw or call SetExitHandler.
    std::lock_guard l(HandlerMu());
    h = Handler();
  }
  if (h) h(code);
  static std::mutex exit_mu;
  exit_mu.lock();  // never unlocked: later callers wait for _exit
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace cv
