#include <gtest/gtest.h>

#include "pkg/apis/billing/v1alpha1/register.h"
#include "pkg/apis/billing/v1alpha1/types.h"

namespace cv::apis::billing::v1alpha1 {
namespace {

using runtime::GroupVersionKind;

TEST(BillingRegister, KnowsTheTwentyKindsUnderTheGroupVersion) {
  runtime::Scheme scheme("billing register");
  int conversions = 0;
  AppendConversionRegistration([&conversions](runtime::Scheme&) -> Result<void> {
    ++conversions;
    return {};
  });
  ASSERT_TRUE(AddToScheme(scheme));
  EXPECT_EQ(conversions, 1);

  const char* kinds[] = {"CustomerPortalRequest", "PaymentIntent", "PrivateOffer", "Product", "PublicOffer",
                         "SetupIntent", "Subscription", "SubscriptionIntent", "SugerEntitlementReview", "TestClock"};
  for (std::string kind : kinds) {
    for (const std::string& k : {kind, kind + "List"}) {
      EXPECT_TRUE(scheme.Recognizes({"billing.corvane.io", "v1alpha1", k})) << k;
    }
  }
  auto gvk = scheme.ObjectKinds(TestClockList{});
  ASSERT_TRUE(gvk);
  EXPECT_EQ(gvk->kinds, (std::vector<GroupVersionKind>{{"billing.corvane.io", "v1alpha1", "TestClockList"}}));
  EXPECT_TRUE(scheme.Recognizes({"billing.corvane.io", "v1alpha1", "WatchEvent"}));

}

}  // namespace
}  // namespace cv::apis::billing::v1alpha1
