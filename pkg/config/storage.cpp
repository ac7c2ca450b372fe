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

// A regular file only (a FIFO of that name would hang every command), within
// the bound.
Result<std::string> ReadFile(const std::string& path) {
  int err = 0;
  auto data = file::ReadFile(path, kMaxConfigBytes, &err);
  if (!data && err == ENOENT) return Fail(Error(data.error().message(), &ErrNotExist));
  return data;
}

}  // namespace

Result<CvConfig> ReadConfigFile(const std::string& path) {
  auto data = ReadFile(path);
  if (!data) return Fail("configuration error", std::move(data).error());
  auto cfg = ParseConfig(*data);
  if (!cfg) return Fail("configuration error", std::move(cfg).error());
  return cfg;
}

Result<CvConfig> LoadConfigFile(const std::string& path) {
  CV_ASSIGN_OR_RETURN(CvConfig cfg, ReadConfigFile(path));
  CV_RETURN_IF_ERROR(cfg.Auth.Validate());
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

// Replaced whole, never truncated in place (a write cut short would leave a
// file every load refuses), and 0600 whatever mode the old file had.
Result<void> SaveConfigFile(const std::string& path, const CvConfig& cfg) {
  if (auto r = file::ReplaceFile(path, EncodeConfig(cfg), 0600, file::Perm::Force); !r) return Fail("WriteFile", r.error());
  return {};
}

CvConfig FileStorage::LoadConfigOrDie() const {
  return LoadConfigFileOrDie(config_path_, err_ ? *err_ : std::cerr);
}

}  // namespace cv::config
