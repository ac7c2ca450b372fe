#include "platform/base/terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/base/file.h"
#include "platform/base/lock_file.h"
#include "platform/base/path.h"

namespace cv::term {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

namespace {

// The terminal device `fd` is (through /dev/tty, the one it stands for), or
// none when `fd` is no terminal.
std::optional<dev_t> DeviceOf(int fd) {
  if (!IsTerminal(fd)) return std::nullopt;
  unsigned int dev = 0;
  if (ioctl(fd, TIOCGDEV, &dev) == 0) {
    // The kernel's encoding of a device number.
    return makedev((dev & 0xfff00) >> 8, (dev & 0xff) | ((dev >> 12) & 0xfff00));
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
  return st.st_rdev;
}

// The device of the process's controlling terminal, or none without one.
std::optional<dev_t> ControllingDevice() {
  int fd = open(kControllingTerminal, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<dev_t> dev = DeviceOf(fd);
  close(fd);
  return dev;
}

// Offers `take` each node of the character device `dev` in /dev/pts, then
// /dev, until it takes one; whether it did.
bool ForNodesOf(dev_t dev, const std::function<bool(const std::string&)>& take) {
  for (const char* dir : {"/dev/pts", "/dev"}) {
    for (const auto& name : path::DirNames(dir)) {
      const std::string node = path::Join(dir, name);
      struct stat st;
      if (lstat(node.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != dev) continue;
      if (take(node)) return true;
    }
  }
  return false;
}

// Whether `fd` is on the process's controlling terminal: the kernel tells
// the terminal's session only there. (A pseudo-terminal's number is unique
// within its devpts instance alone, so another terminal's node may have it.)
bool OnControllingTerminal(int fd) {
  pid_t sid = -1;
  return ioctl(fd, TIOCGSID, &sid) == 0 && sid == getsid(0);
}

// A descriptor of a node of the controlling terminal, the character device
// `dev`, that the kernel confirms is it, opened to be locked, and the node's
// name in `*name`; -1 when none is.
int OpenNodeOf(dev_t dev, std::string* name = nullptr) {
  int fd = -1;
  ForNodesOf(dev, [&](const std::string& node) {
    fd = open(node.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != dev || !OnControllingTerminal(fd))) {
      close(fd);
      fd = -1;
    }
    if (fd >= 0 && name != nullptr) *name = node;
    return fd >= 0;
  });
  return fd;
}

constexpr std::string_view kSessionTurn = ".terminal-session-";
constexpr std::string_view kLockSuffix = ".lock";

// Removes the session turn files in the folder of `turn` of sessions that no
// longer exist (their leader is gone, and with it the terminal), but for
// `own`'s. A file is removed only under its flock: a process that opened it
// before finds it gone once it has the lock, and locks the one at its place.
void RemoveDeadTurns(const file::LockFile& turn, pid_t own) {
  int d = fcntl(turn.dir_fd(), F_DUPFD_CLOEXEC, 0);
  DIR* dir = d >= 0 ? fdopendir(d) : nullptr;
  if (dir == nullptr) {
    if (d >= 0) close(d);
    return;
  }
  while (dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    if (!name.starts_with(kSessionTurn) || !name.ends_with(kLockSuffix)) continue;
    std::string_view number = name.substr(kSessionTurn.size(), name.size() - kSessionTurn.size() - kLockSuffix.size());
    pid_t sid = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), sid);
    if (ec != std::errc() || end != number.data() + number.size() || sid <= 0 || sid == own) continue;
    if (kill(sid, 0) == 0 || errno != ESRCH) continue;
    int fd = openat(dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat mine, there;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &mine) == 0 &&
        fstatat(dirfd(dir), e->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(mine.st_mode) &&
        mine.st_dev == there.st_dev && mine.st_ino == there.st_ino) {
      unlinkat(dirfd(dir), e->d_name, 0);
    }
    close(fd);
  }
  closedir(dir);
}

// A lock file of the controlling terminal `fd`, the device `dev`: by its
// number in the user's runtime directory, else by its session (which no
// other terminal has, unlike the number, which repeats across devpts
// instances) in `turn_dir`, else in the user's own folder for lock files
// (file::LockFile); none where no folder will do. The folder of a session's
// file is swept of the files of sessions gone.
std::optional<file::LockFile> OpenLockFileOf(int fd, dev_t dev, const std::string& turn_dir) {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run != nullptr && run[0] == '/') {
    auto lock = file::LockFile::Open(run, fmt::format("cvctl-terminal-{}-{}.lock", major(dev), minor(dev)));
    if (lock) return std::move(*lock);
  }
  pid_t sid = -1;
  if (ioctl(fd, TIOCGSID, &sid) != 0) return std::nullopt;
  const std::string name = fmt::format("{}{}{}", kSessionTurn, sid, kLockSuffix);
  Result<file::LockFile> lock = Fail("no folder given");
  if (!turn_dir.empty()) lock = file::LockFile::Open(turn_dir, name);
  if (!lock) lock = file::LockFile::OpenOwn(name);
  if (!lock) return std::nullopt;
  RemoveDeadTurns(*lock, sid);
  return std::move(*lock);
}

// The file whose flock is the turn at the terminal `fd`, or none.
Result<std::optional<file::LockFile>> OpenTurnOf(int fd, const std::string& turn_dir) {
  struct stat st;
  if (std::optional<dev_t> dev = DeviceOf(fd); dev && !(fstat(fd, &st) == 0 && st.st_rdev == *dev)) {
    // /dev/tty is one node for every terminal: the terminal's own node, else
    // a lock file of it, else no turn.
    if (int node = OpenNodeOf(*dev); node >= 0) return std::optional(file::LockFile::Adopt(node));
    return OpenLockFileOf(fd, *dev, turn_dir);
  }
  // Opened by its own node: this descriptor's own open file, which another
  // process's never shares.
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return Fail(fmt::format("wait for the terminal: {}", std::strerror(errno)));
  return std::optional(file::LockFile::Adopt(own));
}

// Whether the process is in the background at `fd`, its controlling
// terminal (never at another terminal).
bool Background(int fd) {
  pid_t fg = tcgetpgrp(fd);
  return fg > 0 && fg != getpgrp();
}

// Returns once the process is in the foreground at its controlling terminal
// `fd`: from the background, tcdrain has the kernel stop it (SIGTTOU) until
// it is continued there. A signal that interrupts the wait calls
// `interrupted`. False where job control does not stop it (SIGTTOU ignored
// or blocked, an orphaned process group).
bool AwaitForeground(int fd, const std::function<void()>& interrupted) {
  while (Background(fd)) {
    if (tcdrain(fd) != 0 && errno == EINTR) {
      interrupted();
    } else if (Background(fd)) {
      return false;
    }
  }
  return true;
}

constexpr std::string_view kWaitingText = "\nWaiting for another passphrase prompt at this terminal...\n";

// Takes an exclusive flock of `lock`; a signal that interrupts the wait calls
// `interrupted`. When it has not come within a second, says so on the
// terminal `fd` (from the foreground), once, and waits on.
Result<void> LockTurn(file::LockFile& lock, int fd, const std::function<void()>& interrupted) {
  file::LockWait wait(
      [fd] {
        if (!Background(fd)) (void)!write(fd, kWaitingText.data(), kWaitingText.size());
      },
      interrupted);
  if (auto r = lock.Lock(wait); !r) return Fail(fmt::format("wait for the terminal: {}", r.error().message()));
  return {};
}

}  // namespace

