// The built cvctl against a real OpenID Connect issuer (npm oidc-provider,
// test/peers/oidc_provider.mjs) whose short-lived JWT access tokens the
// sandbox API server checks against the issuer's keys: a browser login done
// by the fake opener's robot, refreshes after expiry, a service account.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <thread>

#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/peers.h"
#include "test/e2e/support/terminal.h"

namespace cv::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;

const std::string kAudience = "urn:cv:e2e-api";
const std::string kItemKey = "3abcdf5959aef8e03b4533d5d5744435b6300829";  // SHA-1 of kAudience
const std::string kPassphrase = "oidc e2e";

class OidcPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MissingProgram({"node"}).empty() || !Exists(SourcePath("test/peers/node_modules/oidc-provider")) ||
        !Exists(SourcePath("test/peers/node_modules/jose"))) {
      GTEST_SKIP() << "node with the oidc-provider and jose packages is not installed";
    }
    // Access tokens live 3 s, below the 60 s margin of the token cache: every
    // API request of cvctl refreshes first.
    nlohmann::json config = {{"audience", kAudience}, {"interactions", true}, {"accessTokenTTL", 3}};
    issuer_.emplace(std::vector<std::string>{"node", SourcePath("test/peers/oidc_provider.mjs"), config.dump()});
    url_ = issuer_->ReadLine("ISSUER ");
    // Over TLS: cvctl sends credentials to https servers only.
    api_.emplace(std::vector<std::string>{"--tls", "--issuer-jwks", url_ + "/jwks", "--jwt-issuer", url_,
                                          "--jwt-audience", kAudience});
    api_->Control("POST", "/_sandbox/seed",
                  R"([{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster",)"
                  R"("metadata":{"name":"orion","namespace":"default"}}])");

    ASSERT_EQ(mkdir(home_.Path("bin").c_str(), 0755), 0);
    ASSERT_EQ(symlink(SourcePath("test/sandbox/fake-xdg-open").c_str(), home_.Path("bin/xdg-open").c_str()), 0);
    ASSERT_EQ(Cvctl({"auth"}).status, 0);  // the pre-run creates the configuration directory
    WriteFile(home_.Path(".cvctl/config"), "server: " + api_->url() + "\ncertificate-authority-data: " +
                                               Base64(api_->ca_pem()) + "\nauth:\n  issuer: " + url_ + "/\n  audience: " +
                                               kAudience + "\n  client-id: cli\n");
  }

  // cvctl over the file store, the fake opener first on PATH.
  TerminalResult Cvctl(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), {"--keyring-backend", "file"});
    const char* path = std::getenv("PATH");
    env["HOME"] = home_.path();
    env["PATH"] = home_.Path("bin") + ":" + (path ? path : "/usr/bin:/bin");
    env["FAKE_OPEN_LOG"] = home_.Path("opened");
    env["FAKE_OPEN_ROBOT_LOG"] = home_.Path("robot");
    ProcessOptions o;
    o.env = env;
    o.timeout = 90s;
    return RunOnTerminal(CvctlPath(), args, {"Enter passphrase to unlock " + home_.Path(".cvctl/credentials"),
                                             kPassphrase},
                         o);
  }

  // `auth login` with the robot approving or refusing in the browser as alice.
  TerminalResult Login(const std::string& mode, std::vector<std::string> flags = {}) {
    flags.insert(flags.begin(), {"auth", "login"});
    return Cvctl(flags, {{"FAKE_OPEN_MODE", mode}, {"FAKE_OPEN_USER", "alice"}});
  }

  // The grant that the file store keeps, decrypted with jose.
  nlohmann::json StoredGrant() {
    ProcessOptions o;
    o.in = kPassphrase;
    auto r = RunProcess("node", {SourcePath("test/peers/jose_decrypt.mjs"),
                                 home_.Path(".cvctl/credentials/" + kItemKey)},
                        o);
    if (r.status != 0) throw std::runtime_error("reading the grant: " + r.err);
    auto item = nlohmann::json::parse(nlohmann::json::parse(r.out).at("payload").get<std::string>());
    o.in = item.at("Data").get<std::string>();
    r = RunProcess("node", {"-e", "process.stdout.write(Buffer.from(require('fs').readFileSync(0, 'utf8'), 'base64'))"},
                   o);
    return nlohmann::json::parse(r.out);
  }

  // Status of a list request to the API server with `token`.
  int ApiStatus(const std::string& token) {
    auto r = RunProcess(PythonPath(), {"-c", R"(
import ssl, sys, urllib.request, urllib.error
req = urllib.request.Request(sys.argv[1], headers={"Authorization": "Bearer " + sys.argv[2]})
try:
    print(urllib.request.urlopen(req, timeout=10, context=ssl.create_default_context(cafile=sys.argv[3])).status)
except urllib.error.HTTPError as e:
    print(e.code)
)",
                                    api_->url() + "/apis/cloud.corvane.io/v1alpha1/namespaces/default/pulsarclusters",
                                    token, api_->ca_file()});
    return std::atoi(r.out.c_str());
  }

  TempDir home_;
  std::optional<PeerProcess> issuer_;
  std::optional<SandboxAPIServer> api_;
  std::string url_;
};

