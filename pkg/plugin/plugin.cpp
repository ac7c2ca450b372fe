/*
 * Puts the token of a stored grant on outgoing API requests. GetAuthProvider gets the issuer,
 * loads the grant of its audience and builds a refresher and a token cache; the provider's
 * WrapTransport then lays two nested transports over the caller's one. The outer transport decides
 * whether a request needs a token and reacts to a 401, while the inner one fetches the token and
 * sets the header. They share one token source, so a token invalidated by the outer is no longer
 * the one the inner gets for the next request.
 */
#include "pkg/plugin/plugin.h"

#include <strings.h>

#include <utility>

#include "platform/base/log.h"

namespace cv::plugin {
namespace {

// The Authorization scheme of a token type, as OAuth 2.0 clients write it.
std::string AuthScheme(const std::string& type) {
  // Case is ignored, so "bearer" and "BEARER" both become "Bearer". An empty type counts as
  // bearer, and an unknown type is sent as it is written.
  if (type.empty() || strcasecmp(type.c_str(), "bearer") == 0) return "Bearer";
  if (strcasecmp(type.c_str(), "mac") == 0) return "MAC";
  if (strcasecmp(type.c_str(), "basic") == 0) return "Basic";
  return type;
}

// Sends a copy of each request with the source's token.
class oauth2Transport final : public http::RoundTripper {
 public:
  oauth2Transport(std::shared_ptr<auth::cache::CachingTokenSource> source, http::RoundTripperPtr base)
      : source_(std::move(source)), base_(std::move(base)) {}

  Result<http::Response> RoundTrip(http::Request req) override {
    // A failed token fetch returns here, before the base transport has seen the request.
    CV_ASSIGN_OR_RETURN(oauth2::Token token, source_->Token());
    req.header.Set("Authorization", AuthScheme(token.token_type) + " " + token.access_token);
    return base_->RoundTrip(std::move(req));
  }
  http::RoundTripperPtr Wrapped() const override { return base_; }

 private:
  std::shared_ptr<auth::cache::CachingTokenSource> source_;
  http::RoundTripperPtr base_;
};

// Chooses for each request between the bare base transport and the inner one that adds the token.
class transport final : public http::RoundTripper {
 public:
  // The arguments are copied, not moved, because each is used twice: for the member and for the
  // inner transport, which must work on the same source and base.
  transport(std::shared_ptr<auth::cache::CachingTokenSource> source, http::RoundTripperPtr base)
      : source_(source), base_(base), wrapped_(std::make_shared<oauth2Transport>(source, base)) {}

  Result<http::Response> RoundTrip(http::Request req) override {
    // A 401 on this path leaves the cached token alone, since the server refused the caller's own
    // credentials and not the token.
    if (!req.header.Get("Authorization").empty()) return base_->RoundTrip(std::move(req));
    CV_ASSIGN_OR_RETURN(http::Response resp, wrapped_->RoundTrip(std::move(req)));
    // The request is not sent again: the caller sees the 401, and a later request fetches a new
    // token. If the invalidation fails, its error takes the place of the response.
    if (resp.status == 401) {
      log::V(4, "The credentials that were supplied are invalid for the target audience");
      CV_RETURN_IF_ERROR(source_->InvalidateToken());
    }
    return resp;
  }
  // The transport that was wrapped.
  http::RoundTripperPtr Wrapped() const override { return base_; }

 private:
  std::shared_ptr<auth::cache::CachingTokenSource> source_;
  http::RoundTripperPtr base_;
  http::RoundTripperPtr wrapped_;
};

// Stands for the state without a stored grant. It hands back the very transport it was given, so
// no layer is added.
class anonymousProvider final : public rest::AuthProvider {
 public:
  http::RoundTripperPtr WrapTransport(http::RoundTripperPtr rt) override { return rt; }
  Result<void> Login() override { return {}; }
};

class defaultProvider final : public rest::AuthProvider {
 public:
  explicit defaultProvider(std::shared_ptr<auth::cache::CachingTokenSource> source)
      : source_(std::move(source)) {}
  // Every transport wrapped by this provider shares its one token source, so a 401 seen through
  // one of them also drops the token for the others.
  http::RoundTripperPtr WrapTransport(http::RoundTripperPtr rt) override {
    return NewTransport(source_, std::move(rt));
  }
  Result<void> Login() override { return {}; }

