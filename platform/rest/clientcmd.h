#pragma once
// In-memory client configuration (clusters, credentials entries, contexts) and
// the direct, non-interactive client configuration made from it.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/base/error.h"
#include "platform/rest/config.h"

namespace cv::rest::clientcmd {

namespace api {

struct Cluster {
  std::string server;
  std::string certificate_authority;       // file (unused by the program)
  std::string certificate_authority_data;  // PEM bytes
  bool insecure_skip_tls_verify = false;
  std::string tls_server_name;
  std::string proxy_url;
};

struct AuthInfo {
  std::optional<AuthProviderConfig> auth_provider;
  std::string token;
};

struct Context {
  std::string cluster;
  std::string auth_info;
  std::string namespace_;
};

struct Config {
  std::map<std::string, Cluster> clusters;
  std::map<std::string, AuthInfo> auth_infos;
  std::map<std::string, Context> contexts;
  std::string current_context;
};

}  // namespace api

struct ConfigOverrides {
  std::string current_context;
  std::string namespace_;  // "" = the context's
  std::string timeout;     // "30", "30s", "1m"...; "" or "0" = none
};

// Where a configuration is stored; the program's profile has none.
class ConfigAccess {
 public:
  virtual ~ConfigAccess() = default;
  virtual std::string GetDefaultFilename() const = 0;
};

// What the platform's client machinery asks of a configuration loader.
class ClientConfigLoader {
 public:
  virtual ~ClientConfigLoader() = default;
  // A new REST configuration each call.
  virtual Result<rest::Config> ClientConfig() const = 0;
  virtual Result<api::Config> RawConfig() const = 0;
  // (namespace, whether it was overridden).
  virtual Result<std::pair<std::string, bool>> Namespace() const = 0;
  virtual const ConfigAccess* GetConfigAccess() const = 0;
};

class DirectClientConfig final : public ClientConfigLoader {
 public:
  DirectClientConfig(api::Config config, std::string context_name, ConfigOverrides overrides,
                     const ConfigAccess* access = nullptr);

  // Host, time-out, and for https servers the auth provider and TLS settings.
  Result<rest::Config> ClientConfig() const override;
  Result<api::Config> RawConfig() const override { return config_; }
  // The override's namespace (even for an unusable profile), else the
  // context's once the profile is usable, else "default".
  Result<std::pair<std::string, bool>> Namespace() const override;
  const ConfigAccess* GetConfigAccess() const override { return access_; }

  // "invalid configuration: ..." when the context, cluster or credentials
  // entry is missing or the cluster has no server.
  Result<void> ConfirmUsable() const;

 private:
  std::string ContextName() const;
  api::Context GetContext() const;

  api::Config config_;
  std::string context_name_;
  ConfigOverrides overrides_;
  const ConfigAccess* access_;
};

// Parses a time-out override: a bare integer is seconds, else a duration such
// as "1m30s". Fails with "Invalid timeout value. Timeout must be a single
// integer in seconds, or an integer followed by a corresponding time unit
// (e.g. 1s | 2m | 3h)".
Result<std::chrono::milliseconds> ParseTimeout(const std::string& s);

}  // namespace cv::rest::clientcmd
