#pragma once
// The configuration store: where the configuration file lives and how it is
// read and written.

#include <ostream>
#include <string>
#include <utility>

#include "pkg/config/cvconfig.h"
#include "platform/base/error.h"

namespace cv::config {

// Identity of a read failure because the file does not exist (kept as the
// cause of LoadConfig's error).
inline constexpr ErrorId ErrNotExist{"file does not exist"};

class Storage {
 public:
  virtual ~Storage() = default;

  // The configuration directory.
  virtual std::string GetConfigDirectory() const = 0;
  // Reads the file anew, strictly, and checks its auth section.
  //   "configuration error: open <path>: no such file or directory" (cause
  //   has identity ErrNotExist), "configuration error: yaml: ...",
  //   "configuration error: auth section is incomplete or invalid".
  virtual Result<CvConfig> LoadConfig() const = 0;
  // LoadConfig; on failure writes a message on the error stream and ends the
  // process with status 1 (cv::Exit).
  virtual CvConfig LoadConfigOrDie() const = 0;
  // Writes the file (mode 0600); "WriteFile: <reason>" on failure.
  virtual Result<void> SaveConfig(const CvConfig& cfg) const = 0;
};

// The operations over an explicit path, for implementations of Storage.
Result<CvConfig> LoadConfigFile(const std::string& path);
// LoadConfigFile without the check of the auth section: for a change that
// may mend it.
Result<CvConfig> ReadConfigFile(const std::string& path);
CvConfig LoadConfigFileOrDie(const std::string& path, std::ostream& err);
Result<void> SaveConfigFile(const std::string& path, const CvConfig& cfg);

// Storage over a configuration directory, the file's path and an error
// stream. The fields may be set after construction (the start-up step fills
// them in).
class FileStorage : public Storage {
 public:
  FileStorage() = default;
  FileStorage(std::string config_dir, std::string config_path, std::ostream* err)
      : config_dir_(std::move(config_dir)), config_path_(std::move(config_path)), err_(err) {}

  void set_config_dir(std::string dir) { config_dir_ = std::move(dir); }
  void set_config_path(std::string path) { config_path_ = std::move(path); }
  void set_err(std::ostream* err) { err_ = err; }
  const std::string& config_path() const { return config_path_; }

  std::string GetConfigDirectory() const override { return config_dir_; }
  Result<CvConfig> LoadConfig() const override { return LoadConfigFile(config_path_); }
  CvConfig LoadConfigOrDie() const override;
  Result<void> SaveConfig(const CvConfig& cfg) const override {
    return SaveConfigFile(config_path_, cfg);
  }

 private:
  std::string config_dir_;
  std::string config_path_;
  std::ostream* err_ = nullptr;  // standard error when unset
};

}  // namespace cv::config