 private:
  std::shared_ptr<auth::cache::CachingTokenSource> source_;
};

}  // namespace

http::RoundTripperPtr NewTransport(std::shared_ptr<auth::cache::CachingTokenSource> source,
                                   http::RoundTripperPtr base) {
  return std::make_shared<transport>(std::move(source), std::move(base));
}

Result<std::shared_ptr<auth::AuthorizationGrantRefresher>> DefaultRefresher(
    const auth::Issuer& issuer, const auth::AuthorizationGrantType& type, Clock& clock) {
  if (type == auth::GrantTypeDeviceCode) {
    CV_ASSIGN_OR_RETURN(auto r, auth::NewDefaultDeviceAuthorizationGrantRefresher(issuer, clock));
    return std::shared_ptr<auth::AuthorizationGrantRefresher>(std::move(r));
  }
  if (type == auth::GrantTypeClientCredentials) {
    CV_ASSIGN_OR_RETURN(auto r, auth::NewDefaultClientCredentialsGrantRefresher(issuer, clock));
    return std::shared_ptr<auth::AuthorizationGrantRefresher>(std::move(r));
  }
  return Fail(auth::ErrAuthDataNotUsable);
}

DefaultFactory::DefaultFactory(Clock& clock, std::shared_ptr<auth::store::Store> store,
                               IssuerDataGetter issuerDataGetter)
    : DefaultFactory(clock, std::move(store), std::move(issuerDataGetter), DefaultRefresher) {}

// The clock is kept as a bare pointer and passed on to refreshers and token caches, so it must
// outlive the factory.
DefaultFactory::DefaultFactory(Clock& clock, std::shared_ptr<auth::store::Store> store,
                               IssuerDataGetter issuerDataGetter, RefresherMaker maker)
    : clock_(&clock),
      store_(std::move(store)),
      issuerDataGetter_(std::move(issuerDataGetter)),
      maker_(std::move(maker)) {}

Result<void> DefaultFactory::Register() {
  // The registered callback holds a shared pointer, which keeps the factory alive as long as the
  // callback exists. This needs a factory that a shared_ptr already owns; for one on the stack
  // lock() gives null and Register fails.
  std::shared_ptr<DefaultFactory> self = weak_from_this().lock();
  if (!self) return Fail("the authentication plug-in factory is not shared");
  return rest::RegisterAuthProviderPlugin(
      std::string(PluginName),
      [self](const std::string& address, const std::map<std::string, std::string>& config,
             rest::AuthProviderConfigPersister* persister) {
        return self->GetAuthProvider(address, config, persister);
      });
}

Result<std::shared_ptr<rest::AuthProvider>> DefaultFactory::GetAuthProvider(
    const std::string&, const std::map<std::string, std::string>&, rest::AuthProviderConfigPersister*) {
  // The issuer is asked for on each call, so a change in what the getter returns takes effect with
  // the next provider.
  CV_ASSIGN_OR_RETURN(auth::Issuer issuer, issuerDataGetter_());
  auto grant = store_->LoadGrant(issuer.audience);
  if (!grant) {
    // Only a missing grant means anonymous access. Other load errors are reported, so a store that
    // cannot be read is not taken for a user who is not logged in.
    if (grant.error().Is(auth::ErrAuthDataNotAvailable)) {
      return std::shared_ptr<rest::AuthProvider>(std::make_shared<anonymousProvider>());
    }
    return Fail(grant.error());
  }
  CV_ASSIGN_OR_RETURN(auto refresher, getRefresher(issuer, grant->type));
  auto cache =
      auth::cache::NewDefaultTokenCache(*clock_, store_, issuer.audience, std::move(refresher));
  return std::shared_ptr<rest::AuthProvider>(std::make_shared<defaultProvider>(std::move(cache)));
}

Result<std::shared_ptr<auth::AuthorizationGrantRefresher>> DefaultFactory::getRefresher(
    const auth::Issuer& issuer, const auth::AuthorizationGrantType& type) {
  // The type is checked before maker_ runs, so an injected maker is not called for other types.
  // DefaultRefresher repeats the check because it can also be called directly.
  if (type != auth::GrantTypeDeviceCode && type != auth::GrantTypeClientCredentials) {
    return Fail(auth::ErrAuthDataNotUsable);
  }
  return maker_(issuer, type, *clock_);
}

}  // namespace cv::plugin
