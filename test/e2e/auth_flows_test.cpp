// The credentials of a login on the road to the API server: the browser
// prompt, bearer tokens over TLS only, refreshes stored for the next run, a
// 401 that makes the next run refresh, and refused or expired device codes.

#include <strings.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "test/e2e/auth_sandbox.h"

namespace cv::e2e {
namespace {

constexpr const char* kSecret = "sandbox-signing-secret";
constexpr const char* kUser = "sandbox-user@example.com";
constexpr const char* kListPath = "/apis/cloud.corvane.io/v1alpha1/namespaces/default/pulsarclusters";

// The claims of a JWT (its middle part, base64url).
nlohmann::json Claims(const std::string& jwt) {
  size_t a = jwt.find('.'), b = jwt.find('.', a + 1);
  if (a == std::string::npos || b == std::string::npos) return nullptr;
  std::string out;
  unsigned bits = 0;
  int n = 0;
  for (char c : jwt.substr(a + 1, b - a - 1)) {
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '-' ? 62 : c == '_' ? 63 : -1;
    if (v < 0) return nullptr;
    bits = bits << 6 | static_cast<unsigned>(v);
    if ((n += 6) >= 8) out += static_cast<char>(bits >> (n -= 8) & 0xff);
  }
  return nlohmann::json::parse(out, nullptr, false);
}

nlohmann::json Log(const SandboxServer& s) { return nlohmann::json::parse(s.Requests())["items"]; }

// The Authorization headers of the logged requests ("" where none), in order.
std::vector<std::string> Authorizations(const SandboxServer& s) {
  std::vector<std::string> out;
  for (const auto& e : Log(s)) {
    std::string h;
    for (const auto& [k, v] : e["headers"].items()) {
      if (strcasecmp(k.c_str(), "Authorization") == 0) h = v.get<std::string>();
    }
    out.push_back(h);
  }
  return out;
}

// The grant types of the issuer's token requests, in order.
std::vector<std::string> TokenGrants(const SandboxIssuer& issuer) {
  std::vector<std::string> out;
  for (const auto& e : Log(issuer)) {
    if (e["path"] == "/oauth/token") out.push_back(e["form"].value("grant_type", ""));
  }
  return out;
}

// The one token that every logged request carried ("" when they differ or
// one carried none).
std::string OneBearer(const SandboxServer& s) {
  auto all = Authorizations(s);
  if (all.empty() || !all[0].starts_with("Bearer ")) return "";
  for (const auto& h : all) {
    if (h != all[0]) return "";
  }
  return all[0].substr(7);
}

// How a home gets its grant: a person's device login or a service account.
struct Account {
  std::string name;
  bool service_account;
  std::string refresh_grant;  // grant_type of a refresh at the issuer
  std::string user;
};
const Account kAccounts[] = {
    {"device login", false, "refresh_token", kUser},
    {"service account", true, "client_credentials", "sa@example.com"},
};

class AuthFlows : public ::testing::Test {
 protected:
  // A home for the TLS API server, logged in as `account` (device codes are
  // approved at their first poll).
  void LogIn(const CvctlHome& h, const Account& account = kAccounts[0], const std::string& flag = "") {
    ConfigureTLS(h);
    issuer_->Set(R"({"autoApprove": 0})");
    std::vector<std::string> args{"auth", "login", "--skip-open"};
    if (!flag.empty()) args.push_back(flag);
    if (account.service_account) {
      WriteFile(h.home().Path("key.json"),
                R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
      args = {"auth", "activate-service-account", "-f", h.home().Path("key.json")};
    }
    auto r = h.Cvctl(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // LogIn with a token issued stale: less than the minute of margin left.
  void LogInStale(const CvctlHome& h, const Account& account = kAccounts[0]) {
    issuer_->Set(R"({"tokenLifetime": 30})");
    LogIn(h, account);
    issuer_->Set(R"({"tokenLifetime": 3600})");
  }
  void ConfigureTLS(const CvctlHome& h) {
    h.Configure(issuer_->url(), api_->url(), "certificate-authority-data: " + Base64(api_->ca_pem()) + "\n");
  }
  ProcessResult GetClusters(const CvctlHome& h) { return h.Cvctl({"get", "pulsarclusters"}); }
  void ClearLogs() {
    issuer_->ClearRequests();
    api_->ClearRequests();
  }

  // One issuer and one API server for the suite, set back before each test.
  static void SetUpTestSuite() {
    issuer_ = new SandboxIssuer({"--jwt-secret", kSecret, "--interval", "1", "--client", "sa:sec:sa@example.com"});
    api_ = new SandboxAPIServer({"--tls", "--jwt-secret", kSecret});
  }
  static void TearDownTestSuite() {
    delete issuer_;
    delete api_;
  }
  void SetUp() override {
    issuer_->Set(R"({"autoApprove": 0, "tokenLifetime": 3600, "deviceLifetime": 900, "rotateRefreshTokens": false})");
    issuer_->Control("DELETE", "/_sandbox/faults");
    api_->Control("DELETE", "/_sandbox/faults");
  }

  static inline SandboxIssuer* issuer_ = nullptr;
  static inline SandboxAPIServer* api_ = nullptr;
};

TEST_F(AuthFlows, LoginPromptsWithOrWithoutABrowser) {
  struct Case {
    std::string name;
    bool opener_on_path;
    bool skip_open;
    std::string approval;  // autoApprove: "null" leaves it to the browser
    bool launched;         // the browser was started
    std::string user;
  } cases[] = {
      {"robot browser approves", true, false, "null", true, "robot@example.com"},
      {"--skip-open", true, true, "0", false, kUser},
      {"no opener on PATH", false, false, "0", false, kUser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CvctlHome h;
    h.Configure(issuer_->url());
    issuer_->Set(R"({"autoApprove": )" + c.approval + "}");
    std::vector<std::string> args{"auth", "login"};
    if (c.skip_open) args.push_back("--skip-open");
    std::string open_log = h.home().Path("opened");
    auto r = h.Cvctl(args, {{"PATH", h.BinDir(c.opener_on_path)},
                            {"FAKE_OPEN_LOG", open_log},
                            {"FAKE_OPEN_MODE", "approve"},
                            {"FAKE_OPEN_USER", "robot@example.com"}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    auto devices = nlohmann::json::parse(issuer_->Control("GET", "/_sandbox/devices"))["items"];
    ASSERT_FALSE(devices.empty());
    std::string code = devices.back()["user_code"];
    std::string prompt =
        c.launched ? "We've launched your web browser to complete the login process.\nVerification code: " + code + "\n"
                   : "Please follow these steps to complete the login procedure:\n1. Using your web browser, go to: " +
                         issuer_->url() + "/activate\n2. Enter the following code: " + code + "\n";
    EXPECT_EQ(r.out, prompt + "\nWaiting for login to complete...\nLogged in as " + c.user +
                         ".\nWelcome to Corvane Cloud!\n");
    if (c.launched) {
      EXPECT_EQ(ReadFile(open_log), issuer_->url() + "/activate?user_code=" + code + "\n");
      EXPECT_EQ(h.Cvctl({"auth", "whoami"}).out, c.user + "\n");
    } else {
      EXPECT_FALSE(Exists(open_log)) << ReadFile(open_log);
    }
  }
}

TEST_F(AuthFlows, RequestsCarryTheIssuedTokenOnlyOverTLS) {
  // Nothing stored: no credentials, and no word with the issuer.
  CvctlHome h;
  ConfigureTLS(h);
  ClearLogs();
  auto r = GetClusters(h);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("error: You must be logged in to the server (Unauthorized)\n")) << r.err;
  for (const auto& a : Authorizations(*api_)) EXPECT_EQ(a, "");
  EXPECT_EQ(Log(*issuer_).size(), 0u) << issuer_->Requests();

  LogIn(h);
  ClearLogs();
  r = GetClusters(h);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "No resources found in default namespace.\n");  // the prompt on the terminal
  std::string token = OneBearer(*api_);
  ASSERT_FALSE(token.empty()) << api_->Requests();
  auto claims = Claims(token);
  EXPECT_EQ(claims.value("iss", ""), issuer_->url() + "/");
  EXPECT_EQ(claims.value("aud", ""), "aud");
  EXPECT_EQ(claims.value("https://corvane.io/username", ""), kUser);

  // The same grant does not travel to a plain-http server.
  SandboxAPIServer plain;
  h.Configure(issuer_->url(), plain.url());
  r = GetClusters(h);
  ASSERT_EQ(r.status, 0) << r.err;
  auto sent = Authorizations(plain);
  ASSERT_FALSE(sent.empty());
  for (const auto& a : sent) EXPECT_EQ(a, "");
}

TEST_F(AuthFlows, StaleTokenIsRefreshedAndTheNewGrantStored) {
  for (const auto& account : kAccounts) {
    SCOPED_TRACE(account.name);
    CvctlHome h;
    LogInStale(h, account);

    ClearLogs();
    auto r = GetClusters(h);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TokenGrants(*issuer_), std::vector<std::string>{account.refresh_grant});
    std::string fresh = OneBearer(*api_);
    auto claims = Claims(fresh);
    ASSERT_TRUE(claims.is_object()) << api_->Requests();
    EXPECT_EQ(claims.value("exp", 0) - claims.value("iat", 0), 3600);
    EXPECT_EQ(claims.value("https://corvane.io/username", ""), account.user);

    // The next run finds the refreshed grant in the store.
    ClearLogs();
    r = GetClusters(h);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TokenGrants(*issuer_), std::vector<std::string>{});
    EXPECT_EQ(OneBearer(*api_), fresh);
  }
}

// With an issuer that rotates refresh tokens, parallel runs that all find the
// grant stale refresh it once between them and every one succeeds.
TEST_F(AuthFlows, ParallelRefreshesWithRotatingTokensAllSucceed) {
  CvctlHome h;
  issuer_->Set(R"({"tokenLifetime": 30, "rotateRefreshTokens": true})");
  LogIn(h);
  issuer_->Set(R"({"tokenLifetime": 3600})");
  ClearLogs();
  constexpr int kRuns = 20;
  std::vector<ProcessResult> runs(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) threads.emplace_back([&, i] { runs[i] = GetClusters(h); });
  for (auto& t : threads) t.join();
  for (const auto& r : runs) EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(TokenGrants(*issuer_), std::vector<std::string>{"refresh_token"});
  EXPECT_FALSE(OneBearer(*api_).empty()) << api_->Requests();
}

TEST_F(AuthFlows, UnauthorizedAnswerMakesTheNextRunRefresh) {
  for (const auto& account : kAccounts) {
    SCOPED_TRACE(account.name);
    CvctlHome h;
    LogIn(h, account);
    ClearLogs();
    ASSERT_EQ(GetClusters(h).status, 0);
    std::string rejected = OneBearer(*api_);
    api_->Control("POST", "/_sandbox/faults",
                 R"({"path": ")" + std::string(kListPath) + R"(", "status": 401, "times": 1})");

    ClearLogs();
    auto r = GetClusters(h);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: You must be logged in to the server (Unauthorized)\n");
    EXPECT_EQ(TokenGrants(*issuer_), std::vector<std::string>{});
    // The grant stays stored under its user, without its access token.
    EXPECT_EQ(h.Cvctl({"auth", "whoami"}).out, account.user + "\n");

    ClearLogs();
    r = GetClusters(h);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TokenGrants(*issuer_), std::vector<std::string>{account.refresh_grant});
    std::string renewed = OneBearer(*api_);
    EXPECT_NE(renewed, rejected);
    EXPECT_EQ(Claims(renewed).value("https://corvane.io/username", ""), account.user);
  }
}

// A watch whose stale token is refreshed as it starts has stored the new
// grant (the issuer has spent the old refresh token) by the time Ctrl-C ends
// it, with status 1 as kubectl's watch ends; the next run finds the grant.
TEST_F(AuthFlows, AWatchRefreshedAsItStartsKeepsTheGrantThroughCtrlC) {
  // As kPtyRunner, then Ctrl-C typed once the output holds argv[1].
  constexpr const char* kCtrlCRunner = R"(
import fcntl, os, pty, subprocess, sys, termios, time
m, s = pty.openpty()
p = subprocess.Popen(sys.argv[2:], stdin=s, stdout=subprocess.PIPE, stderr=sys.stderr, start_new_session=True,
                     preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
while p.poll() is None and termios.tcgetattr(s)[3] & termios.ECHO:
    time.sleep(0.005)
os.write(m, b"secret-pass\n")
out = b""
while sys.argv[1].encode() not in out:
    chunk = p.stdout.read1(4096)
    if not chunk:
        break
    out += chunk
os.write(m, b"\x03")
out += p.stdout.read()
sys.stdout.buffer.write(out)
code = p.wait()
sys.exit(128 - code if code < 0 else code)
)";
  CvctlHome h;
  issuer_->Set(R"({"tokenLifetime": 30, "rotateRefreshTokens": true})");
  LogIn(h);
  issuer_->Set(R"({"tokenLifetime": 3600})");
  ClearLogs();
  const std::string shown = "pulsarcluster.cloud.corvane.io/watched\n";
  ProcessResult r;
  std::thread watch([&] {
    ProcessOptions o;
    o.env["HOME"] = h.home().path();
    r = RunProcess(PythonPath(), {"-c", kCtrlCRunner, shown, CvctlPath(), "--keyring-backend", "file", "get",
                                  "pulsarclusters", "-n", "watched", "--watch-only", "-o", "name"},
                   o);
  });
  // The event comes once the watch is open, however slow the start.
  const std::string path = "/apis/cloud.corvane.io/v1alpha1/namespaces/watched/pulsarclusters";
  for (int i = 0; i < 300; ++i) {
    bool watching = false;
    for (const auto& e : Log(*api_)) watching = watching || (e["path"] == path && e["query"].contains("watch"));
    if (watching) break;
    usleep(100000);
  }
  api_->Control("POST", "/_sandbox/seed",
                R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"watched",)"
                R"("namespace":"watched"}})");
  watch.join();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, shown);
  EXPECT_EQ(TokenGrants(*issuer_), std::vector<std::string>{"refresh_token"});

