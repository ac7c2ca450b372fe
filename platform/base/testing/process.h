#pragma once
// Tests only: the signals of the test process and of the programs it starts.

#include <signal.h>
#include <spawn.h>

namespace cv::testing {

// Writes to a pipe or socket whose reader is gone fail with EPIPE instead of
// ending the test process. A handler, not SIG_IGN: exec resets a handler, so
// even a program started without the defaults below gets SIGPIPE at its
// default, where an ignored signal would stay ignored.
inline void CatchSIGPIPE() {
  struct sigaction sa {};
  sa.sa_handler = [](int) {};
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

// A program the tests start begins as from an interactive shell, every
// signal at its default and none blocked, whatever the test process began
// with (a background job of a script ignores SIGINT and SIGQUIT, nohup
// SIGHUP): a test that interrupts it is not waiting on a signal it ignores.
inline void SpawnWithDefaultSignals(posix_spawnattr_t* attr) {
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(attr, &all);
  posix_spawnattr_setsigmask(attr, &none);
  short flags = 0;
  posix_spawnattr_getflags(attr, &flags);
  posix_spawnattr_setflags(attr, flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// The same in a forked child, before it execs.
inline void DefaultSignalsBeforeExec() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);  // SIGKILL and SIGSTOP refuse
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace cv::testing
