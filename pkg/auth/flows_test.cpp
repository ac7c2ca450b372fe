#include "pkg/auth/flows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pkg/auth/testing/issuer.h"

namespace cv::auth {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Answer;
using testing::ScriptedIssuer;
namespace fs = std::filesystem;

const Answer kTokens{200, "application/json",
                     R"({"access_token":"at","refresh_token":"rt","expires_in":3600,"token_type":"Bearer"})"};

class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    issuer_.Discovery();
    dir_ = fs::temp_directory_path() / ("cv-flows-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Issuer Iss() { return Issuer{issuer_.URL(), "cli-client", "urn:aud"}; }
  OIDCWellKnownEndpoints Endpoints() { return *GetOIDCWellKnownEndpointsFromIssuerURL(Iss().issuer_endpoint); }
  std::shared_ptr<TokenRetriever> Exchanger() {
    return std::make_shared<TokenRetriever>(Endpoints(), oauth2::NewDefaultTransport(), clock_);
  }
  DeviceCodeFlow Device(DeviceCodeFlowOptions opts, DeviceCodeCallback cb = nullptr) {
    return DeviceCodeFlow(Iss(), std::move(opts),
                          std::make_shared<LocalDeviceCodeProvider>(Iss(), Endpoints(),
                                                                    oauth2::NewDefaultTransport()),
                          Exchanger(), std::move(cb), clock_);
  }
  std::string WriteFile(const std::string& name, const std::string& content) {
    std::string p = (dir_ / name).string();
    std::ofstream(p) << content;
    return p;
  }

  FakeClock clock_;
  ScriptedIssuer issuer_{clock_};
  fs::path dir_;
};

TEST_F(FlowTest, DeviceFlowAsksScopesAndPollsAtTheGivenInterval) {
  struct Case {
    DeviceCodeFlowOptions opts;
    std::string device_body;
    std::string interval_json;
    std::chrono::seconds wait;
  } cases[] = {
      {{{}, true}, "audience=urn%3Aaud&client_id=cli-client&scope=openid+email+offline_access", "", 5s},
      {{{"admin"}, false}, "audience=urn%3Aaud&client_id=cli-client&scope=openid+email+admin",
       R"(,"interval":10)", 10s},
      {{{}, false}, "audience=urn%3Aaud&client_id=cli-client&scope=openid+email", R"(,"interval":0)", 5s},
  };
  for (const auto& c : cases) {
    issuer_.Script("/device", {Answer{200, "application/json",
                                      R"({"device_code":"dc","user_code":"UC-1","verification_uri":"https://v",)"
                                      R"("verification_uri_complete":"https://v?c=UC-1","expires_in":600)" +
                                          c.interval_json + "}"}});
    issuer_.Script("/token", {Answer{400, "application/json", R"({"error":"authorization_pending"})"}, kTokens});
    std::vector<DeviceCodeResult> shown;
    auto flow = Device(c.opts, [&](const DeviceCodeResult& r) -> Result<void> {
      shown.push_back(r);
      return {};
    });
    size_t before = issuer_.Requests("/token").size();
    auto start = clock_.Now();
    auto g = flow.Authorize();
    ASSERT_TRUE(g) << g.error().message();
    EXPECT_EQ(g->type, "device_code");
    EXPECT_FALSE(g->client_credentials);
    ASSERT_TRUE(g->token);
    EXPECT_EQ(g->token->access_token, "at");
    EXPECT_EQ(g->token->refresh_token, "rt");
    EXPECT_EQ(g->token->token_type, "bearer");
    EXPECT_EQ(g->token->expiry, start + c.wait + 3600s);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].user_code, "UC-1");
    EXPECT_EQ(shown[0].verification_uri_complete, "https://v?c=UC-1");
    EXPECT_EQ(issuer_.Requests("/device").back().body, c.device_body);
    auto polls = issuer_.Requests("/token");
    ASSERT_EQ(polls.size(), before + 2);
    EXPECT_EQ(polls.back().at - polls[before].at, c.wait);
    EXPECT_EQ(polls.back().body,
              "client_id=cli-client&device_code=dc&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-"
              "type%3Adevice_code");
  }
}

TEST_F(FlowTest, DeviceFlowFailures) {
  // The device authorization request's error answer is not read.
  issuer_.Script("/device", {Answer{400, "application/json", R"({"error":"invalid_client"})"}});
  auto r = Device({}).Authorize();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "a non-success status code was received: 400");

  // Go's text, the number as written.
  issuer_.Script("/device", {Answer{200, "application/json", R"({"device_code":"dc","interval":1e3})"}});
  auto interval = Device({}).Authorize();
  ASSERT_FALSE(interval);
  EXPECT_EQ(interval.error().message(),
            "json: cannot unmarshal number 1e3 into Go struct field DeviceCodeResult.interval of type int");

  issuer_.Script("/device", {Answer{200, "application/json", R"({"device_code":"dc"})"}}, true);
  auto cb = Device({}, [](const DeviceCodeResult&) -> Result<void> { return Fail("no terminal"); })
                .Authorize();
  ASSERT_FALSE(cb);
  EXPECT_EQ(cb.error().message(), "no terminal");
  EXPECT_TRUE(issuer_.Requests("/token").empty());

  issuer_.Script("/token", {Answer{400, "application/json", R"({"error":"expired_token"})"}});
  auto expired = Device({}).Authorize();
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message(), "could not exchange code: the device code has expired");
}

