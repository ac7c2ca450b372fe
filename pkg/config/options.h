#pragma once
// The run's shared option record: persistent flags, the configuration
// directory and file, the standard streams, and the start-up step that
// completes them before any command runs.

#include <memory>
#include <string>

#include "pkg/config/auth_options.h"
#include "pkg/config/server_options.h"
#include "pkg/config/storage.h"
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/iostreams.h"

namespace cv::cli {
class Command;
}

namespace cv::config {

// AuthOptions and ServerOptions are embedded: their grant-store and
// connection-profile operations are Options'.
class Options : public Storage, public AuthOptions, public ServerOptions {
 public:
  Options() = default;
  explicit Options(const IOStreams& streams) : Streams(streams) {}

  // --keyring-backend: AuthOptions::BackendOverride.
  // -n/--namespace: ServerOptions::NamespaceOverride.

  std::string ConfigDir;   // --config-dir; Complete
  std::string configPath;  // Complete: ConfigDir joined with "config"
  IOStreams Streams;
  std::string Site;  // config init --site; nothing reads it

  // Declares the persistent flags on `cmd`: --config-dir, --keyring-backend,
  // -n/--namespace, in this order.
  void AddFlags(cli::Command& cmd);

  // The start-up step: resolves and creates the configuration directory and
  // completes the credential store (on `clock`) and server options.
  Result<void> Complete(Clock& clock);

  // Storage, over ConfigDir and configPath as they are at the call.
  std::string GetConfigDirectory() const override { return ConfigDir; }
  Result<CvConfig> LoadConfig() const override;
  CvConfig LoadConfigOrDie() const override;
  Result<void> SaveConfig(const CvConfig& cfg) const override;

 private:
  FileStorage File() const;
};

// The root command's own option record: the one shared Options.
struct RootOptions {
  std::shared_ptr<config::Options> Options;
};

}  // namespace cv::config
