#pragma once
// The authentication plug-in "corvane" of the REST client: every request to
// the API server gets a bearer token from a token cache over the grant store.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/auth/cache/cache.h"
#include "pkg/auth/flows.h"
#include "pkg/auth/retriever.h"
#include "pkg/auth/store/store.h"
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/http/http.h"
#include "platform/rest/auth_provider.h"

namespace cv::plugin {

inline constexpr std::string_view PluginName = "corvane";

// The issuer, client id and audience the plug-in works for.
using IssuerDataGetter = std::function<Result<auth::Issuer>()>;

// Makes the refresher of a grant type (discovering the issuer's endpoints).
using RefresherMaker = std::function<Result<std::shared_ptr<auth::AuthorizationGrantRefresher>>(
    const auth::Issuer& issuer, const auth::AuthorizationGrantType& type, Clock& clock)>;

class Factory {
 public:
  virtual ~Factory() = default;
  // Registers the plug-in with the REST client under PluginName.
  virtual Result<void> Register() = 0;
};

class DefaultFactory final : public Factory, public std::enable_shared_from_this<DefaultFactory> {
 public:
  DefaultFactory(Clock& clock, std::shared_ptr<auth::store::Store> store,
                 IssuerDataGetter issuerDataGetter);
  // Tests: refreshers from `maker` in place of the issuer's.
  DefaultFactory(Clock& clock, std::shared_ptr<auth::store::Store> store,
                 IssuerDataGetter issuerDataGetter, RefresherMaker maker);

  Result<void> Register() override;

  // The REST client's factory operation; all three arguments are ignored.
  // Without a stored grant: a provider that adds no credentials.
  Result<std::shared_ptr<rest::AuthProvider>> GetAuthProvider(
      const std::string& cluster_address, const std::map<std::string, std::string>& config,
      rest::AuthProviderConfigPersister* persister);

  // device_code and client_credentials; other types: ErrAuthDataNotUsable.
  Result<std::shared_ptr<auth::AuthorizationGrantRefresher>> getRefresher(
      const auth::Issuer& issuer, const auth::AuthorizationGrantType& type);

 private:
  Clock* clock_;
  std::shared_ptr<auth::store::Store> store_;
  IssuerDataGetter issuerDataGetter_;
  RefresherMaker maker_;
};

// The refreshers of the issuer (NewDefault...GrantRefresher).
Result<std::shared_ptr<auth::AuthorizationGrantRefresher>> DefaultRefresher(
    const auth::Issuer& issuer, const auth::AuthorizationGrantType& type, Clock& clock);

// The plug-in's transport over `base`: requests that carry an Authorization
// header pass untouched; others get "Bearer <token>" from `source`, and a 401
// answer invalidates the token (the answer is returned unchanged).
http::RoundTripperPtr NewTransport(std::shared_ptr<auth::cache::CachingTokenSource> source,
                                   http::RoundTripperPtr base);

}  // namespace cv::plugin
