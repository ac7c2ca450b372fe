/*
 * Obtains and renews authorization grants from an OAuth2 issuer in two ways: with a device code
 * that the user confirms, or with a service account's key file. A flow's Authorize takes its input
 * from a provider, trades it for tokens through an exchanger and returns a grant; the matching
 * refresher later makes a new grant from an old one. The client credentials flow runs its
 * refresher for the first token too, so login and renewal share one exchange. The New functions
 * discover the issuer's endpoints first and build the objects only when that succeeds.
 */
#include "pkg/auth/flows.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pkg/auth/json_fields.h"
#include "platform/base/file.h"
#include "platform/json/reader.h"

namespace cv::auth {

// ---- device authorization request ----

LocalDeviceCodeProvider::LocalDeviceCodeProvider(Issuer issuer, OIDCWellKnownEndpoints endpoints,
                                                 std::shared_ptr<HTTPAuthTransport> transport)
    : issuer_(std::move(issuer)), endpoints_(std::move(endpoints)), transport_(std::move(transport)) {}

// The extra scopes follow the two fixed ones, each after a space: with offline_access as the only
// extra, the form carries "openid email offline_access".
Result<DeviceCodeResult> LocalDeviceCodeProvider::GetCode(
    const std::vector<std::string>& additional_scopes) {
  std::string scope = "openid email";
  for (const auto& s : additional_scopes) scope += " " + s;
  oauth2::Request req = oauth2::FormPost(endpoints_.device_authorization_endpoint,
                                         {{"audience", issuer_.audience},
                                          {"client_id", issuer_.client_id},
                                          {"scope", scope}});
  CV_ASSIGN_OR_RETURN(oauth2::Response resp, transport_->Do(req));
  // Decided on the status alone, before the body is decoded: after a 403 the caller sees that
  // number, not the issuer's error text.
  if (resp.status < 200 || resp.status > 299) {
    return Fail(fmt::format("a non-success status code was received: {}", resp.status));
  }
  DeviceCodeResult r;
  // The two numeric fields have no string target, so a null fills that place and the integer
  // target comes third.
  CV_RETURN_IF_ERROR(DecodeAnswer(resp.body, "auth.DeviceCodeResult",
                                  {{"device_code", &r.device_code},
                                   {"user_code", &r.user_code},
                                   {"verification_uri", &r.verification_uri},
                                   {"verification_uri_complete", &r.verification_uri_complete},
                                   {"expires_in", nullptr, &r.expires_in},
                                   {"interval", nullptr, &r.interval}}));
  return r;
}

// ---- key file ----

Result<KeyFile> KeyFileProvider::GetClientCredentials() {
  // A byte past the JSON bound is the most read: a longer file is refused
  // by its size, as the JSON reader would refuse it.
  const json::ParseLimits limits = StoredLimits();
  file::ReadFailure failure;
  auto text = file::ReadAnyFile(key_file_, limits.max_bytes, &failure);
  if (failure.err == EFBIG) {
    struct stat st {};
    // Starts one past the limit, so there is a size to refuse even when stat fails or the path is
    // no regular file, such as a pipe. The maximum below keeps it there if the file has shrunk
    // since the read: with a limit of 1000 and 10 bytes left, size stays 1001. Taking error()
    // relies on CheckSize refusing the size.
    size_t size = limits.max_bytes + 1;
    if (stat(key_file_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      size = std::max(size, static_cast<size_t>(st.st_size));
    }
    return Fail(json::CheckSize(size, limits).error());
  }
  if (!text) return Fail(fmt::format("{} {}: {}", failure.op, key_file_, std::strerror(failure.err)));
  CV_ASSIGN_OR_RETURN(KeyFile k, UnmarshalKeyFile(*text));
  // The file parsed as a key file, but the client credentials flow works with service account keys
  // only, so another type is refused before anything is sent to the issuer.
  if (k.type != KeyFileTypeServiceAccount) {
    return Fail(fmt::format("open {}: unsupported format", key_file_));
  }
  return k;
}

// ---- flows ----

DeviceCodeFlow::DeviceCodeFlow(Issuer issuer, DeviceCodeFlowOptions options,
                               std::shared_ptr<DeviceCodeProvider> code_provider,
                               std::shared_ptr<DeviceTokenExchanger> exchanger,
                               DeviceCodeCallback callback, Clock& clock)
    : issuer_(std::move(issuer)),
      options_(std::move(options)),
      code_provider_(std::move(code_provider)),
      exchanger_(std::move(exchanger)),
      callback_(std::move(callback)),
      clock_(&clock) {}

// The order matters: the callback needs the code, and it has to return before the exchange starts,
// since the user can confirm the login only after being shown the code.
Result<AuthorizationGrant> DeviceCodeFlow::Authorize() {
  std::vector<std::string> scopes = options_.additional_scopes;
  // offline_access is the OpenID Connect scope that asks for a refresh token. A grant that comes
  // back without one can't be renewed by DeviceAuthorizationGrantRefresher and needs a new login
  // once its access token expires.
  if (options_.allow_refresh) scopes.emplace_back("offline_access");
  CV_ASSIGN_OR_RETURN(DeviceCodeResult code, code_provider_->GetCode(scopes));
  // Calling an empty std::function would throw, hence the test; with no callback the code goes
  // straight to the exchange.
  if (callback_) CV_RETURN_IF_ERROR(callback_(code));
  DeviceCodeExchangeRequest req;
  req.client_id = issuer_.client_id;
  req.device_code = code.device_code;
  // Zero, the field's initial value, and negative intervals become 5 seconds, the device flow
  // standard's default; an interval of 10 stays 10.
  req.poll_interval = std::chrono::seconds(code.interval > 0 ? code.interval : 5);
  // A default-constructed stop_token never reports a stop request, so the caller of Authorize has
  // no way to cancel the exchange through it.
  auto result = exchanger_->ExchangeDeviceCode(std::stop_token(), req);
  if (!result) return Fail("could not exchange code", result.error());
  AuthorizationGrant g;
  g.type = GrantTypeDeviceCode;
  g.token = ConvertToOAuth2Token(*result, *clock_);
  return g;
}

// The clock is kept by address, as in the other classes here that take one, so it must outlive the
// object.
ClientCredentialsFlow::ClientCredentialsFlow(Issuer issuer,
                                             std::shared_ptr<ClientCredentialsProvider> provider,
                                             std::shared_ptr<ClientCredentialsExchanger> exchanger,
                                             Clock& clock)
    : issuer_(std::move(issuer)),
      provider_(std::move(provider)),
      exchanger_(std::move(exchanger)),
      clock_(&clock) {}

Result<AuthorizationGrant> ClientCredentialsFlow::Authorize() {
  auto keys = provider_->GetClientCredentials();
  if (!keys) return Fail("could not get client credentials", keys.error());
  AuthorizationGrant g;
  g.type = GrantTypeClientCredentials;
  g.client_credentials = std::move(*keys);
  // The grant holds keys but no token yet, which is enough: this refresher reads the type and
  // client_credentials and never looks at the token. It is needed for this one call only, so it
  // lives on the stack.
  ClientCredentialsGrantRefresher refresher(issuer_, exchanger_, *clock_);
  auto refreshed = refresher.Refresh(g);
  if (!refreshed) return Fail("authentication failed using client credentials", refreshed.error());
  return refreshed;
}

// ---- refreshers ----

DeviceAuthorizationGrantRefresher::DeviceAuthorizationGrantRefresher(
    Issuer issuer, std::shared_ptr<DeviceTokenExchanger> exchanger, Clock& clock)
    : issuer_(std::move(issuer)), exchanger_(std::move(exchanger)), clock_(&clock) {}

Result<AuthorizationGrant> DeviceAuthorizationGrantRefresher::Refresh(
    const AuthorizationGrant& grant) {
  if (grant.type != GrantTypeDeviceCode) return Fail("unsupported grant type");
  // The optional is tested first because the second test dereferences it. Without a refresh token
  // the call ends here and the issuer is not contacted.
  if (!grant.token || grant.token->refresh_token.empty()) {
    return Fail("the authorization grant has expired (no refresh token); please re-login");
  }
  RefreshTokenExchangeRequest req{issuer_.client_id, grant.token->refresh_token};
  auto result = exchanger_->ExchangeRefreshToken(req);
  if (!result) return Fail("could not exchange refresh token", result.error());
  // An issuer that doesn't rotate refresh tokens may leave the field out of its answer. Keeping
  // the old one makes the next refresh possible: with r1 in the grant, an empty answer leaves r1,
  // while an answer of r2 replaces it.
  if (result->refresh_token.empty()) result->refresh_token = grant.token->refresh_token;
  AuthorizationGrant g;
  g.type = GrantTypeDeviceCode;
  g.token = ConvertToOAuth2Token(*result, *clock_);
  return g;
}

ClientCredentialsGrantRefresher::ClientCredentialsGrantRefresher(
    Issuer issuer, std::shared_ptr<ClientCredentialsExchanger> exchanger, Clock& clock)
    : issuer_(std::move(issuer)), exchanger_(std::move(exchanger)), clock_(&clock) {}

// Works from the keys alone, so a grant whose token is missing or long expired can still be
// renewed without the user.
Result<AuthorizationGrant> ClientCredentialsGrantRefresher::Refresh(
    const AuthorizationGrant& grant) {
  if (grant.type != GrantTypeClientCredentials) return Fail("unsupported grant type");
  if (!grant.client_credentials) return Fail(ErrAuthDataNotUsable);
  ClientCredentialsExchangeRequest req{grant.client_credentials->client_id,
                                       grant.client_credentials->client_secret, issuer_.audience};
  auto result = exchanger_->ExchangeClientCredentials(req);
  if (!result) return Fail("could not exchange client credentials", result.error());
  AuthorizationGrant g;
  g.type = GrantTypeClientCredentials;
  // The keys have to move on into the new grant: if it were stored without them, the next Refresh
  // would fail with ErrAuthDataNotUsable.
  g.client_credentials = grant.client_credentials;
  g.token = ConvertToOAuth2Token(*result, *clock_);
  return g;
}

// ---- constructors ----

Result<std::unique_ptr<DeviceCodeFlow>> NewDefaultDeviceCodeFlow(const Issuer& issuer,
                                                                 DeviceCodeFlowOptions options,
                                                                 DeviceCodeCallback callback) {
  // Differs from NewDeviceCodeFlow only in fixing the shared transport and the system clock; a
  // caller with its own calls that function directly.
  return NewDeviceCodeFlow(issuer, std::move(options), std::move(callback), oauth2::SharedTransport(),
                           SystemClock());
}

Result<std::unique_ptr<ClientCredentialsFlow>> NewDefaultClientCredentialsFlow(
    const Issuer& issuer, std::string key_file) {
  return NewClientCredentialsFlow(issuer, std::move(key_file), oauth2::SharedTransport(), SystemClock());
}

Result<std::unique_ptr<DeviceCodeFlow>> NewDeviceCodeFlow(const Issuer& issuer, DeviceCodeFlowOptions options,
                                                          DeviceCodeCallback callback,
                                                          std::shared_ptr<HTTPAuthTransport> transport, Clock& clock) {
  CV_ASSIGN_OR_RETURN(OIDCWellKnownEndpoints ep,
                      DiscoverEndpointsFor(issuer.issuer_endpoint, FlowEndpoints::kDeviceAndToken, transport));
  // ep and transport are needed again for the exchanger on the next line, so neither is moved
  // here.
  auto provider = std::make_shared<LocalDeviceCodeProvider>(issuer, ep, transport);
  auto exchanger = std::make_shared<TokenRetriever>(ep, transport, clock);
  return std::make_unique<DeviceCodeFlow>(issuer, std::move(options), std::move(provider), std::move(exchanger),
                                          std::move(callback), clock);
}

Result<std::unique_ptr<ClientCredentialsFlow>> NewClientCredentialsFlow(const Issuer& issuer, std::string key_file,
                                                                        std::shared_ptr<HTTPAuthTransport> transport,
                                                                        Clock& clock) {
  CV_ASSIGN_OR_RETURN(OIDCWellKnownEndpoints ep,
                      DiscoverEndpointsFor(issuer.issuer_endpoint, FlowEndpoints::kToken, transport));
  // The key file isn't opened yet, as KeyFileProvider only keeps the path. A missing or malformed
  // file therefore shows up in Authorize, after discovery has already succeeded.
  return std::make_unique<ClientCredentialsFlow>(issuer, std::make_shared<KeyFileProvider>(std::move(key_file)),
                                                 std::make_shared<TokenRetriever>(ep, std::move(transport), clock),
                                                 clock);
}

Result<std::unique_ptr<DeviceAuthorizationGrantRefresher>>
NewDefaultDeviceAuthorizationGrantRefresher(const Issuer& issuer, Clock& clock) {
  // Renewing a device login posts only to the token endpoint, so a discovery document without a
  // device authorization endpoint is good enough here, unlike in NewDeviceCodeFlow.
  CV_ASSIGN_OR_RETURN(OIDCWellKnownEndpoints ep, DiscoverEndpointsFor(issuer.issuer_endpoint, FlowEndpoints::kToken,
                                                                      oauth2::SharedTransport()));
  // The retriever is built from the endpoints alone; the caller's clock goes to the refresher,
  // which uses it when converting the answer.
  return std::make_unique<DeviceAuthorizationGrantRefresher>(
      issuer, std::make_shared<TokenRetriever>(ep), clock);
}

// Takes no key file: the keys come with the grant passed to Refresh, so one refresher can serve
// several service accounts of the same issuer and audience.
Result<std::unique_ptr<ClientCredentialsGrantRefresher>> NewDefaultClientCredentialsGrantRefresher(
    const Issuer& issuer, Clock& clock) {
  CV_ASSIGN_OR_RETURN(OIDCWellKnownEndpoints ep, DiscoverEndpointsFor(issuer.issuer_endpoint, FlowEndpoints::kToken,
                                                                      oauth2::SharedTransport()));
  return std::make_unique<ClientCredentialsGrantRefresher>(
      issuer, std::make_shared<TokenRetriever>(ep), clock);
}

}  // namespace cv::auth
