// auth get-token and auth export-service-account against the sandbox API
// server and issuer: the instance's own issuer, both flows, nothing stored;
// readiness polling and the key file's mode.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "test/e2e/auth_sandbox.h"
#include "test/e2e/support/loopback.h"

namespace cv::e2e {
namespace {

constexpr const char* kKey =
    R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})";

nlohmann::json Log(const SandboxServer& s) { return nlohmann::json::parse(s.Requests())["items"]; }

class AuthInstance : public ::testing::Test, public CvctlHome {
 protected:
  static void SetUpTestSuite() {
    issuer_ = new SandboxIssuer({"--interval", "1", "--client", "sa:sec:sa@example.com"});
    api_ = new SandboxAPIServer();
  }
  static void TearDownTestSuite() {
    delete issuer_;
    delete api_;
  }
  void SetUp() override {
    api_->Control("DELETE", "/_sandbox/objects");
    issuer_->Set(R"({"autoApprove": 0})");
    Configure(issuer_->url(), api_->url(), "context:\n  namespace: org\n");
    WriteFile(home().Path("key.json"), kKey);
  }
  // A PulsarInstance "org/<name>" with `status`.
  void SeedInstance(const std::string& name, const std::string& status) {
    api_->Control("POST", "/_sandbox/seed",
                  R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarInstance",
                      "metadata": {"name": ")" + name + R"(", "namespace": "org"}, "spec": {"availabilityMode": "zonal"},
                      "status": )" + status + "}");
  }
  std::string OAuth2Status(const std::string& issuer) {
    return R"({"auth": {"type": "oauth2", "oauth2": {"issuerURL": ")" + issuer + R"(", "audience": "urn:pulsar"}}})";
  }
  // A ServiceAccount "org/<name>" with `conditions` and the key data `key`.
  std::string Account(const std::string& name, const std::string& conditions, const std::string& key = Base64(kKey)) {
    return R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "ServiceAccount",
               "metadata": {"name": ")" + name + R"(", "namespace": "org"}, "spec": {},
               "status": {"privateKeyData": ")" + key + R"(", "conditions": )" + conditions + "}}";
  }

  static inline SandboxIssuer* issuer_ = nullptr;
  static inline SandboxAPIServer* api_ = nullptr;
};

TEST_F(AuthInstance, GetTokenRefusesBadArgumentsAndUnreadyInstances) {
  SeedInstance("pending", "{}");
  SeedInstance("saml", R"({"auth": {"type": "saml", "oauth2": {"issuerURL": "https://x/", "audience": "a"}}})");
  SeedInstance("bare", R"({"auth": {"type": "oauth2"}})");
  SeedInstance("fileissuer", OAuth2Status("file:///etc/passwd"));
  SeedInstance("ftpissuer", OAuth2Status("ftp://u:PW@host/\\u001b[2J"));
  const std::string not_ready = "the pulsar instance is not ready to receive tokens, try again in a few minutes";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, "requires at least 1 arg(s), only received 0"},
      {{"inst"}, "use --login to use your user credentials or --key-file to use a service account"},
      {{"", "--login"}, "please specify the pulsar instance to get a token for"},
      {{"missing", "--login"}, "pulsarinstances.cloud.corvane.io \"missing\" not found"},
      {{"pending", "--login"}, not_ready},
      {{"saml", "--login"}, not_ready},
      {{"bare", "-f", home().Path("key.json")}, not_ready},
      {{"fileissuer", "--login"}, "the pulsar instance's issuer URL \"file:///etc/passwd\" is not an http or https URL"},
      {{"ftpissuer", "--login"}, R"(the pulsar instance's issuer URL "ftp://u:***@host/\x1b[2J" is not an http or https URL)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"auth", "get-token"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Cvctl(args);
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.err), std::string::npos) << r.out << r.err;
  }
  EXPECT_EQ(Log(*issuer_).size(), 0u) << issuer_->Requests();
}

TEST_F(AuthInstance, GetTokenWithAKeyFilePrintsTheTokenAlone) {
  SeedInstance("inst", OAuth2Status(issuer_->url() + "/"));
  for (bool login : {false, true}) {
    std::vector<std::string> args{"auth", "get-token", "inst", "-f", home().Path("key.json")};
    if (login) args.push_back("--login");  // the key file wins
    auto r = Cvctl(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with("ey")) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  }
  auto log = Log(*issuer_);
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back()["body"].get<std::string>().find("grant_type=client_credentials"), std::string::npos)
      << log.back().dump();
  auto whoami = Cvctl({"auth", "whoami"});
  EXPECT_EQ(whoami.err, "Not logged in.\n");  // nothing stored
}

