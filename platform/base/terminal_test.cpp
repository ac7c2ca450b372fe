#include "platform/base/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/base/testing/pty.h"

namespace cv::term {
namespace {

// Two pseudo-terminals, closed at the end.
class TwoTerminals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_[0], &slave_[0], nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(openpty(&master_[1], &slave_[1], nullptr, nullptr, nullptr), 0);
  }
  void TearDown() override {
    for (int fd : {master_[0], slave_[0], master_[1], slave_[1]}) close(fd);
  }
  std::string Name(int i) const { return ttyname(slave_[i]); }

  // The exit status of `body`, run in a child whose controlling terminal is
  // the first terminal. The child may write a byte to `ready`, upon which the
  // parent runs `meanwhile`, then closes `leave`, ending the child's read of
  // it. Nothing is written to the child, which may be gone by then.
  int InChild(const std::function<int(int ready, int leave)>& body, const std::function<void()>& meanwhile = {}) {
    int ready[2], leave[2];
    if (pipe(ready) != 0 || pipe(leave) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(leave[1]);
      setsid();
      if (ioctl(slave_[0], TIOCSCTTY, 0) != 0) _exit(100);
      _exit(body(ready[1], leave[0]));
    }
    close(ready[1]);
    close(leave[0]);
    char c;
    if (meanwhile && read(ready[0], &c, 1) == 1) meanwhile();
    close(leave[1]);
    int st = 0;
    waitpid(pid, &st, 0);
    close(ready[0]);  // open until the child is gone, so its write finds a reader
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

  // Whether another open file of the node at `path` could take an exclusive flock now.
  static bool Free(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
  }

  // Whether the process `pid` waits for a flock (/proc/locks shows its
  // waiters with "->").
  static bool WaitsForAFlock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    const std::string mine = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);) {
      if (line.find("-> FLOCK") != std::string::npos && line.find(mine) != std::string::npos) return true;
    }
    return false;
  }

  int master_[2] = {-1, -1}, slave_[2] = {-1, -1};
};

// A child that ends before its handshake, as a failing one does, leaves the
// parent nothing to write to.
TEST_F(TwoTerminals, AChildGoneBeforeItsHandshakeIsWaitedFor) {
  EXPECT_EQ(InChild([](int, int) { return 3; }, [] { ADD_FAILURE() << "no byte was written to ready"; }), 3);
}

