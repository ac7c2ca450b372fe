// Flows and refreshers against a real OpenID Connect issuer (npm
// oidc-provider, test/peers/oidc_provider.mjs).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pkg/auth/claims.h"
#include "pkg/auth/flows.h"
#include "platform/keyring/testing/peers.h"

namespace cv::auth {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Goes into both the provider's configuration and the Issuer the flows use; the two have to agree.
const char* kAudience = "urn:cv:test-api";

// Starts a provider process for each test and reads its address from its first output line. Tests
// reach it through Iss() and play the user's part in the device flow through Decide.
class OidcProviderPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without CV_SOURCE_DIR the peer scripts are looked up from the working directory.
    const char* src = std::getenv("CV_SOURCE_DIR");
    std::string peers = std::string(src ? src : ".") + "/test/peers";
    if (cv::testing::Which("node").empty() || !fs::exists(peers + "/node_modules/oidc-provider")) {
      GTEST_SKIP() << "node or the oidc-provider package is not installed";
    }
    std::string config = std::string(R"({"audience":")") + kAudience + R"("})";
    // Standard error is kept out of the pipe, so a warning from node cannot take the place of the
    // ISSUER line read next.
    peer_ = cv::testing::Spawn({"node", peers + "/oidc_provider.mjs", config},
                               cv::testing::Environment({}), /*merge_stderr=*/false);
    ASSERT_GT(peer_.pid, 0);
    auto line = cv::testing::ReadLine(peer_, 30s);
    // The provider prints this line with its URL, so waiting for it also gives the address; 30
    // seconds bounds a start that hangs.
    ASSERT_TRUE(line && line->starts_with("ISSUER ")) << line.value_or("(no output)");
    // Drops the seven characters of "ISSUER ", the space included.
    url_ = line->substr(7);
    dir_ = cv::testing::MakeTempDir("cv-oidc");
  }
  void TearDown() override {
    cv::testing::Stop(peer_);
    // TearDown also runs when SetUp skips or fails early, and then no directory has been made.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  Issuer Iss() { return Issuer{url_, "cli", kAudience}; }

  // Approves (or denies) a device code as the user would in the browser.
  Result<void> Decide(const DeviceCodeResult& code, bool deny) {
    oauth2::Request req;
    req.method = "POST";
    // A test-only route of the peer script that stands in for the browser page.
    req.url = url_ + "/__test/approve";
    req.body = R"({"user_code":")" + code.user_code + R"(","deny":)" + (deny ? "true" : "false") + "}";
    req.headers = {{"Content-Type", "application/json"}};
    CV_ASSIGN_OR_RETURN(oauth2::Response resp, oauth2::NewDefaultTransport()->Do(req));
    // The route answers 204 once the decision is recorded; other statuses become an error carrying
    // the body, which the flow's callback returns.
    if (resp.status != 204) return Fail("approval refused: " + resp.body);
    return {};
  }

  cv::testing::Process peer_;
  std::string url_, dir_;
};

TEST_F(OidcProviderPeer, DiscoveryAndClientCredentials) {
  // The extra slash checks that discovery copes with an issuer URL ending in one.
  auto ep = GetOIDCWellKnownEndpointsFromIssuerURL(url_ + "/");
  ASSERT_TRUE(ep) << ep.error().message();
  EXPECT_EQ(ep->token_endpoint, url_ + "/token");
  EXPECT_EQ(ep->device_authorization_endpoint, url_ + "/device/auth");

  std::string key = dir_ + "/sa.json";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the flow reads it.
  std::ofstream(key) << MarshalKeyFile(
      KeyFile{"cv_service_account", "sa-client", "sa-secret", "sa@org.example"});
  auto flow = NewDefaultClientCredentialsFlow(Iss(), key);
  ASSERT_TRUE(flow) << flow.error().message();
  auto grant = (*flow)->Authorize();
  ASSERT_TRUE(grant) << grant.error().message();
  EXPECT_EQ(grant->type, "client_credentials");
  EXPECT_EQ(grant->client_credentials->client_email, "sa@org.example");
  EXPECT_EQ(*ExtractUserName(*grant->token), "sa-client@clients");
  // A lower bound rather than an exact time, because the clock moves on during the exchange.
  EXPECT_GT(grant->token->expiry, std::chrono::system_clock::now() + 3500s);

  auto refresher = NewDefaultClientCredentialsGrantRefresher(Iss(), SystemClock());
  ASSERT_TRUE(refresher);
  auto again = (*refresher)->Refresh(*grant);
  ASSERT_TRUE(again) << again.error().message();
  // A different access token shows that the refresher made a new request and did not hand back the
  // old grant.
  EXPECT_NE(again->token->access_token, grant->token->access_token);

  // The same flow object is used again after the file changes, so the refusal also shows that
  // Authorize reads the key file on each call.
  std::ofstream(key) << MarshalKeyFile(
      KeyFile{"cv_service_account", "sa-client", "wrong", "sa@org.example"});
  auto refused = (*flow)->Authorize();
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(),
              ::testing::StartsWith("authentication failed using client credentials: could not "
                                    "exchange client credentials: "));
  EXPECT_THAT(refused.error().message(), HasSubstr("(invalid_client)"));
}

