#pragma once
// Authorization flows, grant refreshers and credential providers.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pkg/auth/grant.h"
#include "pkg/auth/retriever.h"
#include "platform/base/clock.h"

namespace cv::auth {

struct DeviceCodeResult {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::string verification_uri_complete;
  int64_t expires_in = 0;
  int64_t interval = 0;
};

struct DeviceCodeFlowOptions {
  std::vector<std::string> additional_scopes;
  bool allow_refresh = false;
};

// Receives the device code before polling starts; an error stops the flow.
using DeviceCodeCallback = std::function<Result<void>(const DeviceCodeResult&)>;

class Flow {
 public:
  virtual ~Flow() = default;
  virtual Result<AuthorizationGrant> Authorize() = 0;
};

class AuthorizationGrantRefresher {
 public:
  virtual ~AuthorizationGrantRefresher() = default;
  // A new grant; the given one is not changed.
  virtual Result<AuthorizationGrant> Refresh(const AuthorizationGrant& grant) = 0;
};

class DeviceCodeProvider {
 public:
  virtual ~DeviceCodeProvider() = default;
  virtual Result<DeviceCodeResult> GetCode(const std::vector<std::string>& additional_scopes) = 0;
};

class ClientCredentialsProvider {
 public:
  virtual ~ClientCredentialsProvider() = default;
  virtual Result<KeyFile> GetClientCredentials() = 0;
};

// The device authorization request at the issuer.
class LocalDeviceCodeProvider final : public DeviceCodeProvider {
 public:
  LocalDeviceCodeProvider(Issuer issuer, OIDCWellKnownEndpoints endpoints,
                          std::shared_ptr<HTTPAuthTransport> transport);
  Result<DeviceCodeResult> GetCode(const std::vector<std::string>& additional_scopes) override;

 private:
  Issuer issuer_;
  OIDCWellKnownEndpoints endpoints_;
  std::shared_ptr<HTTPAuthTransport> transport_;
};

// Reads a service account key file.
class KeyFileProvider final : public ClientCredentialsProvider {
 public:
  explicit KeyFileProvider(std::string key_file) : key_file_(std::move(key_file)) {}
  Result<KeyFile> GetClientCredentials() override;

 private:
  std::string key_file_;
};

class DeviceCodeFlow final : public Flow {
 public:
  DeviceCodeFlow(Issuer issuer, DeviceCodeFlowOptions options,
                 std::shared_ptr<DeviceCodeProvider> code_provider,
                 std::shared_ptr<DeviceTokenExchanger> exchanger, DeviceCodeCallback callback,
                 Clock& clock);
  Result<AuthorizationGrant> Authorize() override;

 private:
  Issuer issuer_;
  DeviceCodeFlowOptions options_;
  std::shared_ptr<DeviceCodeProvider> code_provider_;
  std::shared_ptr<DeviceTokenExchanger> exchanger_;
  DeviceCodeCallback callback_;
  Clock* clock_;
};

class ClientCredentialsFlow final : public Flow {
 public:
  ClientCredentialsFlow(Issuer issuer, std::shared_ptr<ClientCredentialsProvider> provider,
                        std::shared_ptr<ClientCredentialsExchanger> exchanger, Clock& clock);
  Result<AuthorizationGrant> Authorize() override;

 private:
  Issuer issuer_;
  std::shared_ptr<ClientCredentialsProvider> provider_;
  std::shared_ptr<ClientCredentialsExchanger> exchanger_;
  Clock* clock_;
};

class DeviceAuthorizationGrantRefresher final : public AuthorizationGrantRefresher {
 public:
  DeviceAuthorizationGrantRefresher(Issuer issuer, std::shared_ptr<DeviceTokenExchanger> exchanger,
                                    Clock& clock);
  Result<AuthorizationGrant> Refresh(const AuthorizationGrant& grant) override;

 private:
  Issuer issuer_;
  std::shared_ptr<DeviceTokenExchanger> exchanger_;
  Clock* clock_;
};

class ClientCredentialsGrantRefresher final : public AuthorizationGrantRefresher {
 public:
  ClientCredentialsGrantRefresher(Issuer issuer,
                                  std::shared_ptr<ClientCredentialsExchanger> exchanger,
                                  Clock& clock);
  // A grant without client credentials gives ErrAuthDataNotUsable.
  Result<AuthorizationGrant> Refresh(const AuthorizationGrant& grant) override;

 private:
  Issuer issuer_;
  std::shared_ptr<ClientCredentialsExchanger> exchanger_;
  Clock* clock_;
};

// Each constructor discovers the issuer's endpoints first (failure unchanged),
// through the shared issuer transport once per process and issuer
// (DiscoverIssuer), and refuses a document without the endpoints its flow
// posts to: the device flow's device authorization and token endpoints, the
// token endpoint for the others (DiscoverEndpointsFor).
Result<std::unique_ptr<DeviceCodeFlow>> NewDefaultDeviceCodeFlow(const Issuer& issuer,
                                                                 DeviceCodeFlowOptions options,
                                                                 DeviceCodeCallback callback);
Result<std::unique_ptr<ClientCredentialsFlow>> NewDefaultClientCredentialsFlow(
    const Issuer& issuer, std::string key_file);
// The flows over a given transport (every request to the issuer) and clock.
Result<std::unique_ptr<DeviceCodeFlow>> NewDeviceCodeFlow(const Issuer& issuer, DeviceCodeFlowOptions options,
                                                          DeviceCodeCallback callback,
                                                          std::shared_ptr<HTTPAuthTransport> transport, Clock& clock);
Result<std::unique_ptr<ClientCredentialsFlow>> NewClientCredentialsFlow(const Issuer& issuer, std::string key_file,
                                                                        std::shared_ptr<HTTPAuthTransport> transport,
                                                                        Clock& clock);
Result<std::unique_ptr<DeviceAuthorizationGrantRefresher>>
NewDefaultDeviceAuthorizationGrantRefresher(const Issuer& issuer, Clock& clock);
Result<std::unique_ptr<ClientCredentialsGrantRefresher>> NewDefaultClientCredentialsGrantRefresher(
    const Issuer& issuer, Clock& clock);

}  // namespace cv::auth