std::string ControllingTerminalName() {
  std::optional<dev_t> dev = ControllingDevice();
  if (!dev) return "";
  // A standard stream on the terminal names it, whatever kind it is.
  for (int s : {STDIN_FILENO, STDERR_FILENO, STDOUT_FILENO}) {
    struct stat st;
    if (fstat(s, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != *dev || !OnControllingTerminal(s)) continue;
    if (const char* name = ttyname(s)) return name;
  }
  std::string name;
  if (int node = OpenNodeOf(*dev, &name); node >= 0) close(node);
  return name;
}

bool NamesControllingTerminal(const std::string& path) {
  std::optional<dev_t> dev = ControllingDevice();
  struct stat st;
  if (!dev || path.empty() || stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != *dev) return false;
  // A node of its number in another devpts instance is another terminal.
  int node = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (node < 0) return true;
  const bool confirmed = OnControllingTerminal(node);
  close(node);
  return confirmed;
}

bool InBackground() {
  int fd = open(kControllingTerminal, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool background = Background(fd);
  close(fd);
  return background;
}

bool AwaitForeground() {
  int fd = open(kControllingTerminal, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  const bool foreground = AwaitForeground(fd, [] {});
  close(fd);
  return foreground;
}

bool SameTerminal(int a, int b) {
  std::optional<dev_t> da = DeviceOf(a), db = DeviceOf(b);
  return da && db && *da == *db;
}

Result<Terminal> Terminal::Open(const std::string& path, std::string turn_dir) {
  if (path.empty()) return Fail("no terminal");
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  if (!IsTerminal(fd)) {
    close(fd);
    return Fail(fmt::format("{} is not a terminal", path));
  }
  return Terminal(fd, std::move(turn_dir));
}

Terminal::Terminal(Terminal&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      turn_dir_(std::move(o.turn_dir_)),
      turn_(std::exchange(o.turn_, std::nullopt)),
      turn_chosen_(std::exchange(o.turn_chosen_, false)),
      has_turn_(std::exchange(o.has_turn_, false)) {}

Terminal::~Terminal() {
  if (fd_ >= 0) close(fd_);
}

void Terminal::Write(std::string_view text) const { (void)file::WriteAll(fd_, text); }

Result<void> Terminal::WaitTurn(const std::function<void()>& interrupted) {
  if (has_turn_) return {};
  if (!turn_chosen_) {
    CV_ASSIGN_OR_RETURN(turn_, OpenTurnOf(fd_, turn_dir_));
    turn_chosen_ = true;
  }
  auto interrupt = [&] {
    if (interrupted) interrupted();
  };
  for (;;) {
    // From the background job control stops the process first, holding
    // nothing.
    const bool job_control = AwaitForeground(fd_, interrupt);
    if (turn_) CV_RETURN_IF_ERROR(LockTurn(*turn_, fd_, interrupt));
    if (!job_control || !Background(fd_)) break;
    // Sent to the background meanwhile.
    if (turn_) turn_->Unlock();
  }
  has_turn_ = true;
  return {};
}

void Terminal::YieldTurn() {
  if (has_turn_ && turn_) turn_->Unlock();
  has_turn_ = false;
}

namespace {

// The read in progress, for the signal handlers. The signals that end the
// process put the terminal back first. A stop is noted, and carried out by
// the read: with the terminal put back while stopped, the echo taken off
// again and the prompt shown again on resume.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
constexpr bool Stops(int sig) { return sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU; }
volatile sig_atomic_t g_fd = -1;
termios g_saved{};
std::atomic<int> g_stop{0};         // a stop signal the read has yet to carry out
volatile sig_atomic_t g_wake = -1;  // a pipe that wakes the read for it
static_assert(std::atomic<int>::is_always_lock_free);

// Puts the terminal back, then ends the process as the signal would.
void RestoreAndResignal(int sig) {
  int saved_errno = errno;
  if (g_fd >= 0) {
    tcsetattr(g_fd, TCSANOW, &g_saved);
    (void)!write(g_fd, "\n", 1);
  }
  // SA_RESETHAND left the default action in place; the signal is blocked
  // until this returns, and then ends the process.
  raise(sig);
  errno = saved_errno;
}

// Any thread may run this; the read, on its own, stops.
void NoteStop(int sig) {
  int saved_errno = errno;
  g_stop.store(sig);
  if (g_wake >= 0) (void)!write(g_wake, "s", 1);
  errno = saved_errno;
}

bool Foreground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

// Takes the terminal's settings for a read, and puts them back at its end and
// on the signals above.
class EchoOff {
 public:
  EchoOff(Terminal& t, const termios& saved) : t_(t), fd_(t.fd()) {
    g_saved = saved;
    g_stop.store(0);
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    g_wake = wake_[1];
    Own();
    struct sigaction end {}, stop {};
    end.sa_handler = RestoreAndResignal;
    end.sa_flags = SA_RESETHAND;
    sigemptyset(&end.sa_mask);
    for (int sig : kSignals) sigaddset(&end.sa_mask, sig);  // no handler runs within another
    stop.sa_handler = NoteStop;
    stop.sa_mask = end.sa_mask;  // not restarted: the read learns of it
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction old {};
      sigaction(kSignals[i], nullptr, &old);
      installed_[i] = old.sa_handler != SIG_IGN;  // an ignored signal stays ignored
      if (installed_[i]) sigaction(kSignals[i], Stops(kSignals[i]) ? &stop : &end, &old_[i]);
    }
  }
  ~EchoOff() {
    if (t_.HasTurn()) tcsetattr(fd_, TCSANOW, &g_saved);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      if (installed_[i]) sigaction(kSignals[i], &old_[i], nullptr);
    }
    g_fd = -1;
    g_wake = -1;
    for (int w : wake_) {
      if (w >= 0) close(w);
    }
    // A stop that came at the end is carried out now, the terminal as it was
    // and its turn another's.
    if (int sig = g_stop.exchange(0); sig != 0) {
      t_.YieldTurn();
      raise(sig);
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  // The terminal's settings are this read's to restore (in its turn).
  void Own() { g_fd = fd_; }

  // The descriptor that becomes readable when a stop comes, or -1.
  int wake() const { return wake_[0]; }

  // Carries out a stop that came: puts the terminal back (in its turn and in
  // the foreground; else its settings are not ours), yields the turn, stops
  // as the signal would and returns once continued. Whether there was one.
  bool Stop() {
    char buf[16];
    while (wake_[0] >= 0 && read(wake_[0], buf, sizeof buf) > 0) {
    }
    int sig = g_stop.exchange(0);
    if (sig == 0) return false;
    if (t_.HasTurn() && Foreground(fd_)) {
      tcsetattr(fd_, TCSANOW, &g_saved);
      (void)file::WriteAll(fd_, "\n");
    }
    g_fd = -1;  // the terminal's settings are another's meanwhile
    t_.YieldTurn();
    struct sigaction dfl {}, mine {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, &mine);
    raise(sig);  // stopped here until continued
    sigaction(sig, &mine, nullptr);
    return true;
  }

 private:
  Terminal& t_;
  int fd_;
  int wake_[2] = {-1, -1};
  bool installed_[std::size(kSignals)] = {};
  struct sigaction old_[std::size(kSignals)] {};
};

std::mutex g_read_mu;  // one password read at a time: the handlers know one terminal

}  // namespace

Result<std::string> ReadPassword(Terminal& t, std::string_view prompt) {
  std::lock_guard l(g_read_mu);
  CV_RETURN_IF_ERROR(t.WaitTurn());
  const int fd = t.fd();
  termios old{};
  if (tcgetattr(fd, &old) != 0) return Fail(std::strerror(errno));
  termios raw = old;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  raw.c_lflag |= ICANON | ISIG;
  raw.c_iflag |= ICRNL;
  EchoOff guard(t, old);
  std::string line;
  bool stopped = false;  // since the prompt was last shown
  auto stop = [&] { stopped = guard.Stop() || stopped; };
  for (;;) {
    // Another process may have asked meanwhile: nothing is touched before
    // the turn is back, in the foreground.
    CV_RETURN_IF_ERROR(t.WaitTurn(stop));
    guard.Own();
    // Whatever was typed before is no answer to this prompt.
    if (tcsetattr(fd, TCSAFLUSH, &raw) != 0) {
      if (errno != EINTR) return Fail(std::strerror(errno));
      stop();
      continue;
    }
    if (std::exchange(stopped, false)) (void)file::WriteAll(fd, prompt);
    // Until the line ends; after a stop, asks again.
    for (stop(); !stopped; stop()) {
      pollfd fds[] = {{fd, POLLIN, 0}, {guard.wake(), POLLIN, 0}};
      if (poll(fds, guard.wake() >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return Fail(std::strerror(errno));
      }
      if (fds[0].revents == 0) continue;
      char c;
      ssize_t n = read(fd, &c, 1);  // from the background: SIGTTIN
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
}

}  // namespace cv::term
