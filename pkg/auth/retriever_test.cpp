#include "pkg/auth/retriever.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "pkg/auth/testing/issuer.h"

namespace cv::auth {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Answer;
using testing::ScriptedIssuer;

class RetrieverTest : public ::testing::Test {
 protected:
  FakeClock clock_;
  ScriptedIssuer issuer_{clock_};

  TokenRetriever Retriever() {
    OIDCWellKnownEndpoints ep;
    ep.token_endpoint = issuer_.URL("/token");
    return TokenRetriever(ep, oauth2::NewDefaultTransport(), clock_);
  }
};

TEST_F(RetrieverTest, DiscoveryJoinsTheWellKnownPath) {
  issuer_.Discovery();
  issuer_.Discovery("/tenant");
  struct Case {
    std::string issuer;
    std::string path;
  } cases[] = {
      {issuer_.URL(), "/.well-known/openid-configuration"},
      {issuer_.URL("/"), "/.well-known/openid-configuration"},
      {issuer_.URL("/tenant/"), "/tenant/.well-known/openid-configuration"},
      {issuer_.URL("/tenant"), "/tenant/.well-known/openid-configuration"},
      {issuer_.URL("/tenant/?x=1"), "/tenant/.well-known/openid-configuration"},
  };
  for (const auto& c : cases) {
    size_t before = issuer_.Requests().size();
    auto ep = GetOIDCWellKnownEndpointsFromIssuerURL(c.issuer);
    ASSERT_TRUE(ep) << c.issuer << ": " << ep.error().message();
    EXPECT_EQ(ep->token_endpoint, issuer_.URL("/token"));
    EXPECT_EQ(ep->device_authorization_endpoint, issuer_.URL("/device"));
    EXPECT_EQ(ep->authorization_endpoint, issuer_.URL("/authorize"));
    auto seen = issuer_.Requests();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().method, "GET");
    EXPECT_EQ(seen.back().path, c.path) << c.issuer;
  }
  EXPECT_EQ(issuer_.Requests().back().query, "x=1;");
}

TEST_F(RetrieverTest, DiscoveryFailures) {
  // Status is not examined: a 404 with {} gives empty endpoints...
  issuer_.Script("/empty/.well-known/openid-configuration", {Answer{404, "application/json", "{}"}});
  auto ep = GetOIDCWellKnownEndpointsFromIssuerURL(issuer_.URL("/empty"));
  ASSERT_TRUE(ep) << ep.error().message();
  EXPECT_EQ(ep->token_endpoint, "");
  // ...and the first exchange then fails building its request.
  TokenRetriever r(*ep, oauth2::NewDefaultTransport(), clock_);
  auto res = r.ExchangeRefreshToken({"c", "r"});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), R"(Post "": unsupported protocol scheme "")");

  issuer_.Script("/html/.well-known/openid-configuration",
                 {Answer{200, "text/html", "<html>hi</html>"}});
  auto html = GetOIDCWellKnownEndpointsFromIssuerURL(issuer_.URL("/html"));
  ASSERT_FALSE(html);
  EXPECT_THAT(html.error().message(),
              ::testing::StartsWith("could not decode json body when getting well known endpoints: "));

  issuer_.Script("/typed/.well-known/openid-configuration",
                 {Answer{200, "application/json", R"({"token_endpoint":5})"}});
  auto typed = GetOIDCWellKnownEndpointsFromIssuerURL(issuer_.URL("/typed"));
  ASSERT_FALSE(typed);
  EXPECT_THAT(typed.error().message(),
              ::testing::StartsWith("could not decode json body when getting well known endpoints: "));

  auto bad = GetOIDCWellKnownEndpointsFromIssuerURL("http://host:port/x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "could not parse issuer url to build well known endpoints: parse \"http://host:port/x\": "
            "invalid port \":port\" after host");
  auto ctl = GetOIDCWellKnownEndpointsFromIssuerURL("http://host/\n");
  ASSERT_FALSE(ctl);
  EXPECT_THAT(ctl.error().message(), HasSubstr("invalid control character in URL"));

  auto down = GetOIDCWellKnownEndpointsFromIssuerURL("http://127.0.0.1:1/");
  ASSERT_FALSE(down);
  EXPECT_THAT(down.error().message(),
              ::testing::StartsWith("could not get well known endpoints from url "
                                    "http://127.0.0.1:1/.well-known/openid-configuration: Get "));
}