TEST_F(FlowTest, ClientCredentialsFlowUsesTheKeyFile) {
  std::string key = WriteFile("sa.json", R"({"type":"cv_service_account","client_id":"sa id",)"
                                         R"("client_secret":"s3/cr+t","client_email":"sa@org.example"})");
  issuer_.Script("/token", {Answer{200, "application/json", R"({"access_token":"sa-at","expires_in":60})"}});
  ClientCredentialsFlow flow(Iss(), std::make_shared<KeyFileProvider>(key), Exchanger(), clock_);
  auto g = flow.Authorize();
  ASSERT_TRUE(g) << g.error().message();
  EXPECT_EQ(g->type, "client_credentials");
  ASSERT_TRUE(g->client_credentials);
  EXPECT_EQ(g->client_credentials->client_email, "sa@org.example");
  EXPECT_EQ(g->token->access_token, "sa-at");
  EXPECT_EQ(g->token->refresh_token, "");
  EXPECT_EQ(g->token->expiry, clock_.Now() + 60s);
  // The account's own client id, not the issuer's.
  EXPECT_EQ(issuer_.Requests("/token").back().body,
            "audience=urn%3Aaud&client_id=sa+id&client_secret=s3%2Fcr%2Bt&grant_type=client_credentials");

  issuer_.Script("/token", {Answer{401, "application/json",
                                   R"({"error":"invalid_client","error_description":"bad secret"})"}});
  auto refused = flow.Authorize();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "authentication failed using client credentials: could not exchange client "
            "credentials: bad secret (invalid_client)");
}

TEST_F(FlowTest, KeyFileProblems) {
  struct Case {
    std::string content;  // "" for a missing file
    std::string error;    // "*" for "starts with could not get client credentials: "
  } cases[] = {
      {"", "could not get client credentials: open " + (dir_ / "k.json").string() +
               ": No such file or directory"},
      {R"({"type":"CV_SERVICE_ACCOUNT"})",
       "could not get client credentials: open " + (dir_ / "k.json").string() + ": unsupported format"},
      {R"({"client_id":"x"})",
       "could not get client credentials: open " + (dir_ / "k.json").string() + ": unsupported format"},
      {"not json", "*"},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "k.json");
    if (!c.content.empty()) WriteFile("k.json", c.content);
    ClientCredentialsFlow flow(Iss(), std::make_shared<KeyFileProvider>((dir_ / "k.json").string()),
                               Exchanger(), clock_);
    auto r = flow.Authorize();
    ASSERT_FALSE(r);
    if (c.error == "*") {
      EXPECT_THAT(r.error().message(), ::testing::StartsWith("could not get client credentials: "));
    } else {
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
  // A file that opens but cannot be read.
  ClientCredentialsFlow unreadable(Iss(), std::make_shared<KeyFileProvider>(dir_.string()), Exchanger(), clock_);
  EXPECT_EQ(unreadable.Authorize().error().message(),
            "could not get client credentials: read " + dir_.string() + ": Is a directory");
  EXPECT_TRUE(issuer_.Requests("/token").empty());
}

TEST_F(FlowTest, DeviceRefresher) {
  DeviceAuthorizationGrantRefresher refresher(Iss(), Exchanger(), clock_);
  AuthorizationGrant g{"device_code", std::nullopt, oauth2::Token{"old", "bearer", "rt-1", {}, true, 0, {}}};

  issuer_.Script("/token", {Answer{200, "application/json", R"({"access_token":"new","expires_in":10})"}});
  auto r = refresher.Refresh(g);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->token->access_token, "new");
  EXPECT_EQ(r->token->refresh_token, "rt-1");  // kept when the answer has none
  EXPECT_EQ(g.token->access_token, "old");     // the given grant is untouched
  EXPECT_EQ(issuer_.Requests("/token").back().body,
            "client_id=cli-client&grant_type=refresh_token&refresh_token=rt-1");

  issuer_.Script("/token", {Answer{200, "application/json", R"({"access_token":"n2","refresh_token":"rt-2"})"},
                            Answer{400, "application/json", R"({"error":"invalid_grant"})"}});
  EXPECT_EQ(refresher.Refresh(g)->token->refresh_token, "rt-2");
  EXPECT_EQ(refresher.Refresh(g).error().message(), "could not exchange refresh token: invalid_grant");

  struct Case {
    AuthorizationGrant grant;
    std::string error;
  } cases[] = {
      {{"client_credentials", KeyFile{}, std::nullopt}, "unsupported grant type"},
      {{"device_code", std::nullopt, std::nullopt},
       "the authorization grant has expired (no refresh token); please re-login"},
      {{"device_code", std::nullopt, oauth2::Token{"a", "bearer", "", {}, true, 0, {}}},
       "the authorization grant has expired (no refresh token); please re-login"},
  };
  for (const auto& c : cases) EXPECT_EQ(refresher.Refresh(c.grant).error().message(), c.error);
}

