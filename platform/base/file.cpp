/*
 * Reads files up to a byte bound, replaces them by way of a renamed temporary file, makes private
 * directories and takes flock locks. Both file readers end in ReadAll, which loops over ReadSome;
 * they differ in what they agree to open. ReplaceFile resolves symlinks first, then clears the
 * leftovers of dead writers, then writes, syncs and renames inside the target's directory. Cleanup
 * calls can change errno, so it is saved before them.
 */
#include "platform/base/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/base/path.h"

namespace cv::file {

namespace {

constexpr std::string_view kTmp = ".tmp-";

// Whether a process may follow the symlink `link` of status `st` under the
// kernel's protected-symlinks rule: in a world-writable sticky directory only
// a link of its own or of the directory's owner; elsewhere any link. In such
// a directory no one else can replace a link once it has been checked.
bool MayFollow(const std::string& link, const struct stat& st) {
  if (st.st_uid == geteuid()) return true;
  struct stat dir {};
  // When the directory cannot be examined, the link is refused.
  if (stat(path::Dir(link).c_str(), &dir) != 0) return false;
  if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return dir.st_uid == st.st_uid;
}

// The file a chain of symlinks at `path` ends in (which need not exist); a
// link the rule above forbids fails as the kernel would, "permission denied".
Result<std::string> Resolve(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // A missing file ends the walk just as a regular one does, so a dangling link yields the path
    // to create.
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    if (!MayFollow(p, st)) return Fail(PathErrorText("open", path, EACCES));
    // Some file systems, procfs among them, report a link size of 0, hence the spare 256 bytes.
    // readlink adds no terminator, and a full buffer may mean a cut-off target.
    std::string target(static_cast<size_t>(st.st_size) + 256, '\0');
    ssize_t n = readlink(p.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return p;
    target.resize(static_cast<size_t>(n));
    // A relative target counts from the link's own directory: /d/link to real/config gives
    // /d/real/config.
    p = path::IsAbs(target) ? target : path::Join(path::Dir(p), target);
  }
  return p;
}

// Removes ".<name>.tmp-<pid>-<n>" files of processes that no longer run.
void RemoveStale(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    // The last marker is taken, since the replaced file's own name may contain ".tmp-" as well.
    size_t at = name.rfind(kTmp);
    if (name.empty() || name[0] != '.' || at == std::string_view::npos) continue;
    std::string_view rest = name.substr(at + kTmp.size());
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // Reading *end is valid at the end of the name too, because d_name is NUL-terminated. A pid of
    // 0 or below would make kill address process groups. This process's own files are skipped, as
    // another thread may still be writing one.
    if (ec != std::errc() || end == rest.data() || *end != '-' || pid <= 0 || pid == getpid()) continue;
    // Signal 0 only probes. Just ESRCH proves the process gone; EPERM means that it runs under
    // another user, so its file stays.
    if (kill(pid, 0) != 0 && errno == ESRCH) unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

}  // namespace

std::string PathErrorText(std::string_view op, std::string_view path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return fmt::format("{} {}: {}", op, path, reason);
}

Error PathError(std::string_view op, const std::string& path, int err) { return Error(PathErrorText(op, path, err)); }

Result<std::string> ReadFile(const std::string& path, size_t max_bytes, int* err_no) {
  if (err_no) *err_no = 0;
  // Non-blocking: a FIFO in the file's place must not hang the reader.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (err_no) *err_no = errno;
    return Fail(PathError("open", path, errno));
  }
  struct stat st{};
  // Checked on the open descriptor, so the file examined is the one that is read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    if (S_ISDIR(st.st_mode)) return Fail(PathError("read", path, EISDIR));
    return Fail(Error(path + " is not a regular file"));
  }
  Result<std::string> data = ReadAll(fd, path, max_bytes);
  close(fd);
  return data;
}

Result<std::string> ReadAll(int fd, const std::string& path, size_t max_bytes, int* err_no) {
  if (err_no) *err_no = 0;
  std::string data;
  char buf[65536];
  for (;;) {
    // Never more than the byte that shows the file too long.
    size_t want = std::min(sizeof buf, max_bytes - std::min(max_bytes, data.size()) + 1);
    // With max_bytes 10 the first call asks for 11 bytes. Getting 11 fails with EFBIG; after
    // exactly 10 the next call asks for 1 and expects end of file.
    ssize_t n = ReadSome(fd, buf, want);
    int err = n < 0 ? errno : 0;
    if (n > 0) {
      data.append(buf, static_cast<size_t>(n));
      if (data.size() > max_bytes) err = EFBIG;
    }
    if (err != 0) {
      if (err_no) *err_no = err;
      return Fail(PathError("read", path, err));
    }
    if (n == 0) return data;
  }
}

