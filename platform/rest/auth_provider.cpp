/*
 * Keeps a process-wide, mutex-guarded table of provider factories by name, and builds a provider
 * by looking up the configured name and calling its factory. A name has to be registered before it
 * is asked for.
 */
#include "platform/rest/auth_provider.h"

#include <fmt/format.h>

#include <mutex>

namespace cv::rest {

namespace {

struct Registry {
  std::mutex mu;
  std::map<std::string, AuthProviderFactory> plugins;
};

// Built on first use, so a registration made during another file's static initialisation finds it
// ready.
Registry& Plugins() {
  static Registry r;
  return r;
}

}  // namespace

Result<void> RegisterAuthProviderPlugin(const std::string& name, AuthProviderFactory factory) {
  auto& r = Plugins();
  std::lock_guard l(r.mu);
  if (r.plugins.contains(name)) return Fail(fmt::format("auth Provider Plugin \"{}\" was registered twice", name));
  r.plugins.emplace(name, std::move(factory));
  return {};
}

Result<std::shared_ptr<AuthProvider>> GetAuthProvider(const std::string& cluster_address,
                                                      const AuthProviderConfig& config,
                                                      AuthProviderConfigPersister* persister) {
  AuthProviderFactory factory;
  {
    auto& r = Plugins();
    std::lock_guard l(r.mu);
    auto it = r.plugins.find(config.name);
    if (it == r.plugins.end()) return Fail(fmt::format("no Auth Provider found for name \"{}\"", config.name));
    // Copied out, so the call below stays valid even if the entry is erased once the lock is
    // released.
    factory = it->second;
  }
  // Called without the lock: a factory may take a while (issuer discovery).
  return factory(cluster_address, config.config, persister);
}

void UnregisterAuthProviderPluginForTesting(const std::string& name) {
  auto& r = Plugins();
  std::lock_guard l(r.mu);
  r.plugins.erase(name);
}

}  // namespace cv::rest
