// cvctl get of the billing.corvane.io/v1alpha1 kinds side by side with kubectl
// against the sandbox: subscription intents in a namespace, test clocks and
// public offers at cluster scope.

#include <gtest/gtest.h>

#include <string>

#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

// Seeds one sandbox with a fixed JSON list of objects, then runs each get command through both
// programs and compares output, errors and exit status. The base class calls the seeding hook
// once, before the suite's first test, so the cases share these objects and must only read them.
std::string Fixture() {
  // The outputs are compared without evening out ages, so a fixed, long past time keeps the AGE
  // column in coarse units that agree between two runs.
  const std::string created = R"("creationTimestamp":"2024-01-02T03:04:05Z")";
  return R"([{"apiVersion":"billing.corvane.io/v1alpha1","kind":"SubscriptionIntent",)"
         R"("metadata":{"name":"sub","namespace":"default","uid":"u1",)" + created + R"(},)"
         R"("spec":{"type":"stripe","offerRef":{"kind":"PublicOffer","name":"starter","namespace":"default"}},)"
         R"("status":{"paymentIntentName":"pi","conditions":[{"type":"Succeeded","status":"False","observedGeneration":1,)"
         R"("lastTransitionTime":"2024-01-02T03:04:05Z","reason":"Waiting","message":""}]}},)"
         R"({"apiVersion":"billing.corvane.io/v1alpha1","kind":"SubscriptionIntent",)"
         R"("metadata":{"name":"sub2","namespace":"other",)" + created + R"(},"spec":{}},)"
         R"({"apiVersion":"billing.corvane.io/v1alpha1","kind":"TestClock",)"
         R"("metadata":{"name":"clock",)" + created + R"(},"spec":{"name":"clock","frozenTime":"2024-06-01T00:00:00Z"}},)"
         R"({"apiVersion":"billing.corvane.io/v1alpha1","kind":"PublicOffer",)"
         R"("metadata":{"name":"starter",)" + created + R"(},)"
         R"("spec":{"description":"d","recurring":[{"key":"seat","priceRef":{"product":{"name":"p","namespace":"default"},"key":"m"}}]}}])";
}

// Passes itself as the template argument so that the base's SetUpTestSuite can call SeedSandbox,
// which must stay public for that call.
class BillingGet : public ConformanceTest<BillingGet> {
 public:
  static void SeedSandbox(SandboxAPIServer& server) { server.Control("POST", "/_sandbox/seed", Fixture()); }
};

TEST_F(BillingGet, SameAnswersAsKubectl) {
  // The first case runs alone to fill both discovery caches; the other six then run up to three at
  // a time. With -A the list also takes in sub2, whose spec is empty and which has no status.
  ExpectSameAnswers({
      {"get", "subscriptionintents"},
      {"get", "subscriptionintents", "-A"},
      {"get", "subscriptionintents", "sub", "-o", "json"},
      {"get", "testclocks"},
      {"get", "testclocks", "clock", "-o", "yaml"},
      {"get", "publicoffers"},
      {"get", "publicoffers", "starter", "-o", "json"},
  });
}

}  // namespace
}  // namespace cv::e2e
