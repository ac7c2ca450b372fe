#pragma once
// Issuer discovery and the token retriever: every exchange with the OAuth 2.0
// issuer's token endpoint.

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/oauth2/client.h"
#include "platform/oauth2/token.h"

namespace cv::auth {

struct Issuer {
  std::string issuer_endpoint;
  std::string client_id;
  std::string audience;
};

struct OIDCWellKnownEndpoints {
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string device_authorization_endpoint;
};

// The transport through which requests to the issuer go.
using HTTPAuthTransport = cv::oauth2::Transport;

// Fetches and decodes <issuer>/.well-known/openid-configuration (through the
// process's shared issuer transport), following redirects within the issuer's
// origin only (oauth2::GetWithinOrigin). An answer that is not a success is
// refused ("... from url <url>: the issuer answered 404 Not Found"), and so is
// the document of an https issuer that names a plain http token or device
// endpoint.
Result<OIDCWellKnownEndpoints> GetOIDCWellKnownEndpointsFromIssuerURL(std::string_view issuer_url);
// The same through `transport`.
Result<OIDCWellKnownEndpoints> GetOIDCWellKnownEndpointsFromIssuerURL(std::string_view issuer_url,
                                                                      HTTPAuthTransport& transport);
// The endpoints of an issuer, fetched through the shared issuer transport once
// per process and issuer URL; a failure is not kept, the next call asks again.
Result<OIDCWellKnownEndpoints> DiscoverIssuer(std::string_view issuer_url);
// DiscoverIssuer when `transport` is the shared one; else a fetch through it.
Result<OIDCWellKnownEndpoints> DiscoverIssuer(std::string_view issuer_url,
                                              const std::shared_ptr<HTTPAuthTransport>& transport);

// The endpoints a flow posts its forms to.
enum class FlowEndpoints { kToken, kDeviceAndToken };
// DiscoverIssuer, and a refusal of a document that names no endpoint the
// flow needs, before any form is sent: "could not use well known endpoints
// from url <url>: the document names no token_endpoint".
Result<OIDCWellKnownEndpoints> DiscoverEndpointsFor(std::string_view issuer_url, FlowEndpoints needs,
                                                    const std::shared_ptr<HTTPAuthTransport>& transport);

struct DeviceCodeExchangeRequest {
  std::string client_id;
  std::string device_code;
  std::chrono::nanoseconds poll_interval{0};
};
struct RefreshTokenExchangeRequest {
  std::string client_id;
  std::string refresh_token;
};
struct ClientCredentialsExchangeRequest {
  std::string client_id;
  std::string client_secret;
  std::string audience;
};
struct AuthorizationCodeExchangeRequest {
  std::string client_id;
  std::string code_verifier;
  std::string code;
  std::string redirect_uri;
};

struct TokenResult {
  std::string access_token;
  std::string id_token;
  std::string refresh_token;
  int64_t expires_in = 0;
};

// An OAuth 2.0 error answer of the issuer. Text: the code alone, or
// "<description> (<code>)".
class TokenError : public ErrorDetail {
 public:
  TokenError(std::string code, std::string description)
      : error_code(std::move(code)), error_description(std::move(description)) {}
  std::string error_code;
  std::string error_description;
  std::string Text() const;
  // An Error carrying this detail.
  static Error Make(std::string code, std::string description);
};

class DeviceTokenExchanger {
 public:
  virtual ~DeviceTokenExchanger() = default;
  // Polls until the grant is decided; a stop request ends it with "cancelled".
  virtual Result<TokenResult> ExchangeDeviceCode(std::stop_token stop,
                                                 const DeviceCodeExchangeRequest& req) = 0;
  virtual Result<TokenResult> ExchangeRefreshToken(const RefreshTokenExchangeRequest& req) = 0;
};

class ClientCredentialsExchanger {
 public:
  virtual ~ClientCredentialsExchanger() = default;
  virtual Result<TokenResult> ExchangeClientCredentials(
      const ClientCredentialsExchangeRequest& req) = 0;
};

class TokenRetriever final : public DeviceTokenExchanger, public ClientCredentialsExchanger {
 public:
  // A retriever over the shared issuer transport, waiting on the real clock.
  explicit TokenRetriever(OIDCWellKnownEndpoints endpoints);
  TokenRetriever(OIDCWellKnownEndpoints endpoints, std::shared_ptr<HTTPAuthTransport> transport,
                 Clock& clock);

  Result<TokenResult> ExchangeDeviceCode(std::stop_token stop,
                                         const DeviceCodeExchangeRequest& req) override;
  Result<TokenResult> ExchangeRefreshToken(const RefreshTokenExchangeRequest& req) override;
  Result<TokenResult> ExchangeClientCredentials(
      const ClientCredentialsExchangeRequest& req) override;
  Result<TokenResult> ExchangeCode(const AuthorizationCodeExchangeRequest& req);

 private:
  Result<TokenResult> Exchange(std::vector<std::pair<std::string, std::string>> form);

  OIDCWellKnownEndpoints endpoints_;
  std::shared_ptr<HTTPAuthTransport> transport_;
  Clock* clock_;
};

// Turns a token answer into the answer handler's result.
Result<TokenResult> HandleAuthTokensResponse(const oauth2::Response& resp);

// Access and refresh token from the result, type "bearer", expiry now+ExpiresIn.
oauth2::Token ConvertToOAuth2Token(const TokenResult& result, const Clock& clock);

}  // namespace cv::auth