TEST_F(RetrieverTest, RequestBodiesAndHeaders) {
  const std::string ok = R"({"access_token":"at","expires_in":60,"token_type":"Bearer"})";
  issuer_.Script("/token", {Answer{200, "application/json", ok}}, true);
  auto r = Retriever();
  ASSERT_TRUE(r.ExchangeClientCredentials({"id 1", "s/e+c", "https://aud/ x"}));
  ASSERT_TRUE(r.ExchangeRefreshToken({"cid", "rt&=x"}));
  ASSERT_TRUE(r.ExchangeDeviceCode(std::stop_token(), {"cid", "dc", 5s}));
  ASSERT_TRUE(r.ExchangeCode({"cid", "verifier", "code", "http://localhost/cb"}));
  auto seen = issuer_.Requests("/token");
  ASSERT_EQ(seen.size(), 4u);
  std::vector<std::string> bodies;
  for (const auto& s : seen) {
    bodies.push_back(s.body);
    EXPECT_EQ(s.method, "POST");
    std::vector<std::string> names;
    for (const auto& [k, v] : s.headers) names.push_back(k);
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("Host", "Content-Type", "Content-Length"));
    EXPECT_EQ(s.headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
    EXPECT_EQ(s.headers.find("Content-Length")->second, std::to_string(s.body.size()));
  }
  EXPECT_THAT(bodies,
              ElementsAre("audience=https%3A%2F%2Faud%2F+x&client_id=id+1&client_secret=s%2Fe%2Bc&"
                          "grant_type=client_credentials",
                          "client_id=cid&grant_type=refresh_token&refresh_token=rt%26%3Dx",
                          "client_id=cid&device_code=dc&grant_type=urn%3Aietf%3Aparams%3Aoauth%3A"
                          "grant-type%3Adevice_code",
                          "client_id=cid&code=code&code_verifier=verifier&grant_type=authorization_"
                          "code&redirect_uri=http%3A%2F%2Flocalhost%2Fcb"));
}

TEST_F(RetrieverTest, AnswerHandling) {
  struct Case {
    Answer answer;
    std::string error;       // "" for success
    std::string token_code;  // code of a TokenError
  } cases[] = {
      {{200, "application/json", R"({"access_token":"a","id_token":"i","refresh_token":"r","expires_in":30,"x":1})"}, "", ""},
      {{400, "application/json", R"({"error":"authorization_pending"})"}, "authorization_pending", "authorization_pending"},
      // Parameters after the media type still mark a JSON error answer.
      {{400, "application/json; charset=utf-8", R"({"error":"authorization_pending"})"}, "authorization_pending", "authorization_pending"},
      {{400, "Application/JSON", R"({"error":"access_denied","error_description":"User refused"})"}, "User refused (access_denied)", "access_denied"},
      {{503, "text/html", "<html>down</html>"}, "a non-success status code was received: 503", ""},
      {{500, "", "{\"error\":\"x\"}"}, "a non-success status code was received: 500", ""},
      {{400, "application/json", "not json"}, "*", ""},
      {{200, "application/json", "<html>"}, "*", ""},
      {{200, "application/json", R"({"expires_in":"soon"})"}, "*", ""},
  };
  for (const auto& c : cases) {
    oauth2::Response resp;
    resp.status = c.answer.status;
    if (!c.answer.content_type.empty()) resp.headers = {{"Content-Type", c.answer.content_type}};
    resp.body = c.answer.body;
    auto r = HandleAuthTokensResponse(resp);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->access_token, "a");
      EXPECT_EQ(r->id_token, "i");
      EXPECT_EQ(r->refresh_token, "r");
      EXPECT_EQ(r->expires_in, 30);
      continue;
    }
    ASSERT_FALSE(r) << c.answer.body;
    if (c.error != "*") {
      EXPECT_EQ(r.error().message(), c.error);
    }
    const TokenError* te = r.error().As<TokenError>();
    EXPECT_EQ(te ? te->error_code : "", c.token_code) << c.answer.body;
  }
}

