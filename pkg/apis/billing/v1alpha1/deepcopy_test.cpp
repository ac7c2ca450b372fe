/*
 * Checks that deep copies share no storage with their source and that copying and comparing keep
 * absent, null and empty apart. Two builders fill a product and a subscription with nested
 * optionals, lists and maps; a helper then applies one small change at a time to a copy or to its
 * source and looks at the other side. The remaining tests write records as JSON or compare them to
 * see presence directly.
 */
#include <gtest/gtest.h>

#include "pkg/apis/billing/v1alpha1/families.h"
#include "pkg/apis/billing/v1alpha1/tables.h"
#include "platform/record/json.h"

namespace cv::apis::billing::v1alpha1 {
namespace {

using meta::Quantity;

Tier TierUpTo(std::string_view q) {
  Tier t;
  t.UpTo = Quantity::MustParse(q);
  return t;
}

Product FilledProduct() {
  Product p;
  p.TypeMeta = {"Product", std::string(kAPIVersion)};
  p.ObjectMeta.Name = "p";
  p.ObjectMeta.Labels = {{"a", "1"}};
  auto& stripe = p.Spec.Prices.emplace_back().Stripe.emplace();
  // The null tier in the middle lets the tests see that its place is kept and that filling it in a
  // copy leaves the source's null.
  stripe.Tiers = {TierUpTo("10"), nullptr, TierUpTo("20")};
  stripe.Recurring.emplace().UsageType = std::string("metered");
  p.Status.Prices = {{"m", "price_1"}};
  return p;
}

Subscription FilledSubscription() {
  Subscription s;
  s.ObjectMeta.Labels = {{"a", "1"}};
  s.Spec.EndDate = meta::Time::Unix(1700000000);
  s.Spec.Stripe.emplace().DaysUntilDue = 30;
  s.Spec.Once.emplace_back().Metadata = {{"k", "v"}};
  s.Status.Conditions = {{"Ready", "True", 1, meta::Time::Unix(1700000000), "", "m"}};
  return s;
}

// Copies either way share nothing: a change to one never shows in the other.
template <class T>
void ExpectIndependent(T (*filled)(), std::initializer_list<void (*)(T&)> mutations) {
  int i = 0;
  for (auto mutate : mutations) {
    // Built by a call of its own, not copied from source, so it cannot change along with source if
    // a copy should share storage.
    const T original = filled();
    T source = filled();
    auto copy = DeepCopy(&source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, source);
    mutate(*copy);
    EXPECT_EQ(source, original) << "mutation " << i << " of the copy reached the source";
    T target;
    DeepCopyInto(source, &target);
    // The same change now goes to the source, to test the copy made by DeepCopyInto.
    mutate(source);
    EXPECT_EQ(target, original) << "mutation " << i << " of the source reached the copy";
    ++i;
  }
}

TEST(BillingDeepCopy, CopiesShareNothingWithTheirSource) {
  // The changes write through different holders: a map entry, an optional inside a list item, a
  // null list element, a list's length, an optional string and a plain string in a list item.
  ExpectIndependent<Product>(&FilledProduct, {
      [](Product& p) { p.ObjectMeta.Labels["a"] = "changed"; },
      [](Product& p) { *p.Spec.Prices[0].Stripe->Tiers[0]->UpTo = Quantity::MustParse("99"); },
      [](Product& p) { p.Spec.Prices[0].Stripe->Tiers[1] = Tier{}; },
      [](Product& p) { p.Spec.Prices[0].Stripe->Tiers.push_back(nullptr); },
      [](Product& p) { *p.Spec.Prices[0].Stripe->Recurring->UsageType = "licensed"; },
      [](Product& p) { p.Status.Prices[0].StripeID = "changed"; },
  });
  ExpectIndependent<Subscription>(&FilledSubscription, {
      [](Subscription& s) { s.ObjectMeta.Labels.erase("a"); },
      [](Subscription& s) { *s.Spec.EndDate = meta::Time::Unix(1); },
      [](Subscription& s) { *s.Spec.Stripe->DaysUntilDue = 1; },
      [](Subscription& s) { s.Spec.Once[0].Metadata["k"] = "w"; },
      [](Subscription& s) { s.Status.Conditions[0].Message = "changed"; },
  });
}

TEST(BillingDeepCopy, PresenceSurvives) {
  EXPECT_EQ(DeepCopy<Product>(nullptr), nullptr);
  EXPECT_EQ(DeepCopyObject<ProductList>(nullptr), nullptr);

  ProductList absent, empty;
  empty.Items = List<Product>::Empty();
  // An absent list is written as null and a present empty one as [], so the JSON shows which of
  // the two the copy has.
  EXPECT_EQ(ToJson(*DeepCopy(&absent)), R"({"metadata":{},"items":null})");
  EXPECT_EQ(ToJson(*DeepCopy(&empty)), R"({"metadata":{},"items":[]})");

  OfferItem item;
  item.Metadata = Map<std::string>::Empty();
  EXPECT_TRUE(DeepCopy(&item)->Metadata.has_value());
  PublicOfferSpec spec;
  spec.Stripe.emplace();
  EXPECT_TRUE(DeepCopy(&spec)->Stripe);
  const PublicOfferSpec bare;
  EXPECT_FALSE(DeepCopy(&bare)->Stripe);
  const PrivateOfferStatus status;
  EXPECT_TRUE(DeepCopy(&status));

  // The copy of the tiers keeps the null element in place.
  Product p = FilledProduct();
  const auto copy = DeepCopy(&p);
  const auto& tiers = copy->Spec.Prices[0].Stripe->Tiers;
  ASSERT_EQ(tiers.size(), 3u);
  EXPECT_TRUE(tiers[0] && !tiers[1] && tiers[2]);

  // Copying into a filled target leaves nothing of it behind.
  Subscription target = FilledSubscription();
  // The source is all absent, so anything left in target would come from a merge instead of a
  // replacement.
  DeepCopyInto(Subscription{}, &target);
  EXPECT_EQ(target, Subscription{});
  EXPECT_FALSE(target.Spec.EndDate);
  EXPECT_FALSE(target.ObjectMeta.Labels.has_value());

  // As an API object the copy is a whole kind, written as its source is.
  std::unique_ptr<meta::Object> obj = DeepCopyObject(&p);
  // The cast succeeds only if the copy has the full Product type behind the base pointer.
  auto* back = dynamic_cast<Product*>(obj.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(ToJson(*back), ToJson(p));
  EXPECT_EQ(obj->GetObjectKind()->Kind, "Product");
}

// Equality tells absent from present-empty, as the informer's update check needs.
TEST(BillingEquality, ComparesPresence) {
  ProductSpec a, b;
  // An empty string that is present differs from no string; assigning nullptr takes it away again
  // and the specs match.
  b.Description = std::string();
  EXPECT_NE(a, b);
  b.Description = nullptr;
  EXPECT_EQ(a, b);
  b.Prices = List<ProductPrice>::Empty();
  EXPECT_NE(a, b);

  StripePriceSpec tiers_absent, tiers_null_element;
  // Three states must differ: no list, a list with one null tier, and a list with one empty tier.
  tiers_null_element.Tiers.push_back(nullptr);
  EXPECT_NE(tiers_absent, tiers_null_element);
  StripePriceSpec tiers_empty_element;
  tiers_empty_element.Tiers = {Tier{}};
  EXPECT_NE(tiers_null_element, tiers_empty_element);

  SubscriptionStatus with, without;
  with.Conditions = {{"Ready", "True", 1, {}, "", ""}};
  without.Conditions = {{"Ready", "True", 2, {}, "", ""}};
  EXPECT_NE(with, without);
}

}  // namespace
}  // namespace cv::apis::billing::v1alpha1
