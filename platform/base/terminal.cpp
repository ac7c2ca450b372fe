#include "platform/base/terminal.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/base/file.h"

namespace cv::term {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

Result<Terminal> Terminal::Open(const std::string& path) {
  if (path.empty()) return Fail("no terminal");
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  if (!IsTerminal(fd)) {
    close(fd);
    return Fail(fmt::format("{} is not a terminal", path));
  }
  return Terminal(fd);
}

Terminal::Terminal(Terminal&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

Terminal::~Terminal() {
  if (fd_ >= 0) close(fd_);
}

void Terminal::Write(std::string_view text) const { (void)file::WriteAll(fd_, text); }

namespace {

// The terminal whose echo is off, for the signal handler.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t g_fd = -1;
termios g_saved{};

// Puts the terminal back, then ends the process as the signal would.
void RestoreAndResignal(int sig) {
  int saved_errno = errno;
  if (g_fd >= 0) {
    tcsetattr(g_fd, TCSANOW, &g_saved);
    (void)!write(STDERR_FILENO, "\n", 1);
  }
  // SA_RESETHAND left the default action in place; the signal is blocked
  // until this returns, and then ends the process.
  raise(sig);
  errno = saved_errno;
}

// Restores the terminal's settings at the end of a read, and on the signals
// that end the process during it.
class EchoOff {
 public:
  EchoOff(int fd, const termios& saved) : fd_(fd) {
    g_saved = saved;
    g_fd = fd;
    struct sigaction sa {};
    sa.sa_handler = RestoreAndResignal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction old {};
      sigaction(kSignals[i], nullptr, &old);
      installed_[i] = old.sa_handler != SIG_IGN;  // an ignored signal stays ignored
      if (installed_[i]) sigaction(kSignals[i], &sa, &old_[i]);
    }
  }
  ~EchoOff() {
    tcsetattr(fd_, TCSANOW, &g_saved);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      if (installed_[i]) sigaction(kSignals[i], &old_[i], nullptr);
    }
    g_fd = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  bool installed_[std::size(kSignals)] = {};
  struct sigaction old_[std::size(kSignals)] {};
};

std::mutex g_read_mu;  // one password read at a time: the handler knows one terminal

}  // namespace

Result<std::string> ReadPassword(int fd) {
  std::lock_guard l(g_read_mu);
  termios old{};
  if (tcgetattr(fd, &old) != 0) return Fail(std::strerror(errno));
  termios raw = old;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  raw.c_lflag |= ICANON | ISIG;
  raw.c_iflag |= ICRNL;
  EchoOff guard(fd, old);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return Fail(std::strerror(errno));
  std::string line;
  char c;
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::strerror(errno));
    }
    if (n == 0) {
      if (line.empty()) return Fail("EOF");
      return line;
    }
    if (c == '\n') return line;
    if (c != '\r') line += c;
  }
}

}  // namespace cv::term