TEST_F(FlowTest, ClientCredentialsRefresher) {
  ClientCredentialsGrantRefresher refresher(Iss(), Exchanger(), clock_);
  EXPECT_EQ(refresher.Refresh({"device_code", std::nullopt, oauth2::Token{}}).error().message(),
            "unsupported grant type");
  // A grant without client credentials is unusable, not a crash.
  auto none = refresher.Refresh({"client_credentials", std::nullopt, std::nullopt});
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(ErrAuthDataNotUsable));
  EXPECT_EQ(none.error().message(), "authentication data is not usable");
  EXPECT_TRUE(issuer_.Requests("/token").empty());
}

TEST_F(FlowTest, DefaultConstructorsDiscoverFirst) {
  Issuer down{"http://127.0.0.1:1", "c", "a"};
  auto d = NewDefaultDeviceCodeFlow(down, {}, nullptr);
  ASSERT_FALSE(d);
  EXPECT_THAT(d.error().message(), ::testing::StartsWith("could not get well known endpoints from url "));
  EXPECT_FALSE(NewDefaultClientCredentialsFlow(down, "k"));
  EXPECT_FALSE(NewDefaultDeviceAuthorizationGrantRefresher(down, clock_));
  EXPECT_FALSE(NewDefaultClientCredentialsGrantRefresher(down, clock_));
  size_t before = issuer_.Requests().size();
  EXPECT_TRUE(NewDefaultDeviceCodeFlow(Iss(), {}, nullptr));
  EXPECT_TRUE(NewDefaultClientCredentialsFlow(Iss(), "missing-file"));  // not read yet
  EXPECT_TRUE(NewDefaultDeviceAuthorizationGrantRefresher(Iss(), clock_));
  EXPECT_TRUE(NewDefaultClientCredentialsGrantRefresher(Iss(), clock_));
  EXPECT_EQ(issuer_.Requests().size(), before + 1);  // one discovery for them all
}

// A document without the endpoints a flow posts to, or with endpoints that
// are not http or https URLs, is refused when the flow is made, naming the
// member; no form is sent.
TEST_F(FlowTest, ConstructorsRefuseADocumentWithoutTheirEndpoints) {
  const std::string device = R"("device_authorization_endpoint":")" + issuer_.URL("/device") + R"(")";
  const std::string token = R"("token_endpoint":")" + issuer_.URL("/token") + R"(")";
  const std::string no_device = "the document names no device_authorization_endpoint";
  const std::string no_token = "the document names no token_endpoint";
  const std::string ftp = "token_endpoint ftp://alice:***@127.0.0.1/token is not an http or https URL";
  struct Case {
    std::string name, document;
    std::string device_flow, others;  // what each refusal says; "" for none
  } cases[] = {
      {"empty", "{}", no_device, no_token},
      {"empty texts", R"({"token_endpoint":"","device_authorization_endpoint":null})", no_device, no_token},
      {"device only", "{" + device + "}", no_token, no_token},
      {"token only", "{" + token + "}", no_device, ""},
      {"both", "{" + device + "," + token + "}", "", ""},
      {"relative", R"({"device_authorization_endpoint":"/oauth/device","token_endpoint":"oauth/token"})",
       "device_authorization_endpoint /oauth/device is not an http or https URL",
       "token_endpoint oauth/token is not an http or https URL"},
      {"other scheme", "{" + device + R"(,"token_endpoint":"ftp://alice:pw@127.0.0.1/token"})", ftp, ftp},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A path of its own: the shared transport keeps what it discovered.
    const std::string prefix = "/doc" + std::to_string(n++);
    issuer_.Script(prefix + "/.well-known/openid-configuration", {Answer{200, "application/json", c.document}}, true);
    Issuer iss{issuer_.URL(prefix), "cid", "aud"};
    auto check = [&](const auto& made, const std::string& why) {
      if (why.empty()) {
        EXPECT_TRUE(made) << made.error().message();
      } else {
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().message(), "could not use well known endpoints from url " + issuer_.URL(prefix) +
                                              "/.well-known/openid-configuration: " + why);
      }
    };
    auto transport = oauth2::NewDefaultTransport();
    check(NewDeviceCodeFlow(iss, {}, nullptr, transport, clock_), c.device_flow);
    check(NewClientCredentialsFlow(iss, "key", transport, clock_), c.others);
    check(NewDefaultDeviceAuthorizationGrantRefresher(iss, clock_), c.others);
    check(NewDefaultClientCredentialsGrantRefresher(iss, clock_), c.others);
  }
  for (const auto& r : issuer_.Requests()) EXPECT_EQ(r.method, "GET") << r.path;
}

}  // namespace
}  // namespace cv::auth
