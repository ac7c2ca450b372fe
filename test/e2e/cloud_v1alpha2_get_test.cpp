// cvctl get of the cloud.corvane.io/v1alpha2 kinds side by side with kubectl
// against the sandbox.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

// Builds a JSON list of objects, posts it once to the suite's sandbox, and checks that both
// programs answer the same get commands alike. The seeded objects are shared by every case, so a
// command that changed them could alter what the cases running beside it see.
std::string Fixture() {
  const std::string created = R"("creationTimestamp":"2024-01-02T03:04:05Z")";
  // The bk object fills in its spec and a Ready condition, while bk2 has only a replica count, so
  // listing across namespaces also covers absent fields.
  return R"([{"apiVersion":"cloud.corvane.io/v1alpha2","kind":"BookKeeperSet",)"
         R"("metadata":{"name":"bk","namespace":"default",)" + created + R"(},)"
         R"("spec":{"poolMemberRef":{"namespace":"corvane","name":"pm"},"replicas":3,"availabilityMode":"zonal",)"
         R"("zooKeeperSetRef":{"namespace":"default","name":"zk"},)"
         R"("resources":{"cpu":"1","memory":"2Gi","heapPercentage":50,"directPercentage":0,"ledgerDisk":"10Gi"}},)"
         R"("status":{"conditions":[{"type":"Ready","status":"True","lastTransitionTime":"2024-01-02T03:04:05Z"}]}},)"
         R"({"apiVersion":"cloud.corvane.io/v1alpha2","kind":"BookKeeperSet",)"
         R"("metadata":{"name":"bk2","namespace":"other",)" + created + R"(},"spec":{"replicas":1}},)"
         R"({"apiVersion":"cloud.corvane.io/v1alpha2","kind":"AWSSubscription",)"
         R"("metadata":{"name":"sub",)" + created + R"(},"spec":{"customerID":"c1","productCode":"p1"}}])";
}

class CloudV1alpha2Get : public ConformanceTest<CloudV1alpha2Get> {
 public:
  static void SeedSandbox(SandboxAPIServer& server) { server.Control("POST", "/_sandbox/seed", Fixture()); }
};

TEST_F(CloudV1alpha2Get, SameAnswersAsKubectl) {
  // The resource.version.group form names v1alpha2 outright instead of leaving the version to
  // discovery. The last case passes a namespace for an object seeded without one, so both programs
  // must treat the needless -n flag alike.
  ExpectSameAnswers({
      {"get", "bookkeepersets"},
      {"get", "bookkeepersets", "-A"},
      {"get", "bookkeepersets", "bk", "-o", "json"},
      {"get", "bookkeepersets.v1alpha2.cloud.corvane.io", "-o", "yaml"},
      {"get", "awssubscriptions"},
      {"get", "awssubscriptions", "sub", "-o", "json"},
      {"get", "awssubscriptions", "-n", "other", "-o", "name"},
  });
}

}  // namespace
}  // namespace cv::e2e
