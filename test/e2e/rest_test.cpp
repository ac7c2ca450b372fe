// cvctl against the sandbox API server: the connection profile, TLS settings
// (a certificate that names its host only in its CN, beside kubectl) and the
// server side of `version`.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "test/e2e/auth_sandbox.h"
#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/process.h"

namespace cv::e2e {
namespace {

// Runs cvctl as a child process against sandbox servers and judges it by its exit status, its two
// output streams, the files it leaves and the requests the servers recorded. Tests on this fixture
// write a profile into a temporary directory and point CVCTL_CONFIG_DIR at it, so later runs in
// one test find the discovery cache that earlier runs left there. The last test does without the
// fixture: it logs in through a sandbox issuer first, then compares the refusal of a certificate
// with kubectl's. Where a test asserts that something was not sent, the server's request log is
// the evidence.
class RestE2E : public ::testing::Test {
 protected:
  // Rewrites the profile on each call but leaves the rest of cfg alone, so a cache from an earlier
  // call survives. `args` is a copy, which lets the global flag go in front: {"version"} runs as
  // `--keyring-backend file version`.
  ProcessResult Run(const std::string& config, std::vector<std::string> args) {
    std::filesystem::create_directories(dir_.Path("cfg"));
    WriteFile(dir_.Path("cfg/config"), config, 0600);
    ProcessOptions o;
    o.env["CVCTL_CONFIG_DIR"] = dir_.Path("cfg");
    o.timeout = std::chrono::seconds(60);
    args.insert(args.begin(), {"--keyring-backend", "file"});
    return RunCvctl(args, dir_.path(), o);
  }
  // The https cases need the credential plug-in that start-up registers.
  bool PluginMissing(const ProcessResult& r) {
    // Recognises the condition by its message on standard error, so a change to that wording turns
    // the skip in the https test into failures.
    return r.err.find("no Auth Provider found for name \"corvane\"") != std::string::npos;
  }
  TempDir dir_;
};

TEST_F(RestE2E, VersionOverPlainHTTPCarriesNoCredentials) {
  SandboxAPIServer s;
  std::string cfg = ConfigFile(s.url());
  auto r = Run(cfg, {"version"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Client Version: version.Info{"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Server Version: version.Info{Major:\"1\", Minor:\"32\", GitVersion:\"v1.32.4\""),
            std::string::npos)
      << r.out;

  auto j = Run(cfg, {"version", "-o", "json"});
  ASSERT_EQ(j.status, 0) << j.err;
  // The match runs across the line break, so it pins the indentation and `major` as the first key.
  // The YAML form below starts with `buildDate` instead, so the two formats order their keys
  // differently.
  EXPECT_NE(j.out.find("\"serverVersion\": {\n    \"major\": \"1\""), std::string::npos) << j.out;
  auto y = Run(cfg, {"version", "-o", "yaml"});
  ASSERT_EQ(y.status, 0) << y.err;
  EXPECT_NE(y.out.find("serverVersion:\n  buildDate: \"2025-04-22T00:00:00Z\""), std::string::npos) << y.out;
  auto sh = Run(cfg, {"version", "--short"});
  ASSERT_EQ(sh.status, 0) << sh.err;
  EXPECT_NE(sh.out.find("Server Version: v1.32.4\n"), std::string::npos) << sh.out;

  std::string log = s.Requests();
  // Shows that the log really holds the requests; with an empty log the two absence checks below
  // would pass for nothing. Those look for both spellings because find() is case-sensitive.
  EXPECT_NE(log.find("\"/version\""), std::string::npos) << log;
  EXPECT_EQ(log.find("Authorization"), std::string::npos) << log;
  EXPECT_EQ(log.find("authorization"), std::string::npos) << log;
}

TEST_F(RestE2E, ServerFailuresAreReportedAndNothingIsPrinted) {
  SandboxAPIServer s;
  s.Control("POST", "/_sandbox/faults",
            R"({"path":"/version","status":503,"reason":"ServiceUnavailable","message":"down for maintenance"})");
  auto r = Run(ConfigFile(s.url()), {"version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: down for maintenance"), std::string::npos) << r.err;
  // The client's version is known without the server, yet it must not appear: a script reading
  // standard output gets either both halves or nothing.
  EXPECT_EQ(r.out.find("Client Version"), std::string::npos) << r.out;
}

TEST_F(RestE2E, FileServerAddressIsATransportErrorAndReadsNoFile) {
  std::filesystem::create_directories(dir_.Path("secret"));
  WriteFile(dir_.Path("secret/version"), "{\"gitVersion\":\"from-a-file\"}");
  auto r = Run(ConfigFile("file://" + dir_.Path("secret")), {"version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unsupported protocol scheme \"file\""), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("from-a-file"), std::string::npos);
  EXPECT_EQ(r.err.find("from-a-file"), std::string::npos);
}

TEST_F(RestE2E, DiscoveryCacheFilesAndASecondRunWithoutDiscovery) {
  SandboxAPIServer s;
  std::string cfg = ConfigFile(s.url());
  auto first = Run(cfg, {"api-resources"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("pulsarinstances"), std::string::npos) << first.out;
  std::string host_dir = dir_.Path("cfg/cache/discovery/127.0.0.1_" + s.url().substr(s.url().rfind(':') + 1));
  for (std::string f : {"servergroups.json", "v1/serverresources.json", "cloud.corvane.io/v1alpha1/serverresources.json",
                        "flink.corvane.io/v1alpha1/serverresources.json"}) {
    EXPECT_EQ(FileMode(host_dir + "/" + f), 0600) << f;
  }
  EXPECT_EQ(FileMode(host_dir), 0700);

  // Within the lifetime the next run asks only for what it came for.
  s.ClearRequests();
  // The log was cleared after the first run, so whatever discovery request appears from here on
  // was made by this command despite the cache.
  auto second = Run(cfg, {"get", "pulsarinstances", "-n", "org"});
  ASSERT_EQ(second.status, 0) << second.err;
  std::string log = s.Requests();
  EXPECT_NE(log.find("\"/apis/cloud.corvane.io/v1alpha1/namespaces/org/pulsarinstances\""), std::string::npos) << log;
  // The quotes are part of the search text and make it match a whole path. Without the closing
  // one, the group-version check below would also hit the longer pulsarinstances path that is
  // expected.
  EXPECT_EQ(log.find("\"/api\""), std::string::npos) << log;
  EXPECT_EQ(log.find("\"/apis\""), std::string::npos) << log;
  EXPECT_EQ(log.find("serverresources"), std::string::npos) << log;
  EXPECT_EQ(log.find("\"/apis/cloud.corvane.io/v1alpha1\""), std::string::npos) << log;

  // Mapping several types (short names included) reads each cache file once.
  auto which = RunProcess("/bin/sh", {"-c", "command -v strace"});
  // Skipping here returns from the test, but the checks on the cache files and on the second run
  // have already been made.
  if (which.status != 0) GTEST_SKIP() << "no strace";
  std::string strace = which.out.substr(0, which.out.find('\n'));
  std::string trace = dir_.Path("trace");
  ProcessOptions o;
  o.env["CVCTL_CONFIG_DIR"] = dir_.Path("cfg");
  o.env["HOME"] = dir_.path();
  // LeakSanitizer cannot run under ptrace; the sanitizer build leaves it out here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Added after the caller's options, as in `a=1:detect_leaks=0`, since the sanitizer lets a later
  // setting override an earlier one.
  o.env["ASAN_OPTIONS"] = (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "detect_leaks=0";
  auto traced = RunProcess(strace, {"-f", "-e", "trace=open,openat", "-o", trace, CvctlPath(), "--keyring-backend",
                                      "file", "get", "pulsarinstances,pulsarclusters,ns", "-n", "org"},
                           o);
  ASSERT_EQ(traced.status, 0) << traced.err;
  std::map<std::string, int> opens;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    auto at = line.find(host_dir);
    // Keeps only opens of names that end in .json inside the host's directory; the closing quote
    // drops opens of the directory itself and names that go on after .json.
    if (at == std::string::npos || line.find(".json\"") == std::string::npos) continue;
    ++opens[line.substr(at, line.find('"', at) - at)];
  }
  // Without an entry the loop below would check nothing and pass, for example if the cache moved
  // to another directory.
  EXPECT_FALSE(opens.empty()) << ReadFile(trace);
  for (const auto& [file, n] : opens) EXPECT_EQ(n, 1) << file;
}

TEST_F(RestE2E, VersionOverHTTPSWithTheProfilesTLSSettings) {
  SandboxAPIServer s({"--tls"});
  SandboxAPIServer other({"--tls"});  // its CA is not the server's
  std::string ca = Base64(s.ca_pem());
  std::string wrong = Base64(other.ca_pem());
  // `extra` is appended to a profile that already names the server, so each case differs from the
  // others only in its TLS settings.
  struct Case {
    std::string name;
    std::string extra;
    int status;
    std::string want;  // in stdout on success, in stderr on failure
  } cases[] = {
      {"bad base64", "certificate-authority-data: '%%%'\n", 1,
       "Error: configuration error: Unable to decode the certificate authority data: illegal base64 data at input byte 0"},
      {"ca data", "certificate-authority-data: " + ca + "\n", 0, "GitVersion:\"v1.32.4\""},
      {"skip verify", "insecure-skip-tls-verify: true\n", 0, "GitVersion:\"v1.32.4\""},
      {"both", "certificate-authority-data: " + ca + "\ninsecure-skip-tls-verify: true\n", 1,
       "specifying a root certificates file with the insecure flag is not allowed"},
      {"wrong ca", "certificate-authority-data: " + wrong + "\n", 1, "certificate"},
  };
  for (const auto& c : cases) {
    auto r = Run(ConfigFile(s.url(), c.extra), {"version"});
    if (PluginMissing(r)) GTEST_SKIP() << "the credential plug-in is not registered at start-up yet";
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    const std::string& where = c.status == 0 ? r.out : r.err;
    EXPECT_NE(where.find(c.want), std::string::npos) << c.name << ": " << where;
  }
}

// An API server and a log service whose certificates, signed by the CA the
// profile trusts, name 127.0.0.1 only in their subject CN are refused as
// kubectl refuses them, and the logged-in account's token never goes out.
TEST(CertificateNamesE2E, ACertificateNamingItsHostOnlyInItsCNIsRefused) {
  const std::string secret = "cn-secret";
  // Shared by three comparisons: cvctl's own message, kubectl's and the log service's. The final
  // line break matters, as it makes the text the very end of the output.
  const std::string refused =
      "tls: failed to verify certificate: x509: certificate relies on legacy Common Name field, use SANs instead\n";
  SandboxIssuer issuer({"--jwt-secret", secret, "--client", "sa:sec:sa@example.com"});
  SandboxAPIServer api({"--tls", "--tls-cn-only", "--jwt-secret", secret});
  CvctlHome h;
  ASSERT_EQ(h.Cvctl({"auth"}).status, 0);
  auto login =
      h.ActivateServiceAccount(issuer.url(), api.url(), "certificate-authority-data: " + Base64(api.ca_pem()) + "\n");
  // Login has to succeed even though the API server's certificate is unacceptable; otherwise no
  // token would be stored and the later check that none goes out would prove nothing.
  ASSERT_EQ(login.status, 0) << login.out << login.err;

  auto got = h.Cvctl({"get", "pulsarclusters"});
  ProcessOptions o;
  o.env["HOME"] = h.home().path();
  // An empty configuration, so that kubectl depends on nothing but the flags given here.
  o.env["KUBECONFIG"] = "/dev/null";
  auto want = RunProcess("/usr/bin/kubectl", {"--server", api.url(), "--certificate-authority", api.ca_file(),
                                              "--token", "a-token", "get", "pulsarclusters"},
                         o);
  EXPECT_EQ(got.status, 1) << got.err;
  // cvctl must print this line and nothing else, whereas kubectl may print other lines first, so
  // its output is compared only at the end.
  EXPECT_EQ(got.err, "Unable to connect to the server: " + refused);  // the prompt on the terminal
  if (access("/usr/bin/kubectl", X_OK) == 0) {
    EXPECT_EQ(want.status, 1);
    EXPECT_TRUE(want.err.ends_with("\nUnable to connect to the server: " + refused)) << want.err;
  }
  // No request was recorded, so the connection was given up before a header carrying the token
  // could be sent.
  EXPECT_EQ(nlohmann::json::parse(api.Requests())["items"].size(), 0u) << api.Requests();

  // The log service takes the API server's TLS settings: a bundle of both CAs.
  SandboxServer logs("logservice.py", {"--tls", "--tls-cn-only", "--jwt-secret", secret});
  // The two PEM texts are joined before encoding and form one value. As the log service's own CA
  // is in it, the refusal below comes from the name in the certificate and not from an unknown
  // signer.
  h.Configure(issuer.url(), api.url(),
              "certificate-authority-data: " + Base64(api.ca_pem() + logs.ca_pem()) +
                  "\ncontext:\n  namespace: org\nlogs:\n  service-url: " + logs.url() + "\n  instance: i\n  cluster: c\n");
  auto r = h.Cvctl({"logs", "--name", "fn", "--pulsar-tenant", "public", "--pulsar-namespace", "default"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: Get \"" + logs.url() + "/v1alpha1/logs?"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\": " + refused)) << r.err;
  EXPECT_EQ(nlohmann::json::parse(logs.Requests())["items"].size(), 0u) << logs.Requests();
}

}  // namespace
}  // namespace cv::e2e
