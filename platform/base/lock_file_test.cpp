#include "platform/base/lock_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/base/testing/env.h"

namespace cv::file {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

std::string TempDir() {
  char tmpl[] = "/tmp/cv-lock-XXXXXX";
  return mkdtemp(tmpl) != nullptr ? tmpl : "";
}

// The user the cases run as: the test's own, else (as root) kNobody.
uid_t User() { return geteuid() == 0 ? kNobody : geteuid(); }

// The exit status of `body`, run in a child as User().
int AsUser(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                           setresuid(kNobody, kNobody, kNobody) != 0)) {
      _exit(101);
    }
    _exit(body());
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// A file of another user's where the test runs as root (root's, which the
// user is not), else of the test's own; `mode` its bits.
void MakeFile(const std::string& path, mode_t mode) {
  std::ofstream(path) << "kept";
  chmod(path.c_str(), mode);
}

// What may stand at a lock file's place, or be its folder, and whether the
// lock file there serves: a file the user can only read does (a flock needs
// no more); nothing that is no regular file of a folder the user alone may
// write does, and a link's target is never touched.
TEST(LockFileOpen, ServesOnlyARegularFileInAFolderOfTheUsersOwn) {
  const struct {
    const char* name;
    std::function<void(const std::string& dir, const std::string& lock)> make;
    bool serves;
    bool as_root_only = false;  // the case needs a user besides the test's own
  } cases[] = {
      {"nothing there", [](const std::string&, const std::string&) {}, true},
      {"a file of the user's", [](const std::string& dir, const std::string& lock) {
         MakeFile(lock, 0600);
         (void)!chown(lock.c_str(), User(), -1);
         (void)dir;
       }, true},
      {"a file the user may only read", [](const std::string&, const std::string& lock) { MakeFile(lock, 0444); },
       true},
      {"a file the user may not read", [](const std::string&, const std::string& lock) { MakeFile(lock, 0); }, false},
      {"a dangling link", [](const std::string& dir, const std::string& lock) {
         (void)!symlink((dir + "/target").c_str(), lock.c_str());
       }, false},
      {"a link to a file", [](const std::string& dir, const std::string& lock) {
         MakeFile(dir + "/target", 0666);
         (void)!symlink((dir + "/target").c_str(), lock.c_str());
       }, false},
      {"a folder", [](const std::string&, const std::string& lock) { fs::create_directory(lock); }, false},
      {"a FIFO", [](const std::string&, const std::string& lock) { mkfifo(lock.c_str(), 0666); }, false},
      {"the folder the group may write", [](const std::string& dir, const std::string&) {
         chmod(dir.c_str(), 0770);
       }, false},
      {"the folder the user may not write, the file there", [](const std::string& dir, const std::string& lock) {
         MakeFile(lock, 0666);
         chmod(dir.c_str(), 0555);
       }, false},
      {"the folder of another user", [](const std::string& dir, const std::string&) {
         (void)!chown(dir.c_str(), 0, 0);
       }, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_root_only && geteuid() != 0) continue;
    const std::string dir = TempDir();
    const std::string lock = dir + "/.x.lock";
    ASSERT_EQ(chown(dir.c_str(), User(), -1), 0);
    c.make(dir, lock);
    struct stat target_before {};
    stat((dir + "/target").c_str(), &target_before);
    int code = AsUser([&] {
      auto f = LockFile::Open(dir, ".x.lock");
      if (f.has_value() != c.serves) return 1;
      if (!f) return f.error().message().find(dir) != std::string::npos ? 0 : 2;
      struct stat st;
      if (lstat(lock.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 4;
      if (f->path() != lock) return 8;
      LockWait wait({});
      return f->Lock(wait) ? 0 : 16;
    });
    EXPECT_EQ(code, 0);
    struct stat target_after {};
    stat((dir + "/target").c_str(), &target_after);
    EXPECT_EQ(target_after.st_mtim.tv_sec, target_before.st_mtim.tv_sec);
    EXPECT_EQ(target_after.st_mtim.tv_nsec, target_before.st_mtim.tv_nsec);
    EXPECT_EQ(target_after.st_size, target_before.st_size);
    if (std::string(c.name) == "nothing there") {
      struct stat st {};
      EXPECT_EQ(stat(lock.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    chmod(dir.c_str(), 0700);
    fs::remove_all(dir);
  }
}

// On a read-only file system the folder serves no one, root neither, even
// with the lock file there: whether it serves does not hang on whether a
// process has made the file yet.
TEST(LockFileOpen, AReadOnlyFileSystemServesNoOne) {
  const std::string dir = TempDir();
  MakeFile(dir + "/.x.lock", 0600);
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      _exit(200);
    }
    auto f = LockFile::Open(dir, ".x.lock");
    _exit(!f && f.error().message() == "write " + dir + ": read-only file system" ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  fs::remove_all(dir);
  if (WIFEXITED(st) && WEXITSTATUS(st) == 200) GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 0);
}

// Where the lock file cannot be where it belongs, the lock is in the user's
// own folders: the runtime directory's, where it is one, then the one made
// under /tmp, 0700; where it can, there alone.
TEST(OpenUserLock, FallsBackToTheUsersOwnFolders) {
  const std::string dir = TempDir(), run = TempDir();
  const std::string name = ".test-" + std::to_string(getpid()) + ".lock";
  const std::string own = "/tmp/cvctl-" + std::to_string(geteuid());
  const struct {
    const char* name;
    bool usable;
    std::optional<std::string> runtime_dir;
    std::vector<std::string> dirs;
  } cases[] = {
      {"the file can be where it belongs", true, run, {dir}},
      {"it cannot, a runtime directory", false, run, {run, own}},
      {"it cannot, no runtime directory", false, std::nullopt, {own}},
      {"it cannot, a relative runtime directory", false, "run", {own}},
      {"it cannot, a runtime directory others may write", false, "/tmp", {own}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cv::testing::ScopedEnv env({{"XDG_RUNTIME_DIR", c.runtime_dir}});
    chmod(dir.c_str(), c.usable ? 0700 : 0770);
    auto files = OpenUserLock(dir, name);
    ASSERT_TRUE(files) << files.error().message();
    std::vector<std::string> dirs;
    for (const auto& f : *files) dirs.push_back(f.dir());
    EXPECT_EQ(dirs, c.dirs);
  }
  struct stat st {};
  ASSERT_EQ(lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  unlink((own + "/" + name).c_str());
  fs::remove_all(dir);
  fs::remove_all(run);
}

// A take tries at once, and tells of its wait once a second has gone by on
// its clock, not before; a lock that is free is taken without a word.
TEST(LockWait, TellsOnceASecondHasGoneBy) {
  const std::string dir = TempDir();
  const std::string path = dir + "/.x.lock";
  int held = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  FakeClock clock;
  std::vector<std::chrono::nanoseconds> told;
  LockWait wait(
      [&] {
        told.push_back(clock.Slept());
        close(held);  // the holder ends
      },
      {}, clock);
  EXPECT_EQ(wait.Take(fd), 0);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_GE(told[0], 1s);
  EXPECT_LT(told[0], 1s + 20ms);

  close(fd);
  fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  FakeClock free_clock;
  LockWait at_once([&] { ADD_FAILURE() << "told of no wait"; }, {}, free_clock);
  EXPECT_EQ(at_once.Take(fd), 0);
  EXPECT_EQ(free_clock.Slept(), 0ns);
  close(fd);
  fs::remove_all(dir);
}

// A lock file removed while a process waits for it (by a sweep of stale
// ones, which removes a file only under its flock): once the process has the
// flock of the removed file, it locks the file at its place instead, which
// everyone else opens.
TEST(LockFileLock, LocksTheFileAtItsPlaceWhenItsOwnWasRemoved) {
  const std::string dir = TempDir();
  const std::string path = dir + "/.x.lock";
  auto f = LockFile::Open(dir, ".x.lock");
  ASSERT_TRUE(f);
  int sweeper = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(sweeper, LOCK_EX), 0);
  ASSERT_EQ(unlink(path.c_str()), 0);
  FakeClock clock;
  LockWait wait([&] { close(sweeper); }, {}, clock);
  ASSERT_TRUE(f->Lock(wait));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(f->Id(), std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
  int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cv::file
