/*
 * Sends a list request through each billing resource accessor and compares the path it produces.
 * The transport is a function that notes the URL from "/apis" on and answers with an empty list,
 * so nothing leaves the process. The case table pairs a call with its path, and after it two
 * requests by name check the status path and a cluster-scoped read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pkg/client/clientset_generated/clientset/clientset.h"

namespace cv::client::clientset {
namespace {

namespace api = ::cv::apis::billing::v1alpha1;

// Reduces a typed result to success or error, so lists of different kinds share one std::function
// type.
template <class T>
Result<void> Drop(const Result<T>& r) {
  if (!r) return Fail(r.error());
  return {};
}

// Each resource's collection path: namespaced ones under the client's
// namespace, the three cluster-scoped ones (test clocks included) never.
TEST(BillingClient, CollectionPathsByScope) {
  std::vector<std::string> urls;
  rest::Config c;
  c.host = "http://127.0.0.1:1";
  // Negative means no rate limiter, so the calls in the loop are not delayed.
  c.qps = -1;
  c.transport = http::RoundTripperFunc([&urls](http::Request r) -> Result<http::Response> {
    urls.push_back(r.url.substr(r.url.find("/apis")));
    http::Response resp;
    resp.status = 200;
    resp.header.Set("Content-Type", "application/json");
    // It names no kind, yet the typed clients decode it as whichever list or object they asked
    // for.
    resp.body = R"({"metadata":{},"items":[]})";
    return resp;
  });
  auto cs = NewForConfig(c);
  ASSERT_TRUE(cs) << cs.error().message();
  auto* b = (*cs)->BillingV1alpha1();
  ASSERT_NE(b, nullptr);
  http::Context ctx;
  const std::string base = "/apis/billing.corvane.io/v1alpha1";
  struct Case {
    std::function<Result<void>()> list;
    std::string want;
  } cases[] = {
      {[&] { return Drop(b->CustomerPortalRequests("org")->List(ctx, {})); },
       base + "/namespaces/org/customerportalrequests"},
      {[&] { return Drop(b->PaymentIntents("org")->List(ctx, {})); },
       base + "/namespaces/org/paymentintents"},
      {[&] { return Drop(b->PrivateOffers("org")->List(ctx, {})); },
       base + "/namespaces/org/privateoffers"},
      {[&] { return Drop(b->Products("org")->List(ctx, {})); }, base + "/namespaces/org/products"},
      {[&] { return Drop(b->PublicOffers()->List(ctx, {})); }, base + "/publicoffers"},
      {[&] { return Drop(b->SetupIntents("org")->List(ctx, {})); },
       base + "/namespaces/org/setupintents"},
      {[&] { return Drop(b->SubscriptionIntents("org")->List(ctx, {})); },
       base + "/namespaces/org/subscriptionintents"},
      {[&] { return Drop(b->SubscriptionIntents("")->List(ctx, {})); },
       base + "/subscriptionintents"},
      {[&] { return Drop(b->Subscriptions("org")->List(ctx, {})); },
       base + "/namespaces/org/subscriptions"},
      {[&] { return Drop(b->SugerEntitlementReviews()->List(ctx, {})); },
       base + "/sugerentitlementreviews"},
      {[&] { return Drop(b->TestClocks()->List(ctx, {})); }, base + "/testclocks"},
  };
  for (auto& tc : cases) {
    // Each case starts from an empty record and must send exactly one request.
    urls.clear();
    auto r = tc.list();
    ASSERT_TRUE(r) << tc.want << ": " << r.error().message();
    ASSERT_EQ(urls.size(), 1u) << tc.want;
    EXPECT_EQ(urls[0], tc.want);
  }

  api::SubscriptionIntent si;
  si.ObjectMeta.Name = "s";
  // Differs from the accessor's "org"; the path follows the accessor, giving
  // /namespaces/org/subscriptionintents/s/status.
  si.ObjectMeta.Namespace = "elsewhere";
  urls.clear();
  ASSERT_TRUE(b->SubscriptionIntents("org")->UpdateStatus(ctx, si, {}));
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0], base + "/namespaces/org/subscriptionintents/s/status");
  urls.clear();
  ASSERT_TRUE(b->TestClocks()->Get(ctx, "c", {}));
  // No timeout is configured in this test, so the path carries no query.
  EXPECT_EQ(urls.at(0), base + "/testclocks/c");
}

}  // namespace
}  // namespace cv::client::clientset
