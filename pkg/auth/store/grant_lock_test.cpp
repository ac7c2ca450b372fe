#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "pkg/auth/store/store.h"
#include "platform/base/testing/env.h"

namespace cv::auth::store {
namespace {

namespace fs = std::filesystem;

std::string TempDir() {
  char tmpl[] = "/tmp/cv-grant-lock-XXXXXX";
  return mkdtemp(tmpl) != nullptr ? tmpl : "";
}

// Whether the process `pid` waits for a flock (/proc/locks shows its
// waiters with "->").
bool WaitsForAFlock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  const std::string mine = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> FLOCK") != std::string::npos && line.find(mine) != std::string::npos) return true;
  }
  return false;
}

// Another process that takes the grant's lock `takes` times, one after
// another, once Go is called; its standard error is read by Err.
class Taker {
 public:
  Taker(const std::string& dir, const std::string& key, int takes = 1) {
    int go[2], err[2];
    if (pipe(go) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(go[1]);
      close(err[0]);
      dup2(err[1], STDERR_FILENO);
      char c;
      if (read(go[0], &c, 1) != 1) _exit(1);
      for (int i = 0; i < takes; ++i) GrantLock held = GrantLock::Take(dir, key);
      _exit(0);
    }
    close(go[0]);
    close(err[1]);
    go_ = go[1];
    err_ = err[0];
  }
  ~Taker() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(go_);
    close(err_);
  }
  void Go() { (void)!write(go_, "g", 1); }

  // Until it waits for a flock (true) or has ended (false).
  bool Waits() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (WaitsForAFlock(pid_)) return true;
      if (int st; waitpid(pid_, &st, WNOHANG) == pid_) {
        ended_ = true;
        return false;
      }
      usleep(5000);
    }
    return false;
  }
  // What it has written to standard error, at least `want` bytes when they
  // come within a while.
  std::string Err(size_t want) {
    std::string got;
    char buf[256];
    for (pollfd p{err_, POLLIN, 0}; got.size() < want && poll(&p, 1, 30000) == 1;) {
      ssize_t n = read(err_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // Its exit status once it has ended.
  int End() {
    int st = 0;
    if (!ended_) waitpid(pid_, &st, 0);
    ended_ = true;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1, err_ = -1;
  bool ended_ = false;
};

// Whatever stands at the lock file's place in the configuration folder, or
// whatever that folder is, a command that takes the grant's lock while
// another holds it waits for it, and says so after a second; a link's target
// is never touched. Where the file cannot serve, the lock is the one of the
// user's own folder, which every command of the user takes alike.
TEST(GrantLock, AnotherCommandWaitsAndSaysSoWhateverIsAtTheLocksPlace) {
  const struct {
    const char* name;
    std::function<void(const std::string& dir, const std::string& lock)> make;
  } cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}},
      {"a dangling link",
       [](const std::string& dir, const std::string& lock) { (void)!symlink((dir + "/target").c_str(), lock.c_str()); }},
      {"a link to a file",
       [](const std::string& dir, const std::string& lock) {
         std::ofstream(dir + "/target") << "kept";
         (void)!symlink((dir + "/target").c_str(), lock.c_str());
       }},
      {"a folder", [](const std::string&, const std::string& lock) { fs::create_directory(lock); }},
      {"a FIFO", [](const std::string&, const std::string& lock) { mkfifo(lock.c_str(), 0600); }},
      {"a folder others may write", [](const std::string& dir, const std::string&) { chmod(dir.c_str(), 0777); }},
  };
  cv::testing::ScopedEnv env({{"XDG_RUNTIME_DIR", std::nullopt}});
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TempDir();
    const std::string key = HashKeyringKey("waits-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    c.make(dir, dir + "/.grant-" + key + ".lock");
    const auto target = fs::symlink_status(dir + "/target");
    Taker other(dir, key);
    {
      GrantLock held = GrantLock::Take(dir, key);
      other.Go();
      ASSERT_TRUE(other.Waits()) << "took the lock while it was held";
      EXPECT_EQ(other.Err(kWaitingText.size()), kWaitingText);
    }
    EXPECT_EQ(other.End(), 0);
    EXPECT_EQ(other.Err(1), "");  // nothing more, no word of a lock missing
    EXPECT_EQ(fs::symlink_status(dir + "/target").type(), target.type());
    if (target.type() == fs::file_type::regular) {
      EXPECT_EQ(fs::file_size(dir + "/target"), 4u);
    }
    unlink(("/tmp/cvctl-" + std::to_string(geteuid()) + "/.grant-" + key + ".lock").c_str());
    fs::remove_all(dir);
  }
}

// Where no lock can be had anywhere, a command says so once, naming each
// path and why, and goes on.
TEST(GrantLock, WithoutAnyLockACommandSaysSoOnce) {
  cv::testing::ScopedEnv env({{"XDG_RUNTIME_DIR", std::nullopt}});
  const std::string dir = TempDir();
  const std::string key = HashKeyringKey("none-" + std::to_string(getpid()));
  const std::string name = ".grant-" + key + ".lock";
  const std::string own = "/tmp/cvctl-" + std::to_string(geteuid()) + "/" + name;
  mkdir(("/tmp/cvctl-" + std::to_string(geteuid())).c_str(), 0700);
  fs::create_directory(dir + "/" + name);
  fs::create_directory(own);
  Taker taker(dir, key, 2);
  taker.Go();
  EXPECT_EQ(taker.End(), 0);
  const std::string told = std::string(kUnlockedText) + "open " + dir + "/" + name + ": is a directory; open " + own +
                           ": is a directory\n";
  EXPECT_EQ(taker.Err(told.size() + 1), told);
  fs::remove(own);
  fs::remove_all(dir);
}

// The thread that holds the lock takes it again at once, by whatever
// spelling of the folder: a nested take never waits for itself.
TEST(GrantLock, ANestedTakeByAnotherSpellingOfTheFolderDoesNotWait) {
  const std::string dir = TempDir();
  ASSERT_EQ(symlink(dir.c_str(), (dir + "-link").c_str()), 0);
  const std::string key = HashKeyringKey("nested");
  const std::string base = fs::path(dir).filename();
  for (const std::string& again : {dir + "/.", dir + "//", dir + "-link", dir + "/../" + base}) {
    SCOPED_TRACE(again);
    pid_t pid = fork();
    if (pid == 0) {
      GrantLock outer = GrantLock::Take(dir, key);
      GrantLock inner = GrantLock::Take(again, key);
      _exit(0);
    }
    bool waits = false;
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) {
      if ((waits = WaitsForAFlock(pid))) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        break;
      }
      usleep(5000);
    }
    EXPECT_FALSE(waits) << "the nested take waited for its own lock";
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  fs::remove(dir + "-link");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cv::auth::store
