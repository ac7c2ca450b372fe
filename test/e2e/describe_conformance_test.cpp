// cvctl describe side by side with kubectl against the sandbox: the same
// standard output, standard error and status; and the flags that cvctl
// describe refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

// Fixed UIDs and creation times, so that both programs print the same; one
// object with labels, annotations (a long and a multi-line one), nested spec
// and status, and two events about it.
const char* kFixture = R"([
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"alpha","namespace":"default",
 "uid":"00000000-0000-0000-0000-00000000000a","creationTimestamp":"2024-01-02T03:04:05Z",
 "labels":{"env":"dev","app":"broker"},
 "annotations":{"note":"hello","long":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx","multi":"one\ntwo\n"}},
 "spec":{"replicas":3,"ratio":1.5,"paused":false,"none":null,"empty":{},"tags":["a","b"],
  "broker":{"image":"img:1","resources":{"cpu":"1"}},"listeners":[{"name":"p","port":6650},{"name":"h","port":8080}]},
 "status":{"phase":"Ready","conditions":[{"type":"Ready","status":"True"}]}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"alpine","namespace":"default",
 "uid":"00000000-0000-0000-0000-00000000000b","creationTimestamp":"2024-01-02T03:04:05Z"},"spec":{"replicas":1}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"bravo","namespace":"other",
 "uid":"00000000-0000-0000-0000-00000000000c","creationTimestamp":"2024-01-02T03:04:05Z"},"spec":{"replicas":2}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"Organization","metadata":{"name":"org",
 "uid":"00000000-0000-0000-0000-00000000000d","creationTimestamp":"2024-01-02T03:04:05Z"},"spec":{"displayName":"Org"}},
{"apiVersion":"v1","kind":"Event","metadata":{"name":"alpha.1","namespace":"default"},
 "involvedObject":{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","name":"alpha","namespace":"default",
  "uid":"00000000-0000-0000-0000-00000000000a"},
 "reason":"Created","message":"cluster created","type":"Normal","source":{"component":"controller"},
 "firstTimestamp":"2024-01-02T03:04:05Z","lastTimestamp":"2024-01-02T03:04:05Z","count":1},
{"apiVersion":"v1","kind":"Event","metadata":{"name":"alpha.2","namespace":"default"},
 "involvedObject":{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","name":"alpha","namespace":"default",
  "uid":"00000000-0000-0000-0000-00000000000a"},
 "reason":"BackOff","message":"  retrying  \n","type":"Warning","source":{"component":"other-controller"},
 "firstTimestamp":"2024-01-01T03:04:05Z","lastTimestamp":"2024-06-02T03:04:05Z","count":5},
{"apiVersion":"v1","kind":"Event","metadata":{"name":"alpine.1","namespace":"default"},
 "involvedObject":{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","name":"alpine","namespace":"default",
  "uid":"00000000-0000-0000-0000-0000000000ff"},
 "reason":"Stale","message":"about an older alpine","type":"Normal","source":{"component":"controller"},
 "firstTimestamp":"2024-01-02T03:04:05Z","lastTimestamp":"2024-01-02T03:04:05Z","count":1}
])";

class DescribeConformance : public ConformanceTest<DescribeConformance> {
 public:
  static void SeedSandbox(SandboxAPIServer& server) { server.Control("POST", "/_sandbox/seed", kFixture); }
};

TEST_F(DescribeConformance, SameAnswersAsKubectl) {
  const std::vector<std::vector<std::string>> cases = {
      {"describe", "pulsarclusters"},
      {"describe", "pulsarclusters", "alpha"},
      {"describe", "pulsarclusters", "alpine"},
      {"describe", "pulsarclusters", "alp"},
      {"describe", "pulsarclusters/alpine"},
      {"describe", "pulsarclusters/alpine", "pulsarclusters/nope"},
      {"describe", "pulsarclusters", "alpine", "nope"},
      {"describe", "pulsarclusters", "nope"},
      {"describe", "pulsarclusters", "bravo", "-n", "other"},
      {"describe", "pulsarclusters", "-n", "empty"},
      {"describe", "organizations", "org"},
      {"describe", "pulsar", "alpha"},
      {"describe", "foo"},
      {"describe"},
  };
  ExpectSameAnswers(cases);
}

TEST_F(DescribeConformance, RefusesTheFlagsItRemoved) {
  // The parser's own answer to a flag that does not exist.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"describe", "-f", "x.yaml"}, "unknown shorthand flag: 'f' in -f"},
      {{"describe", "pulsarclusters", "-l", "env=dev"}, "unknown shorthand flag: 'l' in -l"},
      {{"describe", "pulsarclusters", "-A"}, "unknown shorthand flag: 'A' in -A"},
      {{"describe", "pulsarclusters", "alpha", "--show-events=false"}, "unknown flag: --show-events"},
      {{"describe", "pulsarclusters", "--chunk-size", "1"}, "unknown flag: --chunk-size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(JoinArgs(c.args));
    auto r = Cvctl(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.message + "\n");
    EXPECT_TRUE(r.err.starts_with("Error: " + c.message + "\nUsage:\n  cvctl describe (-f FILENAME")) << r.err;
  }
  // The same parser error as for a flag no command has.
  auto other = Cvctl({"api-resources", "-f", "x.yaml"});
  EXPECT_EQ(other.out, "unknown shorthand flag: 'f' in -f\n");

  auto help = Cvctl({"describe", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Flags:\n  -h, --help   help for describe\n\nGlobal Flags:"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Show details of a specific resource."), std::string::npos);
}

}  // namespace
}  // namespace cv::e2e
