#pragma once
// The connection profile of the API server: one in-memory client
// configuration built from the configuration file, once per process.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/base/error.h"
#include "platform/rest/clientcmd.h"
#include "platform/rest/config.h"
#include "platform/rest/discovery.h"
#include "platform/rest/getter.h"
#include "platform/rest/restmapper.h"

namespace cv::cli {
class Command;
}

namespace cv::config {

class Storage;

class ServerOptions : public rest::clientcmd::ClientConfigLoader, public rest::RESTClientGetter {
 public:
  std::string HTTPCacheDir;       // <config dir>/cache/http
  std::string DiscoveryCacheDir;  // <config dir>/cache/discovery
  std::chrono::nanoseconds CacheTTL{0};
  std::string NamespaceOverride;  // -n/--namespace

  // Declares the persistent flag -n/--namespace.
  void AddFlags(cli::Command& cmd);
  // Keeps the store and sets the cache directories and lifetime.
  void Complete(const Storage& storage);

  // Client-configuration loader.
  Result<rest::Config> ClientConfig() const override;
  Result<rest::clientcmd::api::Config> RawConfig() const override;
  Result<std::pair<std::string, bool>> Namespace() const override;
  // The profile is not backed by a file.
  const rest::clientcmd::ConfigAccess* GetConfigAccess() const override { return nullptr; }

  // REST-client getter.
  Result<rest::Config> ToRESTConfig() const override { return ClientConfig(); }
  Result<rest::DiscoveryPtr> ToDiscoveryClient() const override;
  Result<rest::RESTMapperPtr> ToRESTMapper() const override;
  const rest::clientcmd::ClientConfigLoader& ToRawKubeConfigLoader() const override { return *this; }
  // NewBuilder (the resource builder over this getter) comes with the generic verbs.

 private:
  Result<std::shared_ptr<const rest::clientcmd::DirectClientConfig>> loadClientConfig() const;

  const Storage* storage_ = nullptr;
  mutable std::mutex lock_;
  mutable std::shared_ptr<const rest::clientcmd::DirectClientConfig> clientConfig_;
};

// The discovery cache directory of `host` under `parent`: the scheme dropped,
// characters other than letters, digits and _/.() mapped to "_", and a path
// segment that would be "." or ".." made "_".
std::string computeDiscoverCacheDir(const std::string& parent, const std::string& host);

// The certificate-authority data as the profile decodes it: standard base64
// (RFC 4648) with line breaks skipped; fails on any other character.
Result<std::string> DecodeBase64(const std::string& text);

}  // namespace cv::config
