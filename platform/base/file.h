#pragma once
// Reading capped regular files; files the program rewrites are replaced
// whole, never truncated in place.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/base/error.h"

namespace cv::file {

// Go's *PathError text: "<op> <path>: <reason>", the reason in lower case.
std::string PathErrorText(std::string_view op, std::string_view path, int err);
Error PathError(std::string_view op, const std::string& path, int err);

// The contents of the regular file at `path`, at most `max_bytes` of them.
// Failures read as Go's "open <path>: <reason>" (or read); a missing file
// fails with errno ENOENT in `*err_no` when given.
Result<std::string> ReadFile(const std::string& path, size_t max_bytes, int* err_no = nullptr);

// The bytes of the open `fd` to its end (it stays open), reading at most
// the byte past `max_bytes`. A failing read is PathError("read", path,
// errno), more than `max_bytes` PathError("read", path, EFBIG); *err_no gets
// that errno (0 on success).
Result<std::string> ReadAll(int fd, const std::string& path, size_t max_bytes, int* err_no = nullptr);

// Why ReadAnyFile failed: the step, "open" or "read", and its errno (EFBIG
// past the bound).
struct ReadFailure {
  std::string_view op;
  int err = 0;
};

// The bytes of the file at `path` of any kind (a pipe or a device too,
// whose reading may block), as ReadAll reads them; one that cannot be
// opened fails with PathError("open", path, errno). *failure, when given,
// tells why it failed.
Result<std::string> ReadAnyFile(const std::string& path, size_t max_bytes, ReadFailure* failure = nullptr);

// Writes all of `data` to `fd`, again where a signal interrupts a write:
// 0, or the errno of the write that failed (EIO for one that wrote nothing).
int WriteAll(int fd, std::string_view data);
// read(2) of at most `n` bytes into `buf`, again where a signal cuts it short.
ssize_t ReadSome(int fd, char* buf, size_t n);

// Which permission bits a replaced file gets.
enum class Perm {
  KeepExisting,  // the old file's bits; `mode` only for a new file
  Force,         // always `mode` (files holding secrets)
};

// Replaces the file at `path` (at the target when `path` is a symlink that
// the kernel's protected-symlinks rule lets this process follow; any other
// fails "open <path>: permission denied") with `data`: a temporary file in the same directory, synced, then renamed over
// the old one, so a reader sees the old or the new content and never a part.
// Temporary files left by writers that died are removed. The directory is
// not created. Failures read "<op> <path>: <reason>" and leave the old file
// as it was. `written`, when given, receives the new file's status.
Result<void> ReplaceFile(const std::string& path, std::string_view data, mode_t mode,
                         Perm perm = Perm::KeepExisting, struct stat* written = nullptr);

// Makes the directory `dir` and its missing parents, each with mode 0700
// (less the umask); directories that exist, or symlinks to them, are left as
// they are. Anything else in the way fails "<path> is a file, not a
// directory"; a failing mkdir or stat "mkdir <path>: <reason>" (or stat).
Result<void> MakePrivateDirs(const std::string& dir);

// An exclusive lock of the side file `path` (created 0600 when missing),
// held until the object is destroyed; taking it waits for the holder. A
// flock, so the kernel drops it when its holder dies: a lock file created
// with O_EXCL would outlive a killed writer and stop every later one. The
// side file stays, since removing it would let the next writer lock a new
// file while a waiter still locks the old one. Failures read "open <path>:
// <reason>" with `shown` for the path.
class Lock {
 public:
  static Result<Lock> Take(const std::string& path, std::string_view shown);
  Lock(Lock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Lock& operator=(Lock&&) = delete;
  ~Lock();

 private:
  explicit Lock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace cv::file