// The loopback API server and issuer are asked directly whatever the proxy
// variables say, libcurl's own among them: nothing, the client secret's form
// least of all, reaches the proxy.
TEST_F(AuthInstance, LoopbackServersAreNeverProxied) {
  SeedInstance("inst", OAuth2Status(issuer_->url() + "/"));
  std::atomic<int> proxied{0};
  LoopbackServer proxy([&](const std::string&) {
    ++proxied;
    return LoopbackAnswer{502, "{}"};
  });
  std::map<std::string, std::string> env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    env[name] = proxy.url();
  }
  auto r = Cvctl({"auth", "get-token", "inst", "-f", home().Path("key.json")}, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("ey")) << r.out;
  EXPECT_EQ(proxied.load(), 0);
}

TEST_F(AuthInstance, GetTokenLogsInWithTheRobotBrowser) {
  SeedInstance("inst", OAuth2Status(issuer_->url() + "/"));
  issuer_->Set(R"({"autoApprove": null})");
  issuer_->ClearRequests();
  auto r = Cvctl({"auth", "get-token", "inst", "--login"},
                 {{"PATH", BinDir(true)}, {"FAKE_OPEN_MODE", "approve"}, {"FAKE_OPEN_USER", "robot@example.com"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto devices = nlohmann::json::parse(issuer_->Control("GET", "/_sandbox/devices"))["items"];
  ASSERT_FALSE(devices.empty());
  std::string head = "We've launched your web browser to complete the login process.\nVerification code: " +
                     devices.back()["user_code"].get<std::string>() +
                     "\n\nWaiting for login to complete...\nLogged in as robot@example.com.\nWelcome to Apache Pulsar!\n\n"
                     "Use the following access token to access Pulsar instance 'org/inst':\n\n";
  ASSERT_TRUE(r.out.starts_with(head)) << r.out;
  std::string token = r.out.substr(head.size());
  EXPECT_TRUE(token.starts_with("ey")) << token;
  EXPECT_EQ(token.find('\n'), token.size() - 1) << token;

  std::string device_request;
  for (const auto& e : Log(*issuer_)) {
    if (e["path"] == "/oauth/device/code") device_request = e["body"];
  }
  EXPECT_NE(device_request.find("scope=openid+email+admin"), std::string::npos) << device_request;
  EXPECT_NE(device_request.find("audience=urn%3Apulsar"), std::string::npos) << device_request;
  EXPECT_NE(device_request.find("client_id=cid"), std::string::npos) << device_request;
  EXPECT_EQ(Cvctl({"auth", "whoami"}).err, "Not logged in.\n");
}

// The user name the issuer chose is shown without its control characters.
TEST_F(AuthInstance, GetTokenShowsAHostileUserNameClean) {
  SeedInstance("inst", OAuth2Status(issuer_->url() + "/"));
  issuer_->Set(R"({"user": "robot\u001b]0;PWNED\u0007@example.com"})");
  auto r = Cvctl({"auth", "get-token", "inst", "--login"}, {{"PATH", BinDir(false)}});
  issuer_->Set(R"({"user": "sandbox-user@example.com"})");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nLogged in as robot]0;PWNED@example.com.\nWelcome to Apache Pulsar!\n"), std::string::npos)
      << r.out;
}

TEST_F(AuthInstance, ExportWritesTheKeyOfAReadyAccount) {
  api_->Control("POST", "/_sandbox/seed", "[" +
                Account("ready", R"([{"type": "Ready", "status": "True"}])") + "," +
                Account("second", R"([{"type": "Ready", "status": "False"}, {"type": "Ready", "status": "True"}])") + "," +
                Account("nokey", R"([{"type": "Ready", "status": "True"}])", "") + "," +
                Account("notbase64", R"([{"type": "Ready", "status": "True"}])", "a!b") + "]");
  for (const char* name : {"ready", "second"}) {
    SCOPED_TRACE(name);
    std::string out = home().Path(std::string(name) + ".json");
    WriteFile(out, "old contents that are longer than the key file itself ............................................", 0644);
    auto r = Cvctl({"auth", "export-service-account", name, "-f", out});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Wrote private key file '" + out + "'.\n");
    EXPECT_EQ(ReadFile(out), kKey);
    EXPECT_EQ(FileMode(out), 0600);
  }
  auto r = Cvctl({"auth", "export-service-account", "nokey", "-f", home().Path("nokey.json")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("service account is in an unexpected state"), std::string::npos) << r.out;
  r = Cvctl({"auth", "export-service-account", "notbase64", "-f", home().Path("nokey.json")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("DecodeString: "), std::string::npos) << r.out;
  EXPECT_FALSE(Exists(home().Path("nokey.json")));
  r = Cvctl({"auth", "export-service-account", "ready", "-f", home().Path("no/such/dir/k.json")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("WriteFile: open " + home().Path("no/such/dir/k.json") + ": no such file or directory"),
            std::string::npos) << r.out;
  r = Cvctl({"auth", "export-service-account", "ready"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("required flag(s) \"key-file\" not set"), std::string::npos) << r.out;
}

// The key file is replaced whole: a write that fails (at a file-size limit,
// as on a full disk) keeps the old key and leaves no temporary file beside
// it. A link that another user planted in a shared sticky directory is not
// followed to the file it names.
TEST_F(AuthInstance, ExportKeepsTheOldKeyWhenTheWriteFails) {
  api_->Control("POST", "/_sandbox/seed", Account("ready", R"([{"type": "Ready", "status": "True"}])"));
  const char* limited = R"(
import os, resource, signal, sys
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16))
os.execv(sys.argv[1], sys.argv[1:])
)";
  std::filesystem::create_directories(home().Path("keys"));
  const std::string out = home().Path("keys/k.json"), old_key = "the previous key, still wanted\n";
  WriteFile(out, old_key, 0600);
  ProcessOptions o;
  o.env["HOME"] = home().path();
  auto r = RunProcess(PythonPath(), {"-c", limited, CvctlPath(), "auth", "export-service-account", "ready", "-f", out},
                      o);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("WriteFile: write " + out + ": file too large"), std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(ReadFile(out), old_key);
  EXPECT_EQ(FileMode(out), 0600);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home().Path("keys")),
                          std::filesystem::directory_iterator()),
            1);

  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs lchown, so root";
  const std::string shared = home().Path("shared"), victim = home().Path("victim"), link = shared + "/k.json";
  std::filesystem::create_directories(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  WriteFile(victim, "another file\n", 0644);
  std::filesystem::create_symlink(victim, link);
  ASSERT_EQ(lchown(link.c_str(), 54321, 54321), 0);
  r = Cvctl({"auth", "export-service-account", "ready", "-f", link});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("WriteFile: open " + link + ": permission denied"), std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(ReadFile(victim), "another file\n");
  EXPECT_EQ(FileMode(victim), 0644);
}

