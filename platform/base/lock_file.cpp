/*
 * Opens lock files in folders checked to be the user's own and takes flocks on them. OpenUserLock
 * picks the folders, LockFile::Open and OpenOwn each open one, and both hand its descriptor to
 * OpenAt, which checks the folder and opens the file relative to it. Opening takes no lock: the
 * caller then passes a LockWait to Lock, which waits through Take and makes sure the locked file
 * is still the one at its path.
 */
#include "platform/base/lock_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/file.h"
#include "platform/base/path.h"

namespace cv::file {

LockWait::LockWait(std::function<void()> tell, std::function<void()> interrupted, Clock& clock)
    : tell_(std::move(tell)), interrupted_(std::move(interrupted)), clock_(&clock) {}

int LockWait::Take(int fd) {
  // Set by the first take and kept, so several locks taken with one wait share a single second.
  if (!tell_at_) tell_at_ = clock_->Now() + std::chrono::seconds(1);
  for (;;) {
    // Once told_ is set the flock blocks in the kernel, and only a signal brings it back here with
    // the lock still held elsewhere.
    if (flock(fd, told_ ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return 0;
    // Saved at once, as the calls below may change errno.
    const int err = errno;
    if (err != EINTR && err != EWOULDBLOCK) return err;
    if (err == EWOULDBLOCK && clock_->Now() < *tell_at_) {
      clock_->Sleep(std::chrono::milliseconds(20));
    } else if (err == EWOULDBLOCK) {
      // One write: a stop signal that interrupts it is carried out, not
      // written into again.
      if (tell_) tell_();
      told_ = true;
      continue;
    }
    if (interrupted_) interrupted_();
  }
}

namespace {

// Failures that tell of the process, not of the path: another path fails
// alike.
bool OfTheProcess(int err) { return err == EMFILE || err == ENFILE || err == ENOMEM || err == ENOBUFS; }

// Why the folder open at `d`, `dir`, cannot hold the user's lock files, with
// its errno in `*err`; none where it can.
std::optional<std::string> Unfit(int d, const std::string& dir, int* err) {
  struct stat st;
  if (fstat(d, &st) != 0) {
    *err = errno;
    return PathErrorText("stat", dir, errno);
  }
  *err = EACCES;
  // Any write bit for group or others refuses the folder: mode 0770 leaves 0020 under this mask.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return dir + ": not a folder of this user's that only they may write";
  }
  struct statvfs vfs;
  if (fstatvfs(d, &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0) {
    *err = EROFS;
    return PathErrorText("write", dir, EROFS);
  }
  // The owner is known to be this user by now, so the owner's write bit decides; root is not bound
  // by it.
  if (geteuid() != 0 && (st.st_mode & S_IWUSR) == 0) return PathErrorText("write", dir, EACCES);
  return std::nullopt;
}

}  // namespace

// Takes over d: every failure closes it, and success passes it to the LockFile.
Result<LockFile> LockFile::OpenAt(int d, std::string dir, std::string_view name, int* err_no) {
  int err = 0;
  if (err_no == nullptr) err_no = &err;
  const std::string n(name);
  const std::string path = path::Join(dir, n);
  if (auto why = Unfit(d, dir, err_no)) {
    close(d);
    return Fail(*why);
  }
  // Relative to d, so the file is made in the very folder just checked, even if the path has come
  // to name another.
  int fd = openat(d, n.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  // O_NONBLOCK matters here: opening a FIFO for reading alone would otherwise hang until a writer
  // came.
  if (fd < 0 && errno == EACCES) fd = openat(d, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *err_no = errno;
    close(d);
    return Fail(PathErrorText("open", path, *err_no));
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *err_no = EINVAL;
    close(fd);
    close(d);
    return Fail(path + ": not a regular file");
  }
  *err_no = 0;
  return LockFile(d, std::move(dir), n, fd);
}

Result<LockFile> LockFile::Open(const std::string& dir, std::string_view name, int* err_no) {
  int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) {
    if (err_no != nullptr) *err_no = errno;
    return Fail(PathErrorText("open", dir, errno));
  }
  return OpenAt(d, dir, name, err_no);
}

Result<LockFile> LockFile::OpenOwn(std::string_view name, int* err_no) {
  const std::string dir = fmt::format("/tmp/cvctl-{}", geteuid());
  int d = -1;
  // A folder that already exists may be anyone's; OpenAt judges its owner and mode through the
  // descriptor.
  if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (d < 0) {
    if (err_no != nullptr) *err_no = errno;
    return Fail(PathErrorText("open", dir, errno));
  }
  return OpenAt(d, dir, name, err_no);
}

// Without a folder descriptor, Lock has no place to compare with and is content with the flock
// alone.
LockFile LockFile::Adopt(int fd) { return LockFile(-1, "", "", fd); }

LockFile::LockFile(LockFile&& o) noexcept
    : dir_fd_(std::exchange(o.dir_fd_, -1)),
      fd_(std::exchange(o.fd_, -1)),
      dir_(std::move(o.dir_)),
      name_(std::move(o.name_)) {}

LockFile& LockFile::operator=(LockFile&& o) noexcept {
  if (this != &o) {
    // Closes the files held so far, which also drops their flock, before taking over the other's.
    Close();
    dir_fd_ = std::exchange(o.dir_fd_, -1);
    fd_ = std::exchange(o.fd_, -1);
    dir_ = std::move(o.dir_);
    name_ = std::move(o.name_);
  }
  return *this;
}

LockFile::~LockFile() { Close(); }

void LockFile::Close() {
  if (fd_ >= 0) close(fd_);  // drops the flock
  if (dir_fd_ >= 0) close(dir_fd_);
  fd_ = dir_fd_ = -1;
}

std::string LockFile::path() const { return path::Join(dir_, name_); }

// Device 2049 and inode 131 give "2049:131".
std::string LockFile::Id() const {
  struct stat st {};
  fstat(fd_, &st);
  return fmt::format("{}:{}", st.st_dev, st.st_ino);
}

// A flock belongs to the open file, not to its name, so after each take the inode held is compared
// with the one now at the path, and the loop repeats until they agree.
Result<void> LockFile::Lock(LockWait& wait) {
  for (;;) {
    if (int err = wait.Take(fd_); err != 0) return Fail(std::strerror(err));
    struct stat mine, there;
    if (dir_fd_ < 0 || fstat(fd_, &mine) != 0) return {};
    if (fstatat(dir_fd_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == mine.st_dev &&
        there.st_ino == mine.st_ino) {
      return {};
    }
    // Removed while this process waited: the lock is the file at its place.
    int d = fcntl(dir_fd_, F_DUPFD_CLOEXEC, 0);
    if (d < 0) return Fail(std::strerror(errno));
    // OpenAt gets a duplicate because it closes its descriptor on failure, while this object needs
    // its own until the assignment.
    CV_ASSIGN_OR_RETURN(LockFile again, OpenAt(d, dir_, name_, nullptr));
    *this = std::move(again);
  }
}

void LockFile::Unlock() {
  if (fd_ >= 0) flock(fd_, LOCK_UN);
}

Result<std::vector<LockFile>> OpenUserLock(const std::string& dir, std::string_view name) {
  std::vector<LockFile> files;
  int err = 0;
  auto where = LockFile::Open(dir, name, &err);
  if (where) {
    files.push_back(std::move(*where));
    return files;
  }
  std::string why = where.error().message();
  // Falling back here would put this process on another lock than its peers, whose open of the
  // same path succeeds.
  if (OfTheProcess(err)) return Fail(why);
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  std::vector<Result<LockFile>> own;
  if (run != nullptr && run[0] == '/') own.push_back(LockFile::Open(run, name));
  own.push_back(LockFile::OpenOwn(name));
  for (auto& f : own) {
    if (f) {
      files.push_back(std::move(*f));
    } else {
      // Kept for the final message, which is used only if no folder serves.
      why += "; " + f.error().message();
    }
  }
  if (files.empty()) return Fail(why);
  return files;
}

}  // namespace cv::file
