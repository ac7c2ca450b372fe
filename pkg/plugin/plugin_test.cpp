/*
 * Follows a request through the plug-in, from the stored grant to the header that reaches the base
 * transport, without network or disk. Fixture joins a map-backed store, a refresher that counts
 * its calls and a factory that hands out this refresher. Base sits at the bottom, records the
 * Authorization header of each request and answers with a chosen status. The tests change the
 * grants, the fail_save flag or the status between requests and then look at the recorded headers
 * and the store.
 */
#include "pkg/plugin/plugin.h"

#include <gtest/gtest.h>

#include <map>

namespace cv::plugin {
namespace {

using namespace std::chrono_literals;

// Keeps grants in a public map, so tests can plant them and see what the cache saved. An absent
// audience gives the error that GetAuthProvider turns into the anonymous provider.
class MemStore final : public auth::store::Store {
 public:
  Result<auth::AuthorizationGrant> LoadGrant(std::string_view a) override {
    auto it = grants.find(std::string(a));
    if (it == grants.end()) return Fail(auth::ErrAuthDataNotAvailable);
    return it->second;
  }
  Result<void> Logout() override { return {}; }
  Result<void> SaveGrant(std::string_view a, auth::AuthorizationGrant g) override {
    if (fail_save) return Fail("disk full");
    grants[std::string(a)] = std::move(g);
    return {};
  }
  Result<std::string> WhoAmI(std::string_view) override { return std::string("me"); }
  std::map<std::string, auth::AuthorizationGrant> grants;
  bool fail_save = false;
};

class FixedRefresher final : public auth::AuthorizationGrantRefresher {
 public:
  Result<auth::AuthorizationGrant> Refresh(const auth::AuthorizationGrant& g) override {
    ++calls;
    auto out = g;
    // The whole token is replaced, so token_type falls back to its default, which AuthScheme
    // writes as "Bearer".
    out.token = oauth2::Token{};
    out.token->access_token = "refreshed";
    return out;
  }
  int calls = 0;
};

auth::AuthorizationGrant Grant(std::string type, std::string access) {
  oauth2::Token t;
  t.access_token = std::move(access);
  t.token_type = "bearer";
  return {std::move(type), std::nullopt, t};
}

// A base transport that records what it was sent and answers `status`.
struct Base {
  int status = 200;
  std::vector<std::string> auth;
  // The function captures this, so a Base must stay where it was made and outlive the transports
  // built over rt.
  http::RoundTripperPtr rt = http::RoundTripperFunc([this](http::Request r) -> Result<http::Response> {
    auth.push_back(r.header.Has("Authorization") ? r.header.Get("Authorization") : "<none>");
    http::Response resp;
    resp.status = status;
    resp.body = "answer";
    return resp;
  });
};

// Members are initialised in the order they are declared, so clock and store must come before
// factory, which takes them. The maker captures this, so the fixture must not be copied or moved.
struct Fixture {
  FakeClock clock;
  std::shared_ptr<MemStore> store = std::make_shared<MemStore>();
  std::shared_ptr<FixedRefresher> refresher = std::make_shared<FixedRefresher>();
  // Counts the calls of the maker, which shows whether a refresher was asked for.
  int made = 0;
  std::shared_ptr<DefaultFactory> factory = std::make_shared<DefaultFactory>(
      clock, store, [] { return Result<auth::Issuer>(auth::Issuer{"https://issuer/", "cid", "aud"}); },
      [this](const auth::Issuer&, const auth::AuthorizationGrantType&, Clock&)
          -> Result<std::shared_ptr<auth::AuthorizationGrantRefresher>> {
        ++made;
        return std::shared_ptr<auth::AuthorizationGrantRefresher>(refresher);
      });
  Result<http::RoundTripperPtr> Wrap(http::RoundTripperPtr base) {
    CV_ASSIGN_OR_RETURN(auto p, factory->GetAuthProvider("https://api", {}, nullptr));
    return p->WrapTransport(std::move(base));
  }
};

http::Request Req(std::string auth = "") {
  http::Request r;
  r.url = "https://api/apis";
  if (!auth.empty()) r.header.Set("Authorization", auth);
  return r;
}

TEST(Plugin, NoStoredGrantSendsNoCredentials) {
  Fixture f;
  Base base;
  auto rt = f.Wrap(base.rt);
  ASSERT_TRUE(rt);
  EXPECT_EQ(*rt, base.rt);  // anonymous: the transport itself
  EXPECT_EQ(f.made, 0);
}

TEST(Plugin, BearerTokenAndOwnHeaders) {
  Fixture f;
  f.store->grants["aud"] = Grant("device_code", "t1");
  Base base;
  auto rt = f.Wrap(base.rt);
  ASSERT_TRUE(rt);
  EXPECT_EQ(f.made, 1);
  EXPECT_EQ((*rt)->Wrapped(), base.rt);
  ASSERT_TRUE((*rt)->RoundTrip(Req()));
  // A request with its own header passes untouched, also on 401.
  base.status = 401;
  auto own = (*rt)->RoundTrip(Req("Basic abc"));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 401);
  EXPECT_EQ(base.auth, (std::vector<std::string>{"Bearer t1", "Basic abc"}));
  // The stored token survives the 401 because that request carried its own header.
  EXPECT_EQ(f.store->grants["aud"].token->access_token, "t1");
}

// The first request sends t1 and gets a 401, which saves the grant with an empty access token. The
// second finds no usable token, refreshes once and sends the new one.
TEST(Plugin, UnauthorizedBlanksTheStoredTokenAndNextRequestRefreshes) {
  Fixture f;
  f.store->grants["aud"] = Grant("device_code", "t1");
  Base base;
  auto rt = f.Wrap(base.rt);
  ASSERT_TRUE(rt);
  base.status = 401;
  auto r = (*rt)->RoundTrip(Req());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(r->body, "answer");
  EXPECT_EQ(f.store->grants["aud"].token->access_token, "");
  base.status = 200;
  ASSERT_TRUE((*rt)->RoundTrip(Req()));
  EXPECT_EQ(base.auth.back(), "Bearer refreshed");
  EXPECT_EQ(f.refresher->calls, 1);

  // An invalidation that cannot be stored is the request's error.
  f.store->fail_save = true;
  // The refreshed token is still good, so the request is sent; the error comes afterwards, when
  // the 401 makes the cache save the blanked token.
  base.status = 401;
  auto failed = (*rt)->RoundTrip(Req());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "SaveGrant: disk full");
}

TEST(Plugin, ProviderFailures) {
  Fixture f;
  // getRefresher does not accept this grant type, so the failure comes from making the provider
  // and not from a request.
  f.store->grants["aud"] = Grant("password", "t1");
  auto r = f.factory->GetAuthProvider("https://api", {}, nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(auth::ErrAuthDataNotUsable));

  // A token that cannot be had ends the request before it is sent.
  f.store->grants["aud"] = Grant("device_code", "");
  Base base;
  auto rt = f.Wrap(base.rt);
  ASSERT_TRUE(rt);
  // Set after wrapping, so the provider is made normally. The empty access token then forces a
  // refresh on the first request, and saving its result fails.
  f.store->fail_save = true;
  auto failed = (*rt)->RoundTrip(Req());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "SaveGrant: disk full");
}

TEST(Plugin, RegistersOncePerName) {
  Fixture f;
  ASSERT_TRUE(f.factory->Register());
  auto twice = f.factory->Register();
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "auth Provider Plugin \"corvane\" was registered twice");
  // Without this the name would stay taken, and the registered callback would keep a factory whose
  // clock is destroyed with the fixture.
  rest::UnregisterAuthProviderPluginForTesting(std::string(PluginName));
}

}  // namespace
}  // namespace cv::plugin
