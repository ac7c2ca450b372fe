// Deep copies of the internal records: equal, and sharing no storage.
#include <gtest/gtest.h>

#include "pkg/apis/billing/types.h"
#include "pkg/apis/billing/zz_generated_deepcopy.h"

namespace cv::apis::billing {
namespace {

// Changes the copy at each level of nesting and then checks that the original kept its values.
TEST(InternalDeepCopy, PricesAndTheirTiers) {
  ProductPrice price;
  price.Key = "k";
  auto& stripe = price.Stripe.emplace();
  stripe.Active = true;
  // Three different elements: a tier with a limit, an absent tier, and a present tier with no
  // fields set. The copy must keep the last two apart.
  stripe.Tiers = {Tier{.UpTo = meta::Quantity::FromInt(10)}, nullptr, Tier{}};
  auto copy = DeepCopy(&price);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, price);
  ASSERT_EQ(copy->Stripe->Tiers.size(), 3u);
  EXPECT_FALSE(copy->Stripe->Tiers[1].has_value());
  *copy->Stripe->Active = false;
  *copy->Stripe->Tiers[0]->UpTo = meta::Quantity::FromInt(20);
  // Removing the tier from the copy must leave the original's element present.
  copy->Stripe->Tiers[2].reset();
  EXPECT_TRUE(*price.Stripe->Active);
  EXPECT_EQ(*price.Stripe->Tiers[0]->UpTo, meta::Quantity::FromInt(10));
  EXPECT_TRUE(price.Stripe->Tiers[2].has_value());
}

TEST(InternalDeepCopy, IntoReplacesWhatTheTargetHeld) {
  Subscription src;
  // Empty() gives a map that is present with no entries, which a copy must not turn into an absent
  // one.
  src.ObjectMeta.Labels = Map<std::string>::Empty();
  src.Spec.Stripe.emplace().DaysUntilDue = 0;
  src.Spec.Once = {SubscriptionItem{.Key = "a", .Metadata = {{"m", "1"}}}};
  src.Status.Conditions = List<meta::Condition>::Empty();
  // The target starts with a label, a recurring item and a Suger part that the source lacks, so
  // any of them surviving would show a merge instead of a replacement.
  Subscription target;
  target.ObjectMeta.Labels = {{"old", "1"}};
  target.Spec.Recurring = {SubscriptionItem{}};
  target.Spec.Suger.emplace();
  DeepCopyInto(src, &target);
  EXPECT_EQ(target, src);
  EXPECT_TRUE(target.ObjectMeta.Labels.has_value() && target.ObjectMeta.Labels.empty());
  EXPECT_FALSE(target.Spec.Recurring.has_value() || target.Spec.Suger.has_value());
  *target.Spec.Stripe->DaysUntilDue = 3;
  // Reaches a map inside a list element, where a shallow copy of the list would still share
  // storage with the source.
  target.Spec.Once[0].Metadata["m"] = "2";
  target.Status.Conditions.push_back({});
  EXPECT_EQ(*src.Spec.Stripe->DaysUntilDue, 0);
  EXPECT_EQ(src.Spec.Once[0].Metadata["m"], "1");
  EXPECT_TRUE(src.Status.Conditions.empty());

  // Records without fields stay present; absent objects copy to nothing.
  PublicOfferSpec offer;
  offer.Stripe.emplace();
  EXPECT_TRUE(DeepCopy(&offer)->Stripe.has_value());
  EXPECT_EQ(DeepCopy(static_cast<const PrivateOfferStatus*>(nullptr)), nullptr);
  EXPECT_EQ(DeepCopyObject(static_cast<const SubscriptionList*>(nullptr)), nullptr);
  ProductList list;
  list.Items = {billing::Product{}, billing::Product{}};
  auto obj = DeepCopyObject(&list);
  // The copy is returned through a base pointer; the cast confirms its concrete type before the
  // static_cast below relies on it.
  ASSERT_NE(dynamic_cast<ProductList*>(obj.get()), nullptr);
  EXPECT_EQ(static_cast<ProductList&>(*obj).Items.size(), 2u);
}

}  // namespace
}  // namespace cv::apis::billing
