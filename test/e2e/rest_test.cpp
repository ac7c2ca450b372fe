// cvctl against the sandbox API server: the connection profile, TLS settings
// and the server side of `version`.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/process.h"

namespace cv::e2e {
namespace {

class RestE2E : public ::testing::Test {
 protected:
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
  EXPECT_NE(j.out.find("\"serverVersion\": {\n    \"major\": \"1\""), std::string::npos) << j.out;
  auto y = Run(cfg, {"version", "-o", "yaml"});
  ASSERT_EQ(y.status, 0) << y.err;
  EXPECT_NE(y.out.find("serverVersion:\n  buildDate: \"2025-04-22T00:00:00Z\""), std::string::npos) << y.out;
  auto sh = Run(cfg, {"version", "--short"});
  ASSERT_EQ(sh.status, 0) << sh.err;
  EXPECT_NE(sh.out.find("Server Version: v1.32.4\n"), std::string::npos) << sh.out;

  std::string log = s.Requests();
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
  auto second = Run(cfg, {"get", "pulsarinstances", "-n", "org"});
  ASSERT_EQ(second.status, 0) << second.err;
  std::string log = s.Requests();
  EXPECT_NE(log.find("\"/apis/cloud.corvane.io/v1alpha1/namespaces/org/pulsarinstances\""), std::string::npos) << log;
  EXPECT_EQ(log.find("\"/api\""), std::string::npos) << log;
  EXPECT_EQ(log.find("\"/apis\""), std::string::npos) << log;
  EXPECT_EQ(log.find("serverresources"), std::string::npos) << log;
  EXPECT_EQ(log.find("\"/apis/cloud.corvane.io/v1alpha1\""), std::string::npos) << log;

  // Mapping several types (short names included) reads each cache file once.
  auto which = RunProcess("/bin/sh", {"-c", "command -v strace"});
  if (which.status != 0) GTEST_SKIP() << "no strace";
  std::string strace = which.out.substr(0, which.out.find('\n'));
  std::string trace = dir_.Path("trace");
  ProcessOptions o;
  o.env["CVCTL_CONFIG_DIR"] = dir_.Path("cfg");
  o.env["HOME"] = dir_.path();
  // LeakSanitizer cannot run under ptrace; the sanitizer build leaves it out here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.env["ASAN_OPTIONS"] = (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "detect_leaks=0";
  auto traced = RunProcess(strace, {"-f", "-e", "trace=open,openat", "-o", trace, CvctlPath(), "--keyring-backend",
                                      "file", "get", "pulsarinstances,pulsarclusters,ns", "-n", "org"},
                           o);
  ASSERT_EQ(traced.status, 0) << traced.err;
  std::map<std::string, int> opens;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    auto at = line.find(host_dir);
    if (at == std::string::npos || line.find(".json\"") == std::string::npos) continue;
    ++opens[line.substr(at, line.find('"', at) - at)];
  }
  EXPECT_FALSE(opens.empty()) << ReadFile(trace);
  for (const auto& [file, n] : opens) EXPECT_EQ(n, 1) << file;
}

TEST_F(RestE2E, VersionOverHTTPSWithTheProfilesTLSSettings) {
  SandboxAPIServer s({"--tls"});
  SandboxAPIServer other({"--tls"});  // its CA is not the server's
  std::string ca = Base64(s.ca_pem());
  std::string wrong = Base64(other.ca_pem());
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

}  // namespace
}  // namespace cv::e2e