// One terminal is one device whatever the node it was opened by; /dev/tty is
// the controlling terminal's.
TEST_F(TwoTerminals, SameTerminalComparesTheDevices) {
  int again = open(Name(0).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(again, 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const struct {
    const char* name;
    int a, b;
    bool same;
  } cases[] = {
      {"the node opened again", slave_[0], again, true},
      {"another terminal", slave_[0], slave_[1], false},
      {"a pipe", slave_[0], fds[1], false},
      {"two pipes", fds[0], fds[1], false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameTerminal(c.a, c.b), c.same) << c.name;
  }
  close(again);
  close(fds[0]);
  close(fds[1]);

  int code = InChild([&](int, int) {
    auto tty = Terminal::Open(kControllingTerminal);
    if (!tty) return 1;
    return (SameTerminal(tty->fd(), slave_[0]) ? 0 : 2) | (SameTerminal(tty->fd(), slave_[1]) ? 4 : 0);
  });
  EXPECT_EQ(code, 0);
}

// A path names the controlling terminal when it is a node of its device;
// /dev/tty, which names another process's own terminal to it, does not.
TEST_F(TwoTerminals, NamesControllingTerminalComparesTheDevice) {
  const struct {
    std::string path;
    bool names;
  } cases[] = {
      {Name(0), true},     {Name(1), false},   {kControllingTerminal, false},
      {"/dev/null", false}, {"", false},        {"/nonexistent/tty", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(NamesControllingTerminal(c.path));  // not the test's own terminal
    EXPECT_EQ(InChild([&](int, int) { return NamesControllingTerminal(c.path) ? 1 : 0; }), c.names ? 1 : 0);
  }
}

// A turn taken at /dev/tty locks the terminal's own node, which another
// process opens by its name, and no other terminal's; closing the terminal
// or yielding ends the turn.
TEST_F(TwoTerminals, ATurnLocksTheTerminalsOwnNode) {
  bool first_free = true, second_free = false;
  int code = InChild(
      [&](int ready, int leave) {
        auto tty = Terminal::Open(kControllingTerminal);
        if (!tty) return 1;
        if (!tty->WaitTurn()) return 2;
        (void)!write(ready, "x", 1);
        char c;
        (void)!read(leave, &c, 1);
        return 0;
      },
      [&] {
        first_free = Free(Name(0));
        second_free = Free(Name(1));
      });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(first_free);
  EXPECT_TRUE(second_free);
  EXPECT_TRUE(Free(Name(0)));

  // Opened by its name, as tests name a terminal, the same node.
  auto t = Terminal::Open(Name(1));
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->WaitTurn());
  EXPECT_FALSE(Free(Name(1)));
  EXPECT_TRUE(Free(Name(0)));
  t->YieldTurn();
  EXPECT_TRUE(Free(Name(1)));
  ASSERT_TRUE(t->WaitTurn());
  EXPECT_FALSE(Free(Name(1)));
}

// A process sent to the background while it waits for its turn, as by
// Ctrl-Z and `bg`, does not keep the turn when it comes there: job control
// stops it (SIGTTOU) holding nothing, and continued in the foreground it
// takes the turn. Before, its wait of over a second is told on the terminal.
TEST_F(TwoTerminals, ATurnComingInTheBackgroundWaitsForTheForeground) {
  // Another process at the terminal has the turn until `meanwhile`.
  int holder = open(Name(0).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const std::string told = "\r\nWaiting for another passphrase prompt at this terminal...\r\n";
  std::string shown;
  int code = InChild(
      [&](int ready, int leave) {
        int go[2], took[2];
        if (pipe(go) != 0 || pipe(took) != 0) return 64;
        pid_t waiter = fork();
        if (waiter == 0) {
          setpgid(0, 0);
          char c;
          if (read(go[0], &c, 1) != 1) _exit(1);
          auto tty = Terminal::Open(kControllingTerminal);
          if (!tty || !tty->WaitTurn()) _exit(2);
          (void)!write(took[1], "t", 1);
          pause();
          _exit(0);
        }
        setpgid(waiter, waiter);
        signal(SIGTTOU, SIG_IGN);  // this process hands the foreground back and forth
        tcsetpgrp(slave_[0], waiter);
        (void)!write(go[1], "g", 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!WaitsForAFlock(waiter) && std::chrono::steady_clock::now() < deadline) usleep(10000);
        tcsetpgrp(slave_[0], getpgrp());
        (void)!write(ready, "x", 1);
        char c;
        (void)!read(leave, &c, 1);  // the turn is free now

        int failed = 0, st = 0;
        pollfd p{took[0], POLLIN, 0};
        for (;;) {
          if (waitpid(waiter, &st, WUNTRACED | WNOHANG) == waiter) break;
          if (poll(&p, 1, 10) != 0 || std::chrono::steady_clock::now() > deadline) {
            failed |= 1;  // took the turn in the background
            break;
          }
        }
        if (!(WIFSTOPPED(st) && WSTOPSIG(st) == SIGTTOU)) failed |= 2;
        if (!Free(Name(0))) failed |= 4;
        tcsetpgrp(slave_[0], waiter);
        kill(waiter, SIGCONT);
        if (poll(&p, 1, 5000) != 1 || Free(Name(0))) failed |= 8;
        kill(waiter, SIGKILL);
        waitpid(waiter, &st, 0);
        return failed;
      },
      [&] {
        shown = cv::testing::ReadShown(master_[0], told.size());
        flock(holder, LOCK_UN);
      });
  close(holder);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(shown, told);
}

// In a mount namespace whose /dev/pts is another devpts instance, where the
// node of this terminal's number is another terminal, or a tmpfs without
// nodes, the terminal has no name (standard streams elsewhere), and its turn
// locks neither that node nor /dev/tty, one node for every terminal: a lock
// file of its number in the user's runtime directory where that is theirs
// alone, else nothing.
TEST_F(TwoTerminals, WithoutANodeOfItsOwnATurnHoldsOnlyThisTerminal) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/cv-term-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string run = tmpl;
  ASSERT_TRUE(fs::create_directory(run + "/own"));
  ASSERT_TRUE(fs::create_directory(run + "/shared"));
  chmod((run + "/own").c_str(), 0700);
  chmod((run + "/shared").c_str(), 0777);
  struct stat st;
  ASSERT_EQ(fstat(slave_[0], &st), 0);
  const std::string lock_name =
      "/cvctl-terminal-" + std::to_string(major(st.st_rdev)) + "-" + std::to_string(minor(st.st_rdev)) + ".lock";
  const std::string number = Name(0).substr(Name(0).rfind('/') + 1);
  constexpr int kSkip = 200;
  const struct {
    const char* name;
    const char* fs;
    const char* runtime_dir;  // under `run`, or none
    bool lock_file;
  } cases[] = {
      {"another devpts", "devpts", nullptr, false},
      {"a tmpfs", "tmpfs", "/own", true},
      {"a tmpfs, the runtime directory anyone's to write", "tmpfs", "/shared", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int code = InChild([&](int, int) {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(c.fs, "/dev/pts", c.fs, 0, std::string(c.fs) == "devpts" ? "newinstance,ptmxmode=0666" : "") != 0) {
        return kSkip;
      }
      if (std::string(c.fs) == "devpts") {
        // Pseudo-terminals of the new instance, up to one of this number.
        for (int n = -1; n < std::atoi(number.c_str());) {
          int m = open("/dev/pts/ptmx", O_RDWR | O_NOCTTY);
          if (m < 0 || ioctl(m, TIOCGPTN, &n) != 0 || unlockpt(m) != 0) return 64;
        }
      }
      int null = open("/dev/null", O_RDWR);
      for (int s : {0, 1, 2}) dup2(null, s);
      if (c.runtime_dir) {
        setenv("XDG_RUNTIME_DIR", (run + c.runtime_dir).c_str(), 1);
      } else {
        unsetenv("XDG_RUNTIME_DIR");
      }
      int failed = 0;
      if (!ControllingTerminalName().empty()) failed |= 1;
      auto tty = Terminal::Open(kControllingTerminal);
      if (!tty || !tty->WaitTurn()) return failed | 2;
      if (std::string(c.fs) == "devpts" && !Free("/dev/pts/" + number)) failed |= 4;
      if (!Free(kControllingTerminal)) failed |= 8;
      const std::string lock = run + (c.runtime_dir ? c.runtime_dir : "") + lock_name;
      if (c.lock_file ? Free(lock) : fs::exists(lock)) failed |= 16;
      return failed;
    });
    if (code == kSkip) GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(code, 0);
  }
  fs::remove_all(run);
}

// Without a node of its own in view and without a runtime directory, the
// turn at /dev/tty locks a file of the terminal's session in the folder
// given, made 0600, where that folder is the user's alone to write, else in
// the user's own folder for lock files: another process of the session waits
// for it. Whatever is in the file's place is not followed nor used.
TEST_F(TwoTerminals, WithoutANodeOrRuntimeDirectoryATurnLocksAFileOfItsSession) {
  namespace fs = std::filesystem;
  constexpr int kSkip = 200;
  const std::string own = "/tmp/cvctl-" + std::to_string(geteuid());
  const struct {
    const char* name;
    mode_t mode;
    std::string in_place;  // what stands in the lock file's place: "link", "fifo" or nothing
    bool lock_file;        // the turn is that file, else the one of the user's own folder
  } cases[] = {
      {"the user's own folder", 0700, "", true},
      {"the user's folder, others may read it", 0755, "", true},
      {"a folder the group may write", 0775, "", false},
      {"a link in the lock file's place", 0700, "link", false},
      {"a FIFO in the lock file's place", 0700, "fifo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char tmpl[] = "/tmp/cv-term-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    chmod(dir.c_str(), c.mode);
    auto body = [&] {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") != 0) {
        return kSkip;
      }
      unsetenv("XDG_RUNTIME_DIR");
      const std::string name = "/.terminal-session-" + std::to_string(getsid(0)) + ".lock";
      const std::string in_dir = dir + name, lock = (c.lock_file ? dir : own) + name;
      const std::string target = dir + "/target";
      if (c.in_place == "link" && symlink(target.c_str(), in_dir.c_str()) != 0) return 64;
      if (c.in_place == "fifo" && mkfifo(in_dir.c_str(), 0600) != 0) return 64;
      int failed = 0;
      auto tty = Terminal::Open(kControllingTerminal, dir);
      if (!tty || !tty->WaitTurn()) return 1;
      struct stat st;
      if (fs::exists(target)) failed |= 2;
      if (c.in_place.empty() && !c.lock_file && fs::exists(in_dir)) failed |= 4;
      if (lstat(lock.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600) failed |= 8;
      if (Free(lock)) failed |= 16;
      // Another process of the session waits until the turn is yielded.
      pid_t other = fork();
      if (other == 0) {
        auto t = Terminal::Open(kControllingTerminal, dir);
        _exit(t && t->WaitTurn() ? 0 : 1);
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!WaitsForAFlock(other) && std::chrono::steady_clock::now() < deadline) usleep(10000);
      if (!WaitsForAFlock(other)) failed |= 32;
      tty->YieldTurn();
      int st_other = 0;
      waitpid(other, &st_other, 0);
      if (!WIFEXITED(st_other) || WEXITSTATUS(st_other) != 0) failed |= 64;
      if (!c.lock_file) unlink(lock.c_str());
      return failed;
    };
    int code = InChild([&](int, int) { return body(); });
    fs::remove_all(dir);
    if (code == kSkip) GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(code, 0);
  }
}

// Taking a session's turn file sweeps its folder of the turn files of
// sessions that no longer exist; the file of a session that does, and one
// that a process holds (a session of another process namespace), stay.
TEST_F(TwoTerminals, ATurnSweepsTheTurnFilesOfSessionsGone) {
  namespace fs = std::filesystem;
  constexpr int kSkip = 200;
  char tmpl[] = "/tmp/cv-term-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto turn_file = [&](pid_t sid) { return dir + "/.terminal-session-" + std::to_string(sid) + ".lock"; };
  // Two sessions gone: their leaders have ended.
  pid_t gone[2];
  for (pid_t& g : gone) {
    g = fork();
    if (g == 0) _exit(0);
    waitpid(g, nullptr, 0);
  }
  for (pid_t sid : {gone[0], gone[1], getsid(0)}) std::ofstream(turn_file(sid));
  int held = open(turn_file(gone[1]).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::ofstream(dir + "/.terminal-session-x.lock");
  int code = InChild([&](int, int) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") != 0) {
      return kSkip;
    }
    unsetenv("XDG_RUNTIME_DIR");
    auto tty = Terminal::Open(kControllingTerminal, dir);
    if (!tty || !tty->WaitTurn()) return 1;
    return fs::exists(turn_file(getsid(0))) ? 0 : 2;
  });
  close(held);
  if (code == kSkip) {
    fs::remove_all(dir);
    GTEST_SKIP() << "no mount namespace of its own here";
  }
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(fs::exists(turn_file(gone[0])));
  EXPECT_TRUE(fs::exists(turn_file(gone[1])));
  EXPECT_TRUE(fs::exists(turn_file(getsid(0))));
  EXPECT_TRUE(fs::exists(dir + "/.terminal-session-x.lock"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cv::term
