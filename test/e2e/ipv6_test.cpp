// cvctl against sandbox servers on ::1: the API server (plain, with user
// information, over TLS), the issuer and the log service, each named by an
// IPv6 literal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test/e2e/auth_sandbox.h"

namespace cv::e2e {
namespace {

constexpr const char* kSecret = "sandbox-signing-secret";
constexpr const char* kListPath = "/apis/cloud.corvane.io/v1alpha1/namespaces/default/pulsarclusters";

// The paths of the logged requests, in order.
std::vector<std::string> Paths(const SandboxServer& s) {
  std::vector<std::string> out;
  const auto log = nlohmann::json::parse(s.Requests());
  for (const auto& e : log["items"]) out.push_back(e["path"]);
  return out;
}

TEST(IPv6E2E, ServersNamedByAnIPv6LiteralAreReached) {
  SandboxIssuer issuer({"--ipv6", "--jwt-secret", kSecret, "--auto-approve", "0"});
  SandboxAPIServer plain({"--ipv6"});
  SandboxAPIServer tls({"--ipv6", "--tls", "--jwt-secret", kSecret});
  ASSERT_TRUE(plain.url().starts_with("http://[::1]:")) << plain.url();
  const std::string ca = "certificate-authority-data: " + Base64(tls.ca_pem()) + "\n";
  struct Case {
    std::string name;
    const SandboxAPIServer& api;
    std::string server, extra;
  } cases[] = {
      {"plain", plain, plain.url(), ""},
      {"user information", plain, "http://user:pw@" + plain.host_port() + "/", ""},
      {"https", tls, tls.url() + "/", ca},
  };
  // A device login at the issuer on ::1; its token goes to the TLS server.
  CvctlHome h;
  h.Configure(issuer.url(), tls.url(), ca);
  auto login = h.Cvctl({"auth", "login", "--skip-open"});
  ASSERT_EQ(login.status, 0) << login.out << login.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.api.ClearRequests();
    h.Configure(issuer.url(), c.server, c.extra);
    auto r = h.Cvctl({"get", "pulsarclusters"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.ends_with("No resources found in default namespace.\n")) << r.err;
    auto log = nlohmann::json::parse(c.api.Requests())["items"];
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back()["path"], kListPath);
    EXPECT_EQ(log.back()["headers"].value("Authorization", "").starts_with("Bearer "), &c.api == &tls);
  }

  // The log service.
  SandboxServer logs("logservice.py", {"--ipv6", "--lines", "1"});
  h.Configure(issuer.url(), plain.url(),
              "context:\n  namespace: org\nlogs:\n  service-url: " + logs.url() + "\n  instance: i\n  cluster: c\n");
  auto r = h.Cvctl({"logs", "--name", "fn", "--pulsar-tenant", "public", "--pulsar-namespace", "default"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto paths = Paths(logs);
  EXPECT_FALSE(paths.empty());
  for (const auto& p : paths) EXPECT_EQ(p, "/v1alpha1/logs");
}

}  // namespace
}  // namespace cv::e2e
