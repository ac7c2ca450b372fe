#pragma once
// Lock files that a user's processes flock in turn, in folders that only the
// user may write, and the wait for one, told once it has lasted a second.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/error.h"

namespace cv::file {

// How a take of a lock waits: it tries at once, then again every 20 ms; once
// a second has gone by, it calls `tell` (once for every take of this wait) and
// waits on without trying. `interrupted` is called after each try that waited
// and when a signal interrupts the wait, so that a signal a handler has noted
// is carried out meanwhile.
class LockWait {
 public:
  explicit LockWait(std::function<void()> tell, std::function<void()> interrupted = {},
                    Clock& clock = SystemClock());

  // An exclusive flock of `fd`, waited for as above: 0, or the errno of a
  // flock that failed otherwise.
  int Take(int fd);

 private:
  std::function<void()> tell_, interrupted_;
  Clock* clock_;
  std::optional<TimePoint> tell_at_;
  bool told_ = false;
};

// A lock file, open to be flocked; closing it (at the end) drops the flock.
class LockFile {
 public:
  // The lock file `name` in the folder `dir`, made 0600 when missing and
  // opened for reading and writing, or for reading alone where that is all
  // the user may (a flock needs no more); never through a link, and never
  // kept open on a FIFO or a device. Fails with the path and why ("<path>:
  // <reason>") where `dir` is no folder of this user's that only they may
  // write, the user cannot write it (a read-only file system), or the file is
  // no regular file or cannot be opened; `*err_no`, when given, gets the
  // failure's errno (0 on success).
  static Result<LockFile> Open(const std::string& dir, std::string_view name, int* err_no = nullptr);
  // The same in the folder made for this user's lock files that cannot be
  // where they belong: /tmp/cvctl-<uid>, made 0700 when missing, never through
  // a link, and checked as above.
  static Result<LockFile> OpenOwn(std::string_view name, int* err_no = nullptr);
  // A file opened otherwise (a terminal's node), which this object closes.
  static LockFile Adopt(int fd);

  LockFile(LockFile&& o) noexcept;
  LockFile& operator=(LockFile&& o) noexcept;
  ~LockFile();

  // Takes an exclusive flock as `wait` says. Where the file was removed or
  // replaced meanwhile (a sweep of stale lock files), the file now at its
  // place is opened and locked instead. Fails with the system's message.
  Result<void> Lock(LockWait& wait);
  void Unlock();

  // The folder's path and open descriptor (-1 for an adopted file), and the
  // file's path.
  const std::string& dir() const { return dir_; }
  int dir_fd() const { return dir_fd_; }
  std::string path() const;
  // The file's device and inode, the same for every path that names it.
  std::string Id() const;

 private:
  LockFile(int dir_fd, std::string dir, std::string name, int fd)
      : dir_fd_(dir_fd), fd_(fd), dir_(std::move(dir)), name_(std::move(name)) {}
  // The lock file `name` in the folder open at `d`, which the result owns
  // (else it is closed), spelled `dir`.
  static Result<LockFile> OpenAt(int d, std::string dir, std::string_view name, int* err_no);
  void Close();
  int dir_fd_ = -1;
  int fd_ = -1;
  std::string dir_, name_;
};

// The lock `name` that every process of the user takes for one thing, in the
// folder `dir` where it can be there (LockFile::Open). Else, in the user's
// own folders for it: the one XDG_RUNTIME_DIR names, when it is absolute and
// can hold it, then the one made under /tmp (LockFile::OpenOwn), each that
// can, to be taken in that order, so that processes without the variable and
// those with one, whichever, still share a lock. What decides is a property
// of the folder and the file that every process of the user sees alike, never
// whether the file exists yet. Fails, with every path and why, where none can
// be opened.
Result<std::vector<LockFile>> OpenUserLock(const std::string& dir, std::string_view name);

}  // namespace cv::file
