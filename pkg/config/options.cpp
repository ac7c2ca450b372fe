#include "pkg/config/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/cli/command.h"

namespace cv::config {

void Options::AddFlags(cli::Command& cmd) {
  cmd.PersistentFlags().StringVar(&ConfigDir, "config-dir", "", "If present, the config directory to use");
  // AuthOptions' flags.
  AuthOptions::AddFlags(cmd);
  // ServerOptions' flags.
  ServerOptions::AddFlags(cmd);
}

Result<void> Options::Complete(Clock& clock) {
  // 1-2. --config-dir, else CVCTL_CONFIG_DIR, else ~/.cvctl.
  if (ConfigDir.empty()) {
    const char* env = std::getenv("CVCTL_CONFIG_DIR");
    if (env != nullptr) ConfigDir = env;
  }
  if (ConfigDir.empty()) {
    std::string home = path::HomeDir();
    if (home.empty()) return Fail("$HOME is not defined");
    ConfigDir = path::Join(home, ".cvctl");
  }
  // 3. Create the directory (one level) only when it does not exist.
  struct stat st;
  if (::stat(ConfigDir.c_str(), &st) != 0 && errno == ENOENT) {
    if (::mkdir(ConfigDir.c_str(), 0755) != 0) return Fail(file::PathError("mkdir", ConfigDir, errno));
  }
  // 4.
  configPath = path::Join(ConfigDir, "config");
  // 5. Credential store, grant store and authentication plug-in.
  CV_RETURN_IF_ERROR(AuthOptions::Complete(*this, Streams, clock));
  // 6. Cache directories and lifetime (cannot fail):
  ServerOptions::Complete(*this);
  return {};
}

FileStorage Options::File() const { return FileStorage(ConfigDir, configPath, Streams.err); }

Result<CvConfig> Options::LoadConfig() const { return File().LoadConfig(); }

CvConfig Options::LoadConfigOrDie() const { return File().LoadConfigOrDie(); }

Result<void> Options::SaveConfig(const CvConfig& cfg) const { return File().SaveConfig(cfg); }

}  // namespace cv::config
