/*
 * Checks the cloud v1alpha2 client from end to end without a network: a fake transport takes each
 * request, notes its path and returns canned JSON. The test goes through a whole client set, so
 * both the path building and the decoding into typed objects are exercised. The answers are
 * checked for the first two calls, and the paths for all six.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/client/clientset_generated/clientset/clientset.h"

namespace cv::client::clientset {
namespace {

using namespace std::chrono_literals;
namespace api = ::cv::apis::cloud::v1alpha2;

// A client set whose transport records the request paths and answers with a
// list or an object of the kind named by the path's last part.
struct Fake {
  // Filled in the order the requests arrive, which the final comparison depends on.
  std::vector<std::string> paths;
  std::shared_ptr<Clientset> Clients() {
    rest::Config c;
    c.host = "http://127.0.0.1:1";
    c.qps = -1;
    // The callback captures this, so the Fake must outlive every client set made from it; the test
    // ensures that by declaring the Fake first.
    c.transport = http::RoundTripperFunc([this](http::Request r) -> Result<http::Response> {
      // Drops scheme and host, leaving text such as
      // /apis/cloud.corvane.io/v1alpha2/awssubscriptions. A URL without "/apis" would make substr
      // throw, since find returns npos.
      std::string path = r.url.substr(r.url.find("/apis"));
      paths.push_back(path);
      http::Response resp;
      resp.status = 200;
      resp.header.Set("Content-Type", "application/json");
      // Only the subscription list gets a list body. Every other path gets the same BookKeeperSet,
      // including those of the other kinds, whose results the test discards because only their
      // paths matter.
      resp.body = path.ends_with("awssubscriptions")
                      ? R"({"kind":"AWSSubscriptionList","apiVersion":"cloud.corvane.io/v1alpha2","metadata":{},)"
                        R"("items":[{"metadata":{"name":"a"},"spec":{"customerID":"c"}}]})"
                      : R"({"kind":"BookKeeperSet","apiVersion":"cloud.corvane.io/v1alpha2","metadata":{"name":"bk"},)"
                        R"("spec":{"replicas":3,"zooKeeperSetRef":{"name":"zk"}}})";
      return resp;
    });
    auto cs = NewForConfig(c);
    EXPECT_TRUE(cs) << cs.error().message();
    return *cs;
  }
};

TEST(CloudV1alpha2Client, ResourcePathsAndDecodedAnswers) {
  Fake fake;
  auto cs = fake.Clients();
  auto* group = cs->CloudV1alpha2();
  ASSERT_NE(group, nullptr);
  http::Context ctx;

  auto subs = group->AWSSubscriptions()->List(ctx, {});
  ASSERT_TRUE(subs) << subs.error().message();
  ASSERT_EQ(subs->Items.size(), 1u);
  EXPECT_EQ(subs->Items[0].Spec.CustomerID, "c");

  auto bk = group->BookKeeperSets("org")->Get(ctx, "bk", {});
  ASSERT_TRUE(bk) << bk.error().message();
  // Replicas is dereferenced because the field can be absent; the canned body sets it to 3.
  EXPECT_EQ(*bk->Spec.Replicas, 3);
  EXPECT_EQ(bk->Spec.ZooKeeperSetRef.Name, "zk");

  (void)group->BookKeeperSetOptions("org")->Get(ctx, "x", {});
  (void)group->MonitorSets("org")->Get(ctx, "x", {});
  (void)group->ZooKeeperSets("org")->Get(ctx, "x", {});
  (void)group->ZooKeeperSetOptions("org")->Get(ctx, "x", {});
  const std::string base = "/apis/cloud.corvane.io/v1alpha2";
  // Compares the whole vector, so a missing, extra or reordered request fails as well as a wrong
  // path.
  EXPECT_EQ(fake.paths, (std::vector<std::string>{
                            base + "/awssubscriptions",
                            base + "/namespaces/org/bookkeepersets/bk",
                            base + "/namespaces/org/bookkeepersetoptions/x",
                            base + "/namespaces/org/monitorsets/x",
                            base + "/namespaces/org/zookeepersets/x",
                            base + "/namespaces/org/zookeepersetoptions/x",
                        }));
}

}  // namespace
}  // namespace cv::client::clientset
