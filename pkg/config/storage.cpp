#include "pkg/config/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <iostream>

#include "platform/base/exit.h"
#include "platform/base/file.h"

namespace cv::config {
namespace {

constexpr size_t kMaxConfigBytes = size_t{16} << 20;

// Go's *PathError text; a missing file is ErrNotExist.
Error PathError(std::string_view op, const std::string& path, int err) {
  Error e = file::PathError(op, path, err);
  if (err == ENOENT) return Error(e.message(), &ErrNotExist);
  return e;
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(PathError("open", path, errno));
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return Fail(PathError("read", path, e));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > kMaxConfigBytes) {
      ::close(fd);
      return Fail(PathError("read", path, EFBIG));
    }
  }
  ::close(fd);
  return data;
}

}  // namespace

Result<CvConfig> LoadConfigFile(const std::string& path) {
  auto data = ReadFile(path);
  if (!data) return Fail("configuration error", std::move(data).error());
  auto cfg = ParseConfig(*data);
  if (!cfg) return Fail("configuration error", std::move(cfg).error());
  CV_RETURN_IF_ERROR(cfg->Auth.Validate());
  return cfg;
}

CvConfig LoadConfigFileOrDie(const std::string& path, std::ostream& err) {
  auto cfg = LoadConfigFile(path);
  if (cfg) return std::move(*cfg);
  if (cfg.error().Is(ErrNotExist)) {
    err << "No configuration file was found; please use `cvctl config init`.\n";
  } else {
    err << fmt::format("Unable to read configuration file '{}': {}\n", path, cfg.error().message());
  }
  err.flush();
  cv::Exit(1);
}

Result<void> SaveConfigFile(const std::string& path, const CvConfig& cfg) {
  std::string data = EncodeConfig(cfg);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Fail("WriteFile", PathError("open", path, errno));
  // The file may exist with a wider mode.
  if (::fchmod(fd, 0600) != 0) {
    int e = errno;
    ::close(fd);
    return Fail("WriteFile", PathError("chmod", path, e));
  }
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return Fail("WriteFile", PathError("write", path, e));
    }
    off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return Fail("WriteFile", PathError("close", path, errno));
  return {};
}

CvConfig FileStorage::LoadConfigOrDie() const {
  return LoadConfigFileOrDie(config_path_, err_ ? *err_ : std::cerr);
}

}  // namespace cv::config
