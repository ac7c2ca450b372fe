#include "pkg/auth/retriever.h"

#include "pkg/auth/grant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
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
  // An answer that is not a success is no document, whatever its body.
  struct Status {
    Answer answer;
    std::string shown;
  } statuses[] = {
      {Answer{404, "application/json", R"({"kind":"Status","code":404,"token_endpoint":"http://x/t"})"}, "404 Not Found"},
      {Answer{500, "text/plain", "oops"}, "500 Internal Server Error"},
      {Answer{302, "", ""}, "302 Found"},  // no Location
      {Answer{299, "application/json", "{}"}, ""},
      {Answer{599, "application/json", "{}"}, "599"},
  };
  for (const auto& c : statuses) {
    SCOPED_TRACE(c.answer.status);
    issuer_.Script("/s/.well-known/openid-configuration", {c.answer});
    auto ep = GetOIDCWellKnownEndpointsFromIssuerURL(issuer_.URL("/s"));
    if (c.shown.empty()) {
      EXPECT_TRUE(ep) << ep.error().message();
      continue;
    }
    ASSERT_FALSE(ep);
    EXPECT_EQ(ep.error().message(), "could not get well known endpoints from url " +
                                        issuer_.URL("/s/.well-known/openid-configuration") + ": the issuer answered " +
                                        c.shown);
  }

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

// The discovery GET follows a redirect within the issuer's origin and to no
// other server, which hears nothing.
TEST_F(RetrieverTest, DiscoveryFollowsRedirectsWithinTheIssuersOriginOnly) {
  const std::string doc = "/.well-known/openid-configuration";
  ScriptedIssuer elsewhere{clock_};
  elsewhere.Discovery();
  issuer_.Discovery("/moved");
  struct Case {
    int status;
    std::string location;
    bool followed;
  } cases[] = {
      {301, elsewhere.URL(doc), false},
      {302, elsewhere.URL(doc), false},
      {307, elsewhere.URL(doc), false},
      {302, "/moved" + doc, true},
      {308, issuer_.URL("/moved" + doc), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.status << " " << c.location);
    issuer_.Script(doc, {Answer{c.status, "", "", c.location}});
    auto ep = GetOIDCWellKnownEndpointsFromIssuerURL(issuer_.URL());
    if (c.followed) {
      ASSERT_TRUE(ep) << ep.error().message();
      EXPECT_EQ(ep->token_endpoint, issuer_.URL("/token"));
      EXPECT_EQ(issuer_.Requests().back().path, "/moved" + doc);
      continue;
    }
    ASSERT_FALSE(ep);
    EXPECT_EQ(ep.error().message(),
              fmt::format("could not get well known endpoints from url {0}: Get \"{0}\": redirect ({1}) to "
                          "another origin {2} refused",
                          issuer_.URL(doc), c.status, elsewhere.URL()));
  }
  EXPECT_TRUE(elsewhere.Requests().empty());
}

// Redirects by URL; any other URL answers a discovery document.
class Redirector final : public oauth2::Transport {
 public:
  Result<oauth2::Response> Do(const oauth2::Request& req) override {
    urls.push_back(req.url);
    oauth2::Response r;
    if (auto it = redirects.find(req.url); it != redirects.end()) {
      r.status = it->second.first;
      r.headers = {{"Location", it->second.second}};
      return r;
    }
    r.status = 200;
    r.body = document;
    return r;
  }
  std::string document = R"({"token_endpoint":"https://issuer.test/token"})";
  std::map<std::string, std::pair<int, std::string>> redirects;
  std::vector<std::string> urls;
};

// Where the discovery GET may go: the issuer's origin, or https in place of
// http on its host; never from https to http, and ten redirects at most.
TEST(DiscoveryRedirects, StayWithinTheIssuersOrigin) {
  const std::string https = "https://issuer.test/.well-known/openid-configuration";
  const std::string http = "http://issuer.test/.well-known/openid-configuration";
  struct Case {
    std::string name;
    std::string issuer;
    std::vector<std::pair<std::string, std::string>> redirects;  // from, to (all 302)
    std::vector<std::string> urls;                               // requested
    std::string error;                                           // "" when the document is read
  } cases[] = {
      {"https to http", "https://issuer.test", {{https, "http://issuer.test/doc"}}, {https},
       R"(Get ")" + https + R"(": redirect (302) to another origin http://issuer.test refused)"},
      {"another host", "https://issuer.test", {{https, "https://other.test/doc"}}, {https},
       R"(Get ")" + https + R"(": redirect (302) to another origin https://other.test refused)"},
      {"another port", "https://issuer.test/", {{https, "https://issuer.test:8443/doc"}}, {https},
       R"(Get ")" + https + R"(": redirect (302) to another origin https://issuer.test:8443 refused)"},
      {"another scheme", "https://issuer.test/", {{https, "file:///etc/passwd"}}, {https},
       R"(Get ")" + https + R"(": redirect (302) to another origin file:// refused)"},
      {"same origin", "https://issuer.test", {{https, "https://ISSUER.test:443/doc"}},
       {https, "https://ISSUER.test:443/doc"}, ""},
      {"relative", "https://issuer.test", {{https, "doc?x=1"}}, {https, "https://issuer.test/.well-known/doc?x=1"}, ""},
      {"upgrade", "http://issuer.test", {{http, "https://issuer.test:8443/doc"}},
       {http, "https://issuer.test:8443/doc"}, ""},
      {"upgrade, then back to http", "http://issuer.test",
       {{http, "https://issuer.test/doc"}, {"https://issuer.test/doc", http}}, {http, "https://issuer.test/doc"},
       R"(Get "https://issuer.test/doc": redirect (302) to another origin http://issuer.test refused)"},
      {"a loop", "https://issuer.test", {{https, https}}, std::vector<std::string>(11, https),
       R"(Get ")" + https + R"(": Maximum (10) redirects followed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Redirector t;
    for (const auto& [from, to] : c.redirects) t.redirects[from] = {302, to};
    auto ep = GetOIDCWellKnownEndpointsFromIssuerURL(c.issuer, t);
    EXPECT_EQ(t.urls, c.urls);
    if (c.error.empty()) {
      ASSERT_TRUE(ep) << ep.error().message();
      EXPECT_EQ(ep->token_endpoint, "https://issuer.test/token");
      continue;
    }
    ASSERT_FALSE(ep);
    EXPECT_EQ(ep.error().message(),
              "could not get well known endpoints from url " + c.urls[0] + ": " + c.error);
  }
}

// The issuer URL's password is not shown, and neither are the controls of
// the URL or of what the document names.
TEST(DiscoveryErrors, ShowNoControlBytesAndNoPassword) {
  Redirector doc;
  doc.document = R"({"token_endpoint":"http://issuer.test/\u001b]0;PWNED\u0007\u001b[2J/oauth/token"})";
  auto plain = GetOIDCWellKnownEndpointsFromIssuerURL("https://alice:PW@issuer.test/", doc);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message(),
            "could not use well known endpoints from url https://alice:***@issuer.test/.well-known/openid-configuration: "
            R"(token_endpoint http://issuer.test/\x1b]0;PWNED\a\x1b[2J/oauth/token is not https)");
  struct Case {
    std::string issuer, error;
  } cases[] = {
      {"http://alice:PW@127.0.0.1:1/",
       "could not get well known endpoints from url http://alice:***@127.0.0.1:1/.well-known/openid-configuration: "
       R"(Get "http://alice:***@127.0.0.1:1/.well-known/openid-configuration": )"},
      {"http://alice:PW@host/\x1b[2J",
       "could not parse issuer url to build well known endpoints: "
       R"(parse "http://alice:***@host/\x1b[2J": net/url: invalid control character in URL)"},
      {"http://host:\xc2\x9b/",
       "could not parse issuer url to build well known endpoints: "
       R"(parse "http://host:\u009b/": invalid port ":\u009b" after host)"},
  };
  for (const auto& c : cases) {
    auto ep = GetOIDCWellKnownEndpointsFromIssuerURL(c.issuer);
    ASSERT_FALSE(ep) << c.issuer;
    EXPECT_THAT(ep.error().message(), ::testing::StartsWith(c.error));
  }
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
      // The issuer's words are shown with their controls escaped; the code is kept as sent.
      {{400, "application/json", R"({"error":"denied\u001b[2J","error_description":"No \"x\"\u001b]0;PWNED\u0007\u009b\n"})"},
       R"(No "x"\x1b]0;PWNED\a\u009b\n (denied\x1b[2J))", "denied\x1b[2J"},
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

// The issuer's answers decode as Go's json.Unmarshal decodes them into
// their records, with Go's texts; a stored grant's DOM names kinds as Go does.
TEST(AnswerDecoding, GoTexts) {
  const std::string field = "json: cannot unmarshal ";
  const std::string token = " into Go struct field AuthorizationTokenResponse.";
  struct Case {
    std::string body, error;  // "" for success
  } cases[] = {
      {R"({"access_token":true})", field + "bool" + token + "access_token of type string"},
      {R"({"access_token":5})", field + "number" + token + "access_token of type string"},
      {R"({"access_token":{}})", field + "object" + token + "access_token of type string"},
      {R"({"expires_in":1e3})", field + "number 1e3" + token + "expires_in of type int"},
      {R"({"expires_in":1.0})", field + "number 1.0" + token + "expires_in of type int"},
      {R"({"expires_in":9223372036854775808})", field + "number 9223372036854775808" + token + "expires_in of type int"},
      {R"({"expires_in":1e400})", field + "number 1e400" + token + "expires_in of type int"},
      {R"({"expires_in":"60"})", field + "string" + token + "expires_in of type int"},
      {R"({"expires_in":[60]})", field + "array" + token + "expires_in of type int"},
      {"[]", field + "array into Go value of type auth.AuthorizationTokenResponse"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"\xef\xbb\xbf{}", "invalid character '\xc3\xaf' looking for beginning of value"},
      {"", "unexpected end of JSON input"},
      // Members it does not know are skipped unread, as Go skips them.
      {R"({"access_token":"a","expires_in":-5,"x":1e400,"y":[{"z":1.5e999}]})", ""},
      {"null", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    oauth2::Response resp;
    resp.status = 200;
    resp.body = c.body;
    auto r = HandleAuthTokensResponse(resp);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
  EXPECT_EQ(UnmarshalKeyFile("true").error().message(), field + "bool into Go value of type auth.KeyFile");
  EXPECT_EQ(UnmarshalGrant(R"({"type":false})").error().message(),
            field + "bool into Go struct field AuthorizationGrant.type of type string");
  EXPECT_EQ(UnmarshalGrant(R"({"token":{"access_token":true}})").error().message(),
            field + "bool into Go struct field Token.access_token of type string");
}

TEST_F(RetrieverTest, ConvertsWithTheClock) {
  auto t = ConvertToOAuth2Token({"a", "i", "r", 90}, clock_);
  EXPECT_EQ(t.access_token, "a");
  EXPECT_EQ(t.refresh_token, "r");
  EXPECT_EQ(t.token_type, "bearer");
  EXPECT_EQ(t.expiry, clock_.Now() + 90s);
  // Without expires_in the token expires now.
  EXPECT_EQ(ConvertToOAuth2Token({"a", "", "", 0}, clock_).expiry, clock_.Now());
  // A lifetime beyond what a time point holds ends at its bound.
  EXPECT_EQ(ConvertToOAuth2Token({"a", "", "", INT64_MAX}, clock_).expiry, TimePoint::max());
  EXPECT_EQ(ConvertToOAuth2Token({"a", "", "", INT64_MIN}, clock_).expiry, TimePoint::min());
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
