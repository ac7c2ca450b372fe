/*
 * Turns the configuration file into one in-memory client configuration for the API server, and
 * derives REST configurations, discovery clients and REST mappers from it. Complete has to run
 * first, since it supplies the store and the cache paths. ClientConfig, RawConfig and Namespace go
 * through loadClientConfig, which builds the profile on first use and then shares it;
 * ToDiscoveryClient starts from ClientConfig, and ToRESTMapper from ToDiscoveryClient.
 * NamespaceOverride is read during that one build, so a later change to it has no effect.
 */
#include "pkg/config/server_options.h"

#include <fmt/format.h>

#include "pkg/config/storage.h"
#include "platform/base/base64.h"
#include "platform/base/path.h"
#include "platform/cli/command.h"
#include "platform/rest/discovery_cache.h"

namespace cv::config {

namespace api = rest::clientcmd::api;

void ServerOptions::AddFlags(cli::Command& cmd) {
  cmd.PersistentFlags().StringVarP(&NamespaceOverride, "namespace", "n", "",
                                   "If present, the namespace scope for this CLI request");
}

void ServerOptions::Complete(const Storage& storage) {
  // Only the address is kept, so the store must outlive this object. Options passes itself here.
  storage_ = &storage;
  std::string dir = storage.GetConfigDirectory();
  HTTPCacheDir = path::Join(dir, "cache", "http");
  DiscoveryCacheDir = path::Join(dir, "cache", "discovery");
  CacheTTL = std::chrono::minutes(10);
}

Result<std::string> DecodeBase64(const std::string& text) { return Base64Decode(text); }

Result<std::shared_ptr<const rest::clientcmd::DirectClientConfig>> ServerOptions::loadClientConfig() const {
  std::lock_guard l(lock_);
  // The lock is held through the file read, so concurrent first calls produce one build. Only a
  // success is stored; after a failure the pointer stays empty and the next call reads the file
  // again.
  if (clientConfig_) return clientConfig_;
  if (storage_ == nullptr) return Fail("configuration error: the server options are not complete");
  CV_ASSIGN_OR_RETURN(CvConfig cfg, storage_->LoadConfig());
  std::string ca;
  if (!cfg.CertificateAuthorityData.empty()) {
    auto decoded = DecodeBase64(cfg.CertificateAuthorityData);
    if (!decoded) {
      return Fail(fmt::format("configuration error: Unable to decode the certificate authority data: {}",
                              decoded.error().message()));
    }
    ca = std::move(*decoded);
  }
  api::Config raw;
  // Cluster, user and context are all filed under "default"; the context and current_context refer
  // to them by that key, so the names have to change together.
  raw.clusters["default"] = api::Cluster{.server = cfg.Server,
                                         .certificate_authority_data = ca,
                                         .insecure_skip_tls_verify = cfg.InsecureSkipTLSVerify};
  raw.auth_infos["default"] = api::AuthInfo{.auth_provider = rest::AuthProviderConfig{"corvane", {}}};
  raw.contexts["default"] = api::Context{.cluster = "default", .auth_info = "default",
                                         .namespace_ = cfg.Context.Namespace};
  raw.current_context = "default";
  rest::clientcmd::ConfigOverrides overrides;
  // Written without a unit, "30" comes out as 30 seconds in the REST configuration.
  overrides.timeout = "30";
  if (!NamespaceOverride.empty()) overrides.namespace_ = NamespaceOverride;
  clientConfig_ = std::make_shared<const rest::clientcmd::DirectClientConfig>(std::move(raw), "default", overrides);
  return clientConfig_;
}

Result<rest::Config> ServerOptions::ClientConfig() const {
  CV_ASSIGN_OR_RETURN(auto cc, loadClientConfig());
  return cc->ClientConfig();
}

Result<api::Config> ServerOptions::RawConfig() const {
  auto cc = loadClientConfig();
  if (!cc) return Fail(cc.error());
  return (*cc)->RawConfig();
}

Result<std::pair<std::string, bool>> ServerOptions::Namespace() const {
  CV_ASSIGN_OR_RETURN(auto cc, loadClientConfig());
  return cc->Namespace();
}

Result<rest::DiscoveryPtr> ServerOptions::ToDiscoveryClient() const {
  CV_ASSIGN_OR_RETURN(rest::Config cfg, ClientConfig());
  // cfg is a copy, so this burst applies to the discovery client and not to what ClientConfig
  // returns elsewhere.
  cfg.burst = 100;
  std::string dir = computeDiscoverCacheDir(DiscoveryCacheDir, cfg.host);
  return rest::NewCachedDiscoveryClientForConfig(cfg, dir, HTTPCacheDir, CacheTTL);
}

Result<rest::RESTMapperPtr> ServerOptions::ToRESTMapper() const {
  CV_ASSIGN_OR_RETURN(rest::DiscoveryPtr discovery, ToDiscoveryClient());
  auto mapper = rest::NewDeferredDiscoveryRESTMapper(discovery);
  return rest::NewShortcutExpander(mapper, discovery);
}

std::string computeDiscoverCacheDir(const std::string& parent, const std::string& host) {
  std::string h = host;
  if (auto p = h.find("https://"); p != std::string::npos) h.erase(p, 8);
  if (auto p = h.find("http://"); p != std::string::npos) h.erase(p, 7);
  // One "_" per character (a multi-byte UTF-8 sequence is one character).
  std::string mapped;
  for (size_t i = 0; i < h.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(h[i]);
    // isalnum depends on the locale; the 0x80 bound keeps bytes of multi-byte characters out.
    if (std::isalnum(c) && c < 0x80) mapped += static_cast<char>(c);
    else if (c == '_' || c == '/' || c == '.' || c == '(' || c == ')') mapped += static_cast<char>(c);
    else if ((c & 0xC0) == 0x80) continue;  // continuation byte of the character before
    else mapped += '_';
  }
  // No segment may lead out of the parent.
  std::string safe;
  size_t start = 0;
  while (start <= mapped.size()) {
    size_t slash = mapped.find('/', start);
    std::string seg = mapped.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Dots and slashes survive the mapping, so "../../etc" arrives here intact and becomes
    // "_/_/etc". Only whole segments count: "a..b" stays as it is.
    if (seg == "." || seg == "..") seg = "_";
    safe += seg;
    if (slash == std::string::npos) break;
    safe += '/';
    start = slash + 1;
  }
  return path::Join(parent, safe);
}

}  // namespace cv::config
