// Requests that fail, side by side with kubectl: connections the server drops
// without an answer, and a discovery that fails under a manifest.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

using nlohmann::json;

const std::string kOrganizations = "/apis/cloud.corvane.io/v1alpha1/organizations/";

class FailedRequestsConformance : public ConformanceTest<FailedRequestsConformance> {
 public:
  static void SeedSandbox(SandboxAPIServer&) {}

 protected:
  struct Run {
    ProcessResult result;
    std::chrono::steady_clock::duration took;
  };
  Run Timed(bool kubectl, const std::vector<std::string>& args) {
    auto start = std::chrono::steady_clock::now();
    ProcessResult r = kubectl ? Kubectl(args) : Cvctl(args);
    return {r, std::chrono::steady_clock::now() - start};
  }
  // "METHOD path" of the requests of each program ("cvctl", "kubectl") whose
  // path starts with `prefix`, in order.
  std::map<std::string, std::vector<std::string>> RequestsOf(const std::string& prefix) const {
    std::map<std::string, std::vector<std::string>> out;
    const json log = json::parse(server_->Requests());
    for (const auto& e : log["items"]) {
      const std::string path = e["path"];
      if (!path.starts_with(prefix)) continue;
      const std::string agent = e["headers"].value("User-Agent", "");
      out[agent.starts_with("cvctl") ? "cvctl" : "kubectl"].push_back(std::string(e["method"]) + " " + path);
    }
    return out;
  }
  // The tries of GETs whose path starts with `prefix`, of each program: its
  // requests that came on a connection of their own. A try that a
  // kept-alive connection took (whether one is idle then is a matter of
  // timing) is sent again at once on a new one by either program's
  // transport, and that one is counted.
  std::map<std::string, int> TriesOf(const std::string& prefix) const {
    std::map<std::string, int> out;
    std::set<int> used;
    const json log = json::parse(server_->Requests());
    for (const auto& e : log["items"]) {
      const bool fresh = used.insert(e["connection"].get<int>()).second;
      const std::string path = e["path"];
      if (!fresh || e["method"] != "GET" || !path.starts_with(prefix)) continue;
      const std::string agent = e["headers"].value("User-Agent", "");
      ++out[agent.starts_with("cvctl") ? "cvctl" : "kubectl"];
    }
    return out;
  }
  // The client ends of connections, which differ between runs.
  static std::string EvenOutClientPorts(const std::string& s) {
    static const std::regex kClientEnd(R"(127\.0\.0\.1:\d+->)");
    return std::regex_replace(s, kClientEnd, "127.0.0.1:X->");
  }
};

// A read whose connection the server ends without an answer, cleanly or with
// a reset, is tried again a second later, ten times; kubectl's texts, the earlier
// try's failure named where it differs (each reset is of a connection of its
// own). Both programs, both ways, at once: about ten seconds.
TEST_F(FailedRequestsConformance, ADroppedReadIsTriedAgainTenTimes) {
  server_->ClearRequests();
  server_->Control("POST", "/_sandbox/faults",
                   json::array({{{"method", "GET"}, {"path", kOrganizations + "closed"}, {"drop", "close"}},
                                {{"method", "GET"}, {"path", kOrganizations + "reset"}, {"drop", "reset"}}})
                       .dump());
  const std::vector<std::string> names = {"closed", "reset"};
  std::vector<Run> runs(2 * names.size());  // kubectl's, then cvctl's, of each
  ForEachAtOnce(runs.size(), runs.size(),
                [&](size_t i) { runs[i] = Timed(i % 2 == 0, {"get", "organizations", names[i / 2]}); });
  server_->Control("DELETE", "/_sandbox/faults");
  for (size_t n = 0; n < names.size(); ++n) {
    SCOPED_TRACE(names[n]);
    const Run& want = runs[2 * n];
    const Run& got = runs[2 * n + 1];
    EXPECT_EQ(got.result.out, want.result.out);
    EXPECT_EQ(EvenOutClientPorts(got.result.err), EvenOutClientPorts(want.result.err));
    EXPECT_EQ(got.result.status, want.result.status);
    // Ten waits of a second: a bound no load can break.
    EXPECT_GE(got.took, std::chrono::seconds(10));
    EXPECT_GE(want.took, std::chrono::seconds(10));
    auto tries = TriesOf(kOrganizations + names[n]);
    EXPECT_EQ(tries["cvctl"], 11);
    EXPECT_EQ(tries["kubectl"], 11);
  }
  EXPECT_EQ(runs[0].result.err, "Unable to connect to the server: EOF\n");
  EXPECT_NE(runs[2].result.err.find(": read: connection reset by peer - error from a previous attempt: read tcp "),
            std::string::npos)
      << runs[2].result.err;
}