TEST_F(OidcProviderPeer, DeviceFlowAndRefresh) {
  DeviceCodeResult shown;
  // The callback receives the code that would be shown to the user and approves it at once, so
  // Authorize can finish without a browser. It also keeps a copy in shown for the checks on the
  // verification address.
  auto flow = NewDefaultDeviceCodeFlow(Iss(), DeviceCodeFlowOptions{{}, true},
                                       [&](const DeviceCodeResult& code) -> Result<void> {
                                         shown = code;
                                         return Decide(code, false);
                                       });
  ASSERT_TRUE(flow) << flow.error().message();
  auto grant = (*flow)->Authorize();
  ASSERT_TRUE(grant) << grant.error().message();
  EXPECT_THAT(shown.verification_uri_complete, HasSubstr(url_ + "/device?user_code="));
  EXPECT_EQ(grant->type, "device_code");
  EXPECT_FALSE(grant->token->refresh_token.empty());  // offline_access was asked for
  EXPECT_EQ(*ExtractUserName(*grant->token), "alice@example.com");

  auto refresher = NewDefaultDeviceAuthorizationGrantRefresher(Iss(), SystemClock());
  ASSERT_TRUE(refresher);
  auto renewed = (*refresher)->Refresh(*grant);
  ASSERT_TRUE(renewed) << renewed.error().message();
  // The renewed grant must carry a new access token, still hold a refresh token for the next
  // renewal, and name the same user.
  EXPECT_NE(renewed->token->access_token, grant->token->access_token);
  EXPECT_FALSE(renewed->token->refresh_token.empty());
  EXPECT_EQ(*ExtractUserName(*renewed->token), "alice@example.com");

  // Only the refresh token differs from the working grant, so the invalid_grant answer can be put
  // down to it.
  auto bogus = *grant;
  bogus.token->refresh_token = "not-a-refresh-token";
  auto r = (*refresher)->Refresh(bogus);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), ::testing::StartsWith("could not exchange refresh token: "));
  EXPECT_THAT(r.error().message(), HasSubstr("(invalid_grant)"));
}

TEST_F(OidcProviderPeer, DeniedDeviceCode) {
  // The callback itself succeeds when the denial is recorded, so the error expected below comes
  // from the code exchange and not from the callback.
  auto flow = NewDefaultDeviceCodeFlow(
      Iss(), DeviceCodeFlowOptions{{}, false},
      [&](const DeviceCodeResult& code) -> Result<void> { return Decide(code, true); });
  ASSERT_TRUE(flow) << flow.error().message();
  auto grant = (*flow)->Authorize();
  ASSERT_FALSE(grant);
  EXPECT_EQ(grant.error().message(), "could not exchange code: the device was not authorized");
}

}  // namespace
}  // namespace cv::auth