Result<std::string> ReadAnyFile(const std::string& path, size_t max_bytes, ReadFailure* failure) {
  if (failure) *failure = {};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (failure) *failure = {"open", errno};
    return Fail(PathError("open", path, errno));
  }
  int err = 0;
  Result<std::string> data = ReadAll(fd, path, max_bytes, &err);
  close(fd);
  if (failure && err != 0) *failure = {"read", err};
  return data;
}

ssize_t ReadSome(int fd, char* buf, size_t n) {
  for (;;) {
    ssize_t got = read(fd, buf, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 sets no errno, so EIO stands in and the loop cannot spin.
    if (n <= 0) return n == 0 ? EIO : errno;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

Result<void> ReplaceFile(const std::string& path, std::string_view data, mode_t mode, Perm perm,
                         struct stat* written) {
  // Shared by all threads, so simultaneous replacements in one process get different temporary
  // names; the pid keeps processes apart.
  static std::atomic<unsigned> counter{0};
  CV_ASSIGN_OR_RETURN(const std::string target, Resolve(path));
  const std::string dir = path::Dir(target);
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail(PathErrorText("open", path, EISDIR));
    if (perm == Perm::KeepExisting) mode = st.st_mode & 07777;
  }
  RemoveStale(dir);
  const std::string tmp =
      path::Join(dir, fmt::format(".{}{}{}-{}", path::Base(target), kTmp, getpid(), ++counter));
  // O_EXCL refuses a name that already exists, so nothing is written into a file or through a link
  // already there.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return Fail(PathErrorText("open", path, errno));
  auto fail = [&](std::string_view op) {
    int e = errno;
    close(fd);
    unlink(tmp.c_str());
    return Fail(PathErrorText(op, path, e));
  };
  // open applied the umask to mode; this sets the exact bits.
  if (fchmod(fd, mode) != 0) return fail("chmod");
  if (int err = WriteAll(fd, data); err != 0) {
    // The fail helper takes its reason from errno, while WriteAll returns it.
    errno = err;
    return fail("write");
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (fsync(fd) != 0) return fail("sync");
  if (written != nullptr && fstat(fd, written) != 0) return fail("stat");
  // The fail helper is not used from here on because it would close the descriptor a second time.
  if (close(fd) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    return Fail(PathErrorText("close", path, e));
  }
  // Renames over the resolved target rather than path, so a symlink at path survives. Both names
  // share a directory and so a file system, which rename needs.
  if (rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    return Fail(PathErrorText("rename", path, e));
  }
  // The rename itself survives a crash once the directory is synced.
  if (int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    // The new content is already in place, so a failure here is not reported.
    fsync(dfd);
    close(dfd);
  }
  return {};
}

Result<void> MakePrivateDirs(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return Fail(fmt::format("{} is a file, not a directory", dir));
    return {};
  }
  // Every prefix ending before a "/", then the whole path.
  for (size_t pos = 0; pos != std::string::npos;) {
    // For "/a/b" the prefixes are "/a" and "/a/b"; searching from index 1 passes over the leading
    // slash.
    pos = dir.find('/', pos + 1);
    const std::string partial = dir.substr(0, pos);
    if (partial.empty()) continue;
    // EEXIST also covers a directory that another process makes at the same moment. The stat below
    // follows symlinks and decides whether what exists is a directory.
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return Fail(PathError("mkdir", partial, errno));
    if (stat(partial.c_str(), &st) != 0) return Fail(PathError("stat", partial, errno));
    if (!S_ISDIR(st.st_mode)) return Fail(fmt::format("{} is a file, not a directory", partial));
  }
  return {};
}

Result<Lock> Lock::Take(const std::string& path, std::string_view shown) {
  // O_NOFOLLOW makes a symlink at the lock path an error.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(PathErrorText("open", shown, errno));
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    close(fd);
    return Fail(PathErrorText("open", shown, e));
  }
  return Lock(fd);
}

Lock::~Lock() {
  // A moved-from Lock holds -1 and must not close the descriptor its successor owns.
  if (fd_ >= 0) close(fd_);  // drops the lock
}

}  // namespace cv::file