  ClearLogs();
  auto next = GetClusters(h);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(TokenGrants(*issuer_), std::vector<std::string>{});
}

TEST_F(AuthFlows, RefusedOrExpiredDeviceCodeStoresNothing) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string settings;  // of the issuer
    std::string message;
  } cases[] = {
      {"refused in the browser", {"auth", "login"}, R"({"autoApprove": null, "deviceLifetime": 900})",
       "login failed: could not exchange code: the device was not authorized"},
      {"expired", {"auth", "login", "--skip-open"}, R"({"autoApprove": null, "deviceLifetime": 1})",
       "login failed: could not exchange code: the device code has expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CvctlHome h;
    h.Configure(issuer_->url());
    issuer_->Set(c.settings);
    auto r = h.Cvctl(c.args, {{"PATH", h.BinDir(true)}, {"FAKE_OPEN_MODE", "deny"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\n\nWaiting for login to complete...\n" + c.message + "\n")) << r.out;
    EXPECT_NE(r.err.find("Error: " + c.message + "\n"), std::string::npos) << r.err;

    r = h.Cvctl({"auth", "whoami"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Not logged in.\n");
    std::string dir = h.home().Path(".cvctl/credentials");
    EXPECT_TRUE(!Exists(dir) || std::filesystem::is_empty(dir));
  }
}

// Without a refresh token a stale grant fails every request, until the next login.
TEST_F(AuthFlows, NoRefreshLoginFailsOnceStale) {
  CvctlHome h;
  issuer_->Set(R"({"tokenLifetime": 30})");
  ClearLogs();
  LogIn(h, kAccounts[0], "--no-refresh");
  std::vector<std::string> scopes;
  for (const auto& e : Log(*issuer_)) {
    if (e["path"] == "/oauth/device/code") scopes.push_back(e["form"].value("scope", ""));
  }
  EXPECT_EQ(scopes, std::vector<std::string>{"openid email"});
  ClearLogs();
  for (int i = 0; i < 2; ++i) {
    auto r = GetClusters(h);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with(
        "RefreshGrant: the authorization grant has expired (no refresh token); please re-login\n"))
        << r.err;
  }
  EXPECT_EQ(Log(*api_).size(), 0u) << api_->Requests();
  EXPECT_EQ(TokenGrants(*issuer_), std::vector<std::string>{});

  issuer_->Set(R"({"tokenLifetime": 3600})");
  LogIn(h);
  EXPECT_EQ(GetClusters(h).status, 0);
}

// A redirect from the token or device endpoint is refused: the client secret,
// the refresh token or the client id goes nowhere else, and the run fails at
// once naming the status and the endpoint.
TEST_F(AuthFlows, TokenAndDeviceRequestsFollowNoRedirect) {
  // A second issuer that would answer the re-posted form.
  SandboxIssuer elsewhere({"--jwt-secret", kSecret, "--client", "sa:sec:sa@example.com", "--auto-approve", "0"});
  CvctlHome stale;
  LogInStale(stale);
  struct Case {
    std::string name;
    std::string path;  // of the redirect
    int status;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"activation", "/oauth/token", 307, {"auth", "activate-service-account", "-f", "KEY"},
       "activation failed: authentication failed using client credentials: could not exchange client credentials: "},
      {"activation, 302", "/oauth/token", 302, {"auth", "activate-service-account", "-f", "KEY"},
       "activation failed: authentication failed using client credentials: could not exchange client credentials: "},
      {"login", "/oauth/device/code", 308, {"auth", "login", "--skip-open"}, "login failed: "},
      {"refresh", "/oauth/token", 307, {"get", "pulsarclusters"}, "RefreshGrant: could not exchange refresh token: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CvctlHome fresh;
    const CvctlHome& h = c.name == "refresh" ? stale : fresh;
    if (&h == &fresh) ConfigureTLS(h);
    WriteFile(h.home().Path("key.json"),
              R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
    std::vector<std::string> args = c.args;
    for (auto& a : args) {
      if (a == "KEY") a = h.home().Path("key.json");
    }
    nlohmann::json fault = {{"path", c.path}, {"status", c.status}, {"redirect", elsewhere.url() + c.path}};
    issuer_->Control("POST", "/_sandbox/faults", fault.dump());
    elsewhere.ClearRequests();
    auto r = h.Cvctl(args);
    issuer_->Control("DELETE", "/_sandbox/faults");
    EXPECT_EQ(r.status, 1);
    std::string want = c.message + "Post \"" + issuer_->url() + c.path + "\": the answer is a redirect (" +
                       std::to_string(c.status) + "), which is not followed\n";
    EXPECT_TRUE(r.out.ends_with(want) || r.err.ends_with(want)) << r.out << r.err;
    EXPECT_EQ(Log(elsewhere).size(), 0u) << elsewhere.Requests();
  }
}

// A discovery answered with a redirect to another server is refused: that
// server, whose document names its own token endpoint, gets no request and
// so no client secret.
TEST_F(AuthFlows, DiscoveryFollowsNoRedirectToAnotherServer) {
  SandboxIssuer elsewhere({"--jwt-secret", kSecret, "--client", "sa:sec:sa@example.com"});
  const std::string doc = "/.well-known/openid-configuration";
  CvctlHome h;
  ConfigureTLS(h);
  WriteFile(h.home().Path("key.json"),
            R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
  nlohmann::json fault = {{"path", doc}, {"status", 302}, {"redirect", elsewhere.url() + doc}};
  issuer_->Control("POST", "/_sandbox/faults", fault.dump());
  ClearLogs();
  auto r = h.Cvctl({"auth", "activate-service-account", "-f", h.home().Path("key.json")});
  issuer_->Control("DELETE", "/_sandbox/faults");
  EXPECT_EQ(r.status, 1);
  std::string want = "Get \"" + issuer_->url() + doc + "\": redirect (302) to another origin " + elsewhere.url() +
                     " refused\n";
  EXPECT_TRUE(r.out.ends_with(want) || r.err.ends_with(want)) << r.out << r.err;
  EXPECT_EQ(Log(elsewhere).size(), 0u) << elsewhere.Requests();
  EXPECT_EQ(TokenGrants(*issuer_), std::vector<std::string>{});
}

// One discovery read per run, and one connection to the issuer for the
// discovery and the refresh, however many clients the command builds.
TEST_F(AuthFlows, TheIssuerIsReadOncePerRun) {
  api_->Control("POST", "/_sandbox/seed?count=3&namespace=many&kind=PulsarCluster&prefix=pc-", "{}");
  for (const auto& account : kAccounts) {
    SCOPED_TRACE(account.name);
    CvctlHome h;
    LogInStale(h, account);
    for (std::vector<std::string> args : {std::vector<std::string>{"get", "pulsarclusters", "-n", "many"},
                                          {"describe", "pulsarclusters", "-n", "many", "pc-00000", "pc-00001", "pc-00002"}}) {
      SCOPED_TRACE(args[0]);
      ClearLogs();
      auto r = h.Cvctl(args);
      ASSERT_EQ(r.status, 0) << r.err;
      int discoveries = 0;
      std::set<int> connections;
      for (const auto& e : Log(*issuer_)) {
        if (e["path"] == "/.well-known/openid-configuration") ++discoveries;
        connections.insert(e["remotePort"].get<int>());
      }
      EXPECT_EQ(discoveries, 1) << issuer_->Requests();
      EXPECT_EQ(connections.size(), 1u) << issuer_->Requests();
    }
    // The first run refreshed the stale grant; the second found it fresh.
    EXPECT_EQ(TokenGrants(*issuer_), std::vector<std::string>{});
  }
}

// An issuer that accepts and then sends nothing, at discovery (a login) or at
// the token endpoint (the refresh of a stale grant, which the command's
// retries would ask for again), ends the command with an error naming it once
// the silence bound has passed.
TEST_F(AuthFlows, ASilentIssuerEndsTheCommand) {
  CvctlHome stale, fresh;
  LogInStale(stale);
  SandboxIssuer silent;
  silent.Control("POST", "/_sandbox/faults", R"({"path": "/.well-known/openid-configuration", "delay": 600})");
  fresh.Configure("http://alice:PW@" + silent.host_port());
  issuer_->Control("POST", "/_sandbox/faults", R"({"path": "/oauth/token", "delay": 600})");
  ProcessResult login, refresh;
  std::thread t([&] { login = fresh.Cvctl({"auth", "login", "--skip-open"}); });
  refresh = GetClusters(stale);
  t.join();
  const std::string doc = "http://alice:***@" + silent.host_port() + "/.well-known/openid-configuration";
  EXPECT_EQ(login.status, 1);
  EXPECT_NE(login.out.find("could not get well known endpoints from url " + doc + ": Get \"" + doc +
                           "\": the issuer sent nothing for 20s\n"),
            std::string::npos)
      << login.out << login.err;
  EXPECT_EQ(refresh.status, 1);
  EXPECT_NE(refresh.err.find("RefreshGrant: could not exchange refresh token: Post \"" + issuer_->url() +
                             "/oauth/token\": the issuer sent nothing for 20s"),
            std::string::npos)
      << refresh.err;
  EXPECT_EQ((login.out + login.err + refresh.err).find("PW"), std::string::npos);
}

// An issuer URL that names no issuer (the API server's, a path off by one),
// or a document without the endpoints a flow posts to, ends the login and the
// activation before any form is sent, naming the discovery URL and the fault.
TEST_F(AuthFlows, AWrongIssuerURLIsRefusedBeforeAnyForm) {
  SandboxAPIServer plain;
  const std::string doc = "/.well-known/openid-configuration";
  auto answered = [&](const std::string& issuer) {
    return "could not get well known endpoints from url " + issuer + doc + ": the issuer answered 404 Not Found\n";
  };
  auto names_no = [&](const std::string& member) {
    return "could not use well known endpoints from url " + issuer_->url() + doc + ": the document names no " +
           member + "\n";
  };
  struct Case {
    std::string name, issuer;
    nlohmann::json discovery;  // members of the sandbox's document
    std::string login, activation;
  } cases[] = {
      {"the API server", plain.url(), {}, answered(plain.url()), answered(plain.url())},
      {"a path off by one", issuer_->url() + "/oauth", {}, answered(issuer_->url() + "/oauth"),
       answered(issuer_->url() + "/oauth")},
      {"no endpoints", issuer_->url(), {{"token_endpoint", nullptr}, {"device_authorization_endpoint", nullptr}},
       names_no("device_authorization_endpoint"), names_no("token_endpoint")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CvctlHome h;
    h.Configure(c.issuer);
    WriteFile(h.home().Path("key.json"),
              R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
    issuer_->Set(nlohmann::json{{"discovery", c.discovery.is_null() ? nlohmann::json::object() : c.discovery}}.dump());
    ClearLogs();
    plain.ClearRequests();
    auto login = h.Cvctl({"auth", "login", "--skip-open"});
    auto activation = h.Cvctl({"auth", "activate-service-account", "-f", h.home().Path("key.json")});
    issuer_->Set(R"({"discovery": {}})");
    EXPECT_EQ(login.status, 1);
    EXPECT_TRUE(login.out.ends_with(c.login)) << login.out;
    EXPECT_EQ(activation.status, 1);
    EXPECT_TRUE(activation.out.ends_with(c.activation)) << activation.out;
    for (const SandboxServer* s : {static_cast<const SandboxServer*>(issuer_), static_cast<const SandboxServer*>(&plain)}) {
      for (const auto& e : Log(*s)) EXPECT_EQ(e["method"], "GET") << e.dump();
    }
  }
}

// A device answer with control characters and a URL that is no web page:
// the text is shown without them and nothing is opened.
TEST_F(AuthFlows, HostileDeviceAnswerIsShownCleanAndNotOpened) {
  CvctlHome h;
  h.Configure(issuer_->url());
  nlohmann::json answer = {{"device_code", "dc"},
                           {"user_code", "AB\x1b[2J\xc2\x9b" "1mCD"},
                           {"verification_uri", "https://issuer.example/\aact\rivate\xc2\x9b" "2J\nnext"},
                           {"verification_uri_complete", "file:///etc/passwd"},
                           {"expires_in", 60},
                           {"interval", 1}};
  nlohmann::json fault = {{"path", "/oauth/device/code"}, {"status", 200}, {"times", 1},
                          {"contentType", "application/json"}, {"body", answer.dump()}};
  issuer_->Control("POST", "/_sandbox/faults", fault.dump());
  std::string open_log = h.home().Path("opened");
  auto r = h.Cvctl({"auth", "login"}, {{"PATH", h.BinDir(true)}, {"FAKE_OPEN_LOG", open_log}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Please follow these steps to complete the login procedure:\n"
            "1. Using your web browser, go to: https://issuer.example/activate2J\nnext\n"
            "2. Enter the following code: AB[2J1mCD\n\nWaiting for login to complete...\n"
            "login failed: could not exchange code: Invalid or unknown device code. (invalid_grant)\n");
  EXPECT_FALSE(Exists(open_log)) << ReadFile(open_log);
}

// What a hostile issuer chose (a Location, a discovery member, an error
// description) reaches the terminal escaped as Go's %q escapes it, and the
// password of a URL the user gave (the issuer's, a proxy's) is shown as "***".
TEST_F(AuthFlows, HostileIssuerTextsAndURLPasswordsAreNotShownRaw) {
  const std::string doc = "/.well-known/openid-configuration";
  const std::string activate = "activation failed: authentication failed using client credentials: ";
  const std::string exchange = activate + "could not exchange client credentials: ";
  const std::string userinfo_issuer = "http://alice:PW@" + issuer_->host_port();
  const std::string redacted_issuer = "http://alice:***@" + issuer_->host_port();
  struct Case {
    std::string name;
    nlohmann::json fault;      // on the issuer; null for none
    nlohmann::json discovery;  // members of the discovery document
    std::string issuer;        // "" for the sandbox's URL
    std::string want;          // the end of the output
    std::map<std::string, std::string> env;
  } cases[] = {
      {"Location path", {{"path", doc}, {"status", 302}, {"redirect", "/fi\x1b]0;PWNED\x07\x1b[2Jnal"}}, {}, "",
       "Get \"" + issuer_->url() + doc + "\": parse \"/fi\\x1b]0;PWNED\\a\\x1b[2Jnal\": Bad path\n"},
      {"Location with CR", {{"path", doc}, {"status", 302}, {"redirect", "/a\rb"}}, {}, "",
       "Get \"" + issuer_->url() + doc + "\": parse \"/a\\rb\": Bad path\n"},
      {"Location host", {{"path", doc}, {"status", 302}, {"redirect", "http://\u009b2J.test/"}}, {}, "",
       "Get \"" + issuer_->url() + doc + "\": redirect (302) to another origin http://\\x9b2J.test refused\n"},
      {"error description",
       {{"path", "/oauth/token"}, {"status", 401}, {"contentType", "application/json"},
        {"body", R"({"error":"invalid_client","error_description":"No\u001b]0;PWNED\u0007\u001b[2J\r"})"}},
       {}, "", exchange + "No\\x1b]0;PWNED\\a\\x1b[2J\\r (invalid_client)\n"},
      {"token endpoint",
       nullptr, {{"token_endpoint", "http://bob:s3cret@127.0.0.1:1/\u001b]0;PWNED\u0007/oauth/token"}}, "",
       exchange + "Post \"http://bob:***@127.0.0.1:1/\\x1b]0;PWNED\\a/oauth/token\": "},
      {"issuer password", {{"path", doc}, {"status", 302}, {"redirect", "http://other.test/"}}, {}, userinfo_issuer,
       "could not get well known endpoints from url " + redacted_issuer + doc + ": Get \"" + redacted_issuer + doc + "\": redirect (302) to another origin http://other.test refused\n"},
      {"proxy password", nullptr, {}, "https://issuer.example.invalid",
       "Unsupported proxy syntax in 'http://bob:***@[bad'\n", {{"HTTPS_PROXY", "http://bob:s3cret@[bad"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CvctlHome h;
    h.Configure(c.issuer.empty() ? issuer_->url() : c.issuer, api_->url(),
                "certificate-authority-data: " + Base64(api_->ca_pem()) + "\n");
    WriteFile(h.home().Path("key.json"),
              R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
    issuer_->Control("DELETE", "/_sandbox/faults");
    if (!c.fault.is_null()) issuer_->Control("POST", "/_sandbox/faults", c.fault.dump());
    issuer_->Set(nlohmann::json{{"discovery", c.discovery.is_null() ? nlohmann::json::object() : c.discovery}}.dump());
    auto r = h.Cvctl({"auth", "activate-service-account", "-f", h.home().Path("key.json")}, c.env);
    issuer_->Set(R"({"discovery": {}})");
    issuer_->Control("DELETE", "/_sandbox/faults");
    EXPECT_EQ(r.status, 1);
    std::string shown = r.out + r.err;
    EXPECT_NE(shown.find(c.want), std::string::npos) << shown;
    EXPECT_EQ(shown.find_first_of("\x1b\x07\r\x7f\x9b"), std::string::npos) << shown;
    for (size_t at = shown.find("PW"); at != std::string::npos; at = shown.find("PW", at + 1)) {
      EXPECT_EQ(shown.compare(at, 5, "PWNED"), 0) << shown;
    }
    EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
  }
}

// The user name that the issuer put in the token, or the key file its
// client_email, is shown without its control characters.
TEST_F(AuthFlows, HostileUserNameIsShownClean) {
  const std::string hostile = "sa\x1b]0;PWNED\x07\xc2\x9b" "2J@example.com";
  const std::string clean = "sa]0;PWNED2J@example.com";
  for (const auto& account : kAccounts) {
    SCOPED_TRACE(account.name);
    CvctlHome h;
    ConfigureTLS(h);
    issuer_->Set(nlohmann::json{{"autoApprove", 0}, {"user", hostile}}.dump());
    std::vector<std::string> args{"auth", "login", "--skip-open"};
    if (account.service_account) {
      WriteFile(h.home().Path("key.json"), nlohmann::json{{"type", "cv_service_account"}, {"client_id", "sa"},
                                                          {"client_secret", "sec"}, {"client_email", hostile}}.dump());
      args = {"auth", "activate-service-account", "-f", h.home().Path("key.json")};
    }
    auto r = h.Cvctl(args);
    issuer_->Set(nlohmann::json{{"user", kUser}}.dump());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("Logged in as " + clean + ".\nWelcome to Corvane Cloud!\n")) << r.out;
    EXPECT_EQ(h.Cvctl({"auth", "whoami"}).out, clean + "\n");
  }
}

}  // namespace
}  // namespace cv::e2e