// Discovery under a manifest, every try of it dropped: its GETs, and the
// file kubectl is unable to recognize for that failure.
TEST_F(FailedRequestsConformance, AManifestWhoseDiscoveryIsDropped) {
  WriteFile(dir_.Path("m.yaml"), "apiVersion: cloud.corvane.io/v1alpha1\nkind: Organization\nmetadata:\n  name: o1\n");
  const std::vector<std::string> args = {"create", "-f", dir_.Path("m.yaml"), "--validate=false"};
  server_->ClearRequests();
  server_->Control("POST", "/_sandbox/faults", json{{"path", "/api"}, {"drop", "close"}}.dump());
  ProcessResult want, got;
  BothAtOnce([&] { want = Kubectl(args); }, [&] { got = Cvctl(args); });
  server_->Control("DELETE", "/_sandbox/faults");
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, WithoutLogLines(want.err));
  EXPECT_EQ(got.status, want.status);
  EXPECT_TRUE(want.err.ends_with("error: unable to recognize \"" + args[2] + "\": Get \"" + server_->url() +
                                 "/api?timeout=32s\": EOF\n"))
      << want.err;
  // kubectl's dispatcher asks for the server's version first, and kubectl's
  // first try may go on that connection.
  auto tries = TriesOf("/api");
  EXPECT_EQ(tries["cvctl"], 11);
  EXPECT_EQ(tries["kubectl"], 11);
}

// A write whose connection the server ends is not sent again, not even on a
// new connection after a kept-alive one: once, and kubectl's text.
TEST_F(FailedRequestsConformance, ADroppedWriteIsNotSentAgain) {
  server_->ClearRequests();
  server_->Control("POST", "/_sandbox/faults", json{{"method", "DELETE"}, {"drop", "close"}}.dump());
  ProcessResult want, got;
  BothAtOnce([&] { want = Kubectl({"delete", "organizations", "gone"}); },
             [&] { got = Cvctl({"delete", "organizations", "gone"}); });
  server_->Control("DELETE", "/_sandbox/faults");
  ExpectSame(want, got);
  EXPECT_EQ(want.err, "Unable to connect to the server: EOF\n");
  auto requests = RequestsOf(kOrganizations);
  EXPECT_EQ(requests["cvctl"], std::vector<std::string>{"DELETE " + kOrganizations + "gone"});
  EXPECT_EQ(requests["cvctl"], requests["kubectl"]);
}

// Over TLS, where libcurl keeps no system error of a reset: a reset read
// (a raw URI's, not tried again) and a reset write on a kept-alive
// connection, in Go's words.
TEST_F(FailedRequestsConformance, ResetsOverTLS) {
  SandboxAPIServer tls({"--tls"});
  WriteFile(dir_.Path("cfg/config"),
            ConfigFile(tls.url(), "certificate-authority-data: " + Base64(tls.ca_pem()) + "\n"), 0600);
  tls.Control("POST", "/_sandbox/faults",
              json::array({{{"path", "/raw"}, {"drop", "reset"}}, {{"method", "DELETE"}, {"drop", "reset"}}}).dump());
  for (const std::vector<std::string>& args : {std::vector<std::string>{"get", "--raw", "/raw"},
                                               std::vector<std::string>{"delete", "organizations", "gone"}}) {
    SCOPED_TRACE(JoinArgs(args));
    std::vector<std::string> k = {"--server", tls.url(), "--certificate-authority", tls.ca_file(), "--token", "t"};
    k.insert(k.end(), args.begin(), args.end());
    ProcessResult want, got;
    BothAtOnce([&] { want = Kubectl(k); }, [&] { got = Cvctl(args); });
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(EvenOutClientPorts(got.err), EvenOutClientPorts(want.err));
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(EvenOutClientPorts(want.err), "Unable to connect to the server: read tcp 127.0.0.1:X->" +
                                                tls.host_port() + ": read: connection reset by peer\n");
  }
}

// A manifest whose kinds cannot be looked up, for discovery failed: the
// failure as it is, "unable to recognize" the file (not a kind it lacks).
TEST_F(FailedRequestsConformance, AManifestWhoseDiscoveryFails) {
  WriteFile(dir_.Path("m.yaml"), "apiVersion: cloud.corvane.io/v1alpha1\nkind: Organization\nmetadata:\n  name: o1\n");
  const std::string m = dir_.Path("m.yaml");
  for (const std::string fault : {R"({"path": "/api", "status": 500, "body": ""})",
                                  R"({"path": "/apis", "status": 503, "body": ""})"}) {
    SCOPED_TRACE(fault);
    server_->Control("POST", "/_sandbox/faults", fault);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"create", "-f", m, "--validate=false"},
                                                 std::vector<std::string>{"apply", "-f", m, "--validate=false"}}) {
      SCOPED_TRACE(JoinArgs(args));
      ProcessResult want, got;
      BothAtOnce([&] { want = Kubectl(args); }, [&] { got = Cvctl(args); });
      EXPECT_EQ(got.out, want.out);
      EXPECT_EQ(got.err, WithoutLogLines(want.err));
      EXPECT_EQ(got.status, want.status);
      EXPECT_TRUE(want.err.ends_with("error: unable to recognize \"" + m + "\": " +
                                     (fault.find("500") != std::string::npos
                                          ? "an error on the server (\"unknown\") has prevented the request from "
                                            "succeeding\n"
                                          : "the server is currently unable to handle the request\n")))
          << want.err;
    }
    server_->Control("DELETE", "/_sandbox/faults");
  }
}

}  // namespace
}  // namespace cv::e2e