TEST_F(AuthInstance, ExportWaitsForReadinessUnlessTold) {
  api_->Control("POST", "/_sandbox/seed", Account("later", R"([{"type": "Ready", "status": "False"}])"));
  auto r = Cvctl({"auth", "export-service-account", "later", "--no-wait", "-f", home().Path("k.json")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Service account 'org/later' isn't ready.\n");
  EXPECT_FALSE(Exists(home().Path("k.json")));

  // The account becomes ready once the command has found it unready twice.
  const std::string path = "/apis/cloud.corvane.io/v1alpha1/namespaces/org/serviceaccounts/later";
  auto gets = [&] {
    int n = 0;
    for (const auto& e : Log(*api_)) n += e["method"] == "GET" && e["path"] == path;
    return n;
  };
  api_->ClearRequests();
  std::thread run([&] { r = Cvctl({"auth", "export-service-account", "later", "-f", home().Path("k.json")}); });
  for (int i = 0; i < 600 && gets() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  api_->Control("POST", "/_sandbox/seed", Account("later", R"([{"type": "Ready", "status": "True"}])"));
  run.join();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(home().Path("k.json")), kKey);
  EXPECT_GE(gets(), 3);  // not ready, not ready, ready
}

TEST_F(AuthInstance, ExportEndsAtOnceOnInterrupt) {
  api_->Control("POST", "/_sandbox/seed", Account("never", "[]"));
  // Interrupts the waiting command after 1.5 seconds; prints its status and how long it took to end.
  const char* runner = R"(
import signal, subprocess, sys, time
p = subprocess.Popen(sys.argv[1:])
time.sleep(1.5)
t = time.monotonic()
p.send_signal(signal.SIGINT)
p.wait()
print(p.returncode, time.monotonic() - t < 0.5)
)";
  ProcessOptions o;
  o.env["HOME"] = home().path();
  auto r = RunProcess(PythonPath(), {"-c", runner, CvctlPath(), "auth", "export-service-account", "never", "-f",
                                     home().Path("never.json")}, o);
  EXPECT_EQ(r.out, "-2 True\n") << r.err;
  EXPECT_FALSE(Exists(home().Path("never.json")));
}

TEST_F(AuthInstance, UserReviewPrintsOneCompactLinePerUser) {
  api_->Control("POST", "/_sandbox/create-responses", R"({"group": "authorization.corvane.io",
      "resource": "selfsubjectuserreviews", "merge": {"status": {"users": [
        {"kind": "User", "name": "alice", "namespace": "org", "apiGroup": "cloud.corvane.io",
         "organization": {"displayName": "Org <One>"}},
        {"name": "bob"}]}}})");
  api_->ClearRequests();
  auto r = Cvctl({"auth", "user-review"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            R"({"kind":"User","name":"alice","namespace":"org","apiGroup":"cloud.corvane.io","organization":{"displayName":"Org \u003cOne\u003e"}})"
            "\n"
            R"({"kind":"","name":"bob","namespace":"","apiGroup":"","organization":{"displayName":""}})"
            "\n");
  auto log = Log(*api_);
  ASSERT_EQ(log.size(), 1u) << log.dump();
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["path"], "/apis/authorization.corvane.io/v1alpha1/selfsubjectuserreviews");
  EXPECT_EQ(log[0]["rawQuery"], "timeout=30s");
  EXPECT_EQ(nlohmann::json::parse(log[0]["body"].get<std::string>()),
            nlohmann::json::parse(R"({"kind":"SelfSubjectUserReview","apiVersion":"authorization.corvane.io/v1alpha1",
                                      "metadata":{"creationTimestamp":null},"spec":{},"status":{"users":null}})"));

  api_->Control("POST", "/_sandbox/create-responses", R"({"group": "authorization.corvane.io",
      "resource": "selfsubjectuserreviews", "merge": null})");
  r = Cvctl({"auth", "user-review"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = Cvctl({"auth", "user-review", "extra"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("unknown command \"extra\" for \"cvctl auth user-review\""), std::string::npos) << r.out;
}

// Key files and template files are read to a byte past their bound: a file
// one byte too long is refused, a key file with the JSON bound's words, and
// /dev/zero under a memory limit ends at once with the same words, not with
// the memory gone.
TEST_F(AuthInstance, KeyAndTemplateFilesAreReadToABytePastTheirBound) {
  SeedInstance("inst", OAuth2Status(issuer_->url() + "/"));
  issuer_->ClearRequests();
  const size_t kKeyBound = size_t{4} << 20, kTemplateBound = size_t{16} << 20;
  const std::string too_long = "JSON document of 4194305 bytes exceeds the limit of 4194304 bytes";
  struct Case {
    std::vector<std::string> args;  // "F" stands for the file
    size_t bound;
    std::string want;  // in the output, "F" for the file
  } cases[] = {
      {{"auth", "activate-service-account", "-f", "F"}, kKeyBound,
       "activation failed: could not get client credentials: " + too_long},
      {{"auth", "get-token", "inst", "-f", "F"}, kKeyBound, "could not get client credentials: " + too_long},
      {{"logs", "-i", "inst", "-c", "c", "--name", "fn", "--pulsar-tenant", "t", "--pulsar-namespace", "n",
        "-u", "http://127.0.0.1:1", "--key-file", "F"},
       kKeyBound, "could not get client credentials: " + too_long},
      {{"get", "pulsarinstances", "-o", "go-template-file=F"}, kTemplateBound,
       "error: error reading --template F, read F: file too large\n"},
      {{"get", "pulsarinstances", "-o", "jsonpath-file=F"}, kTemplateBound,
       "error: error reading --template F, read F: file too large\n"},
      {{"get", "pulsarinstances", "-o", "custom-columns-file=F"}, kTemplateBound,
       "error: error reading template F, read F: file too large\n"},
  };
  std::vector<std::string> files{"one past"};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  files.push_back("/dev/zero");  // a sanitizer's shadow memory does not fit under the limit
#endif
  for (const auto& c : cases) {
    for (const auto& which : files) {
      const std::string file = which == "/dev/zero" ? which : home().Path("over-" + std::to_string(c.bound));
      if (which != "/dev/zero" && !Exists(file)) {
        WriteFile(file, "");
        std::filesystem::resize_file(file, c.bound + 1);
      }
      const std::string limit = which == "/dev/zero" ? "ulimit -v 524288 && " : "";
      std::vector<std::string> args{"-c", kPtyRunner, "/bin/sh", "-c", limit + "exec \"$0\" \"$@\"",
                                    CvctlPath(), "--keyring-backend", "file"};
      auto named = [&](std::string text) {
        for (size_t p = 0; (p = text.find('F', p)) != std::string::npos; p += file.size()) text.replace(p, 1, file);
        return text;
      };
      for (const auto& a : c.args) args.push_back(named(a));
      SCOPED_TRACE(JoinArgs(args));
      ProcessOptions o;
      o.env["HOME"] = home().path();
      o.timeout = std::chrono::seconds(60);
      auto r = RunProcess(PythonPath(), args, o);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE((r.out + r.err).find(named(c.want)), std::string::npos) << r.out << r.err;
    }
  }
  for (const auto& e : Log(*issuer_)) EXPECT_EQ(e["method"], "GET") << e.dump();  // discovery alone
}

}  // namespace
}  // namespace cv::e2e