TEST_F(OidcPeer, BrowserLoginRefreshAfterExpiryAndServiceAccount) {
  auto r = Login("approve");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m,
                               std::regex("We've launched your web browser to complete the login process.\n"
                                          "Verification code: ([A-Z]{4}-[A-Z]{4})\n\n"
                                          "Waiting for login to complete...\n"
                                          "Logged in as alice@example.com.\nWelcome to Corvane Cloud!\n")))
      << r.out;
  EXPECT_EQ(ReadFile(home_.Path("opened")), url_ + "/device?user_code=" + m[1].str() + "\n");
  EXPECT_EQ(r.prompts, 1);
  EXPECT_EQ(Cvctl({"auth", "whoami"}).out, "alice@example.com\n");

  // The token of the login expires at the API server.
  nlohmann::json login = StoredGrant();
  ASSERT_EQ(login["type"], "device_code");
  const std::string first_token = login["token"]["access_token"];
  const std::string first_refresh = login["token"]["refresh_token"];
  ASSERT_FALSE(first_refresh.empty());
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (ApiStatus(first_token) != 401) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the login's token did not expire";
    std::this_thread::sleep_for(200ms);
  }

  // Each run refreshes before its requests and keeps the rotated refresh
  // token: a second run with the first one's would be refused.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    r = Cvctl({"get", "pulsarclusters"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("orion"));
    EXPECT_EQ(r.prompts, 1);
  }
  nlohmann::json renewed = StoredGrant();
  EXPECT_NE(renewed["token"]["access_token"], first_token);
  EXPECT_NE(renewed["token"]["refresh_token"], first_refresh);
  EXPECT_EQ(Cvctl({"auth", "whoami"}).out, "alice@example.com\n");

  WriteFile(home_.Path("sa.json"),
            R"({"type":"cv_service_account","client_id":"sa-client","client_secret":"sa-secret",)"
            R"("client_email":"sa@org.example"})");
  r = Cvctl({"auth", "activate-service-account", "-f", home_.Path("sa.json")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Logged in as sa@org.example.\nWelcome to Corvane Cloud!\n");
  EXPECT_EQ(StoredGrant()["type"], "client_credentials");
  r = Cvctl({"get", "pulsarclusters"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("orion"));
  EXPECT_EQ(Cvctl({"auth", "logout"}).out, "Goodbye!\n");
  EXPECT_FALSE(Exists(home_.Path(".cvctl/credentials/" + kItemKey)));
}

TEST_F(OidcPeer, RefusedInTheBrowser) {
  auto r = Login("deny");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, EndsWith("Waiting for login to complete...\n"
                              "login failed: could not exchange code: the device was not authorized\n"));
  EXPECT_THAT(r.err, HasSubstr("Error: login failed: could not exchange code: the device was not authorized\n"));
  EXPECT_EQ(r.prompts, 0);
  EXPECT_FALSE(Exists(home_.Path(".cvctl/credentials/" + kItemKey)));
}

TEST_F(OidcPeer, NoRefreshTokenWithoutOfflineAccess) {
  auto r = Login("approve", {"--no-refresh"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, EndsWith("Logged in as alice@example.com.\nWelcome to Corvane Cloud!\n"));
  EXPECT_EQ(StoredGrant()["token"].value("refresh_token", ""), "");
  r = Cvctl({"get", "pulsarclusters"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("the authorization grant has expired (no refresh token); please re-login\n"));
}

}  // namespace
}  // namespace cv::e2e
