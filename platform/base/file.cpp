#include "platform/base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/base/path.h"

namespace cv::file {

Error PathError(std::string_view op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  std::string msg;
  msg.append(op).append(" ").append(path).append(": ").append(reason);
  return Error(std::move(msg));
}

namespace {

// The file that a write to `path` lands in: symlinks resolved, the path kept
// when it names nothing yet.
std::string Target(const std::string& path) {
  std::string cur = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st{};
    if (lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
    std::string link(PATH_MAX, '\0');
    ssize_t n = readlink(cur.c_str(), link.data(), link.size());
    if (n < 0) return cur;
    link.resize(static_cast<size_t>(n));
    cur = path::IsAbs(link) ? link : path::Join(path::Dir(cur), link);
  }
  return cur;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path, size_t max_bytes, int* err_no) {
  if (err_no) *err_no = 0;
  // Non-blocking: a FIFO in the file's place must not hang the reader.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (err_no) *err_no = errno;
    return Fail(PathError("open", path, errno));
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(Error("read " + path + ": not a regular file"));
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      return Fail(PathError("read", path, err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > max_bytes) {
      close(fd);
      return Fail(PathError("read", path, EFBIG));
    }
  }
  close(fd);
  return data;
}

Result<void> ReplaceFile(const std::string& path, std::string_view data, mode_t new_mode) {
  std::string target = Target(path);
  mode_t mode = new_mode;
  struct stat st{};
  if (stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  std::string tmp_template = path::Join(path::Dir(target), "." + path::Base(target) + ".tmp-XXXXXX");
  int fd = mkostemp(tmp_template.data(), O_CLOEXEC);
  if (fd < 0) return Fail(PathError("open", path, errno));
  const std::string& tmp = tmp_template;
  auto fail = [&](std::string_view op) {
    int err = errno;
    close(fd);
    unlink(tmp.c_str());
    return Fail(PathError(op, path, err));
  };
  if (fchmod(fd, mode) != 0) return fail("open");
  for (size_t off = 0; off < data.size();) {
    ssize_t n = write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write");
    off += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) return fail("sync");
  if (close(fd) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    return Fail(PathError("close", path, err));
  }
  if (rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    return Fail(PathError("rename", path, err));
  }
  return {};
}

}  // namespace cv::file