TEST_F(RetrieverTest, ConvertsWithTheClock) {
  auto t = ConvertToOAuth2Token({"a", "i", "r", 90}, clock_);
  EXPECT_EQ(t.access_token, "a");
  EXPECT_EQ(t.refresh_token, "r");
  EXPECT_EQ(t.token_type, "bearer");
  EXPECT_EQ(t.expiry, clock_.Now() + 90s);
  // Without expires_in the token expires now.
  EXPECT_EQ(ConvertToOAuth2Token({"a", "", "", 0}, clock_).expiry, clock_.Now());
}

Answer Pending(std::string code = "authorization_pending") {
  return Answer{400, "application/json; charset=utf-8", R"({"error":")" + code + R"("})"};
}

TEST_F(RetrieverTest, DevicePollingWaits) {
  issuer_.Script("/token", {Pending(), Pending("slow_down"), Pending("slow_down"),
                            Answer{200, "application/json", R"({"access_token":"done"})"}});
  auto start = clock_.Now();
  auto r = Retriever().ExchangeDeviceCode(std::stop_token(), {"cid", "dc", 5s});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->access_token, "done");
  std::vector<std::chrono::seconds> at;
  for (const auto& s : issuer_.Requests("/token")) {
    at.push_back(std::chrono::duration_cast<std::chrono::seconds>(s.at - start));
  }
  // First at once, then after waits of 5, 10 and 15 seconds.
  EXPECT_THAT(at, ElementsAre(0s, 5s, 15s, 30s));
}

TEST_F(RetrieverTest, DevicePollingEnds) {
  struct Case {
    std::vector<Answer> answers;
    std::string error;
    size_t requests;
  } cases[] = {
      {{Pending(), Pending("access_denied")}, "the device was not authorized", 2},
      {{Pending("expired_token")}, "the device code has expired", 1},
      {{Pending("invalid_client")}, "invalid_client", 1},
      {{Answer{503, "text/html", "busy"}}, "a non-success status code was received: 503", 1},
      {{Answer{400, "application/json", R"({"error":"access_denied","error_description":"User refused"})"}},
       "the device was not authorized", 1},
  };
  for (const auto& c : cases) {
    ScriptedIssuer issuer(clock_);
    issuer.Script("/token", c.answers);
    OIDCWellKnownEndpoints ep;
    ep.token_endpoint = issuer.URL("/token");
    TokenRetriever r(ep, oauth2::NewDefaultTransport(), clock_);
    auto res = r.ExchangeDeviceCode(std::stop_token(), {"cid", "dc", 5s});
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().message(), c.error);
    EXPECT_EQ(issuer.Requests("/token").size(), c.requests) << c.error;
  }
  // An invalid_client answer stays a TokenError.
}

TEST_F(RetrieverTest, DevicePollingCanBeCancelled) {
  issuer_.Script("/token", {Pending()}, true);
  RealClock real;
  OIDCWellKnownEndpoints ep;
  ep.token_endpoint = issuer_.URL("/token");
  TokenRetriever r(ep, oauth2::NewDefaultTransport(), real);
  std::stop_source stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  auto res = r.ExchangeDeviceCode(stop.get_token(), {"cid", "dc", 60s});
  canceller.join();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "cancelled");
  EXPECT_EQ(issuer_.Requests("/token").size(), 1u);
}

}  // namespace
}  // namespace cv::auth
