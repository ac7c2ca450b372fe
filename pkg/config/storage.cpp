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

Error PathError(std::string_view op, const std::string& path, int err) {
  std::string msg = file::PathErrorText(op, path, err);
  if (err == ENOENT) return Error(std::move(msg), &ErrNotExist);
  return Error(std::move(msg));
}

Result<std::string> ReadFile(const std::string& path) {
  // O_NONBLOCK: a FIFO must not block the open; only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(PathError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return Fail(PathError("read", path, EISDIR));
    return Fail(fmt::format("{} is not a regular file", path));
  }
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
  if (auto r = file::WriteFileAtomic(path, EncodeConfig(cfg)); !r) return Fail("WriteFile", r.error());
  return {};
}

CvConfig FileStorage::LoadConfigOrDie() const {
  return LoadConfigFileOrDie(config_path_, err_ ? *err_ : std::cerr);
}

}  // namespace cv::config
