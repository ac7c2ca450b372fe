#include "platform/base/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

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
  // parent runs `meanwhile`, then writes a byte the child may read from
  // `leave`.
  int InChild(const std::function<int(int ready, int leave)>& body, const std::function<void()>& meanwhile = {}) {
    int ready[2], leave[2];
    if (pipe(ready) != 0 || pipe(leave) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      if (ioctl(slave_[0], TIOCSCTTY, 0) != 0) _exit(100);
      _exit(body(ready[1], leave[0]));
    }
    close(ready[1]);
    close(leave[0]);
    char c;
    if (meanwhile && read(ready[0], &c, 1) == 1) meanwhile();
    (void)!write(leave[1], "x", 1);
    close(ready[0]);
    close(leave[1]);
    int st = 0;
    waitpid(pid, &st, 0);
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

  int master_[2] = {-1, -1}, slave_[2] = {-1, -1};
};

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

}  // namespace
}  // namespace cv::term
