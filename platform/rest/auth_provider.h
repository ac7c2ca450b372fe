#pragma once
// Named authentication-provider plug-ins. A provider wraps a client's transport
// (e.g. to add bearer tokens); it is used only for https servers.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/base/error.h"
#include "platform/http/http.h"
#include "platform/rest/config.h"

namespace cv::rest {

class AuthProvider {
 public:
  virtual ~AuthProvider() = default;
  virtual http::RoundTripperPtr WrapTransport(http::RoundTripperPtr rt) = 0;
  virtual Result<void> Login() = 0;
};

// Stores changed provider settings; the program's profile has none (nullptr).
class AuthProviderConfigPersister {
 public:
  virtual ~AuthProviderConfigPersister() = default;
  virtual Result<void> Persist(const std::map<std::string, std::string>& config) = 0;
};

using AuthProviderFactory = std::function<Result<std::shared_ptr<AuthProvider>>(
    const std::string& cluster_address, const std::map<std::string, std::string>& config,
    AuthProviderConfigPersister* persister)>;

// Fails with "auth Provider Plugin %q was registered twice".
Result<void> RegisterAuthProviderPlugin(const std::string& name, AuthProviderFactory factory);
// Fails with "no Auth Provider found for name %q", or with the factory's error.
Result<std::shared_ptr<AuthProvider>> GetAuthProvider(const std::string& cluster_address,
                                                      const AuthProviderConfig& config,
                                                      AuthProviderConfigPersister* persister);
// Tests only: forgets a registration.
void UnregisterAuthProviderPluginForTesting(const std::string& name);

}  // namespace cv::rest
