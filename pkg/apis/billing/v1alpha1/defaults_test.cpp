/*
 * Checks the billing defaults first by calling the functions directly and then through a scheme,
 * where lists must default each item. A fake clock makes the time given to a test clock
 * predictable; the tests move it forward between two runs to show that a frozen time stays put.
 * Values set beforehand, and kinds without defaults, must come through unchanged.
 */
#include <gtest/gtest.h>

#include "pkg/apis/billing/v1alpha1/defaults.h"
#include "pkg/apis/billing/v1alpha1/register.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::billing::v1alpha1 {
namespace {

using meta::Time;

// The three prices cover an unset Active, an Active of false and no stripe part, in that order;
// the tests rely on the indexes.
Product ProductWithPrices() {
  Product p;
  auto& unset = p.Spec.Prices.emplace_back();
  unset.Stripe.emplace();
  auto& off = p.Spec.Prices.emplace_back();
  off.Stripe.emplace().Active = false;
  p.Spec.Prices.emplace_back();  // no stripe part
  return p;
}

TEST(BillingDefaults, Product) {
  Product p = ProductWithPrices();
  SetDefaults_Product(&p);
  ASSERT_TRUE(p.Spec.Prices[0].Stripe->Active);
  EXPECT_TRUE(*p.Spec.Prices[0].Stripe->Active);
  EXPECT_FALSE(*p.Spec.Prices[1].Stripe->Active);
  EXPECT_FALSE(p.Spec.Prices[2].Stripe);
}

TEST(BillingDefaults, SubscriptionAndIntent) {
  struct Case {
    const char* name;
    std::string type;
    std::string want;
  } types[] = {{"empty", "", "stripe"}, {"suger", "suger", "suger"}, {"other case", "Stripe", "Stripe"}};
  // Only an empty type counts as unset: Stripe with a capital is kept as written.
  for (const auto& c : types) {
    Subscription s;
    s.Spec.Type = c.type;
    SetDefaults_Subscription(&s);
    EXPECT_EQ(s.Spec.Type, c.want) << c.name;
    SubscriptionIntent si;
    si.Spec.Type = c.type;
    SetDefaults_SubscriptionIntent(&si);
    EXPECT_EQ(si.Spec.Type, c.want) << c.name;
  }

  SubscriptionIntent none;
  none.ObjectMeta.Namespace = "org";
  SetDefaults_SubscriptionIntent(&none);
  EXPECT_FALSE(none.Spec.OfferRef);

  SubscriptionIntent empty_ref = none;
  // A present but empty reference gets a kind and the intent's namespace org; its name stays
  // empty, since there is no default for it.
  empty_ref.Spec.OfferRef.emplace();
  SetDefaults_SubscriptionIntent(&empty_ref);
  EXPECT_EQ(*empty_ref.Spec.OfferRef, (OfferReference{"PublicOffer", "", "org"}));

  SubscriptionIntent priv = none;
  priv.Spec.OfferRef = OfferReference{"PrivateOffer", "o", "vendor"};
  SetDefaults_SubscriptionIntent(&priv);
  EXPECT_EQ(*priv.Spec.OfferRef, (OfferReference{"PrivateOffer", "o", "vendor"}));

  // With no namespace on the intent either, the reference's stays empty.
  SubscriptionIntent no_ns;
  no_ns.Spec.OfferRef.emplace();
  SetDefaults_SubscriptionIntent(&no_ns);
  EXPECT_EQ(*no_ns.Spec.OfferRef, (OfferReference{"PublicOffer", "", ""}));
}

TEST(BillingDefaults, TestClockIsNamedAndFrozenOnce) {
  FakeClock clock;
  TestClock c;
  c.ObjectMeta.Name = "clock";
  SetDefaults_TestClock(&c, clock);
  EXPECT_EQ(c.Spec.Name, "clock");
  EXPECT_EQ(c.Spec.FrozenTime, Time::Now(clock));

  // An hour later a second run must leave the time from the first, or the frozen clock would jump
  // each time the object is defaulted.
  clock.Advance(std::chrono::hours(1));
  TestClock again = c;
  SetDefaults_TestClock(&again, clock);
  EXPECT_EQ(again, c);

  TestClock kept;
  kept.Spec.Name = "own";
  kept.Spec.FrozenTime = Time::Unix(1, 500);
  SetDefaults_TestClock(&kept, clock);
  EXPECT_EQ(kept.Spec.Name, "own");
  EXPECT_EQ(kept.Spec.FrozenTime, Time::Unix(1, 500));
}

template <class T>
void Default(const runtime::Scheme& scheme, T& obj) {
  // The key pairs the record type with the served form, which is how the scheme finds the function
  // registered for it.
  scheme.Default(runtime::KeyOf<T, Form>(), &obj);
}

// Through the scheme: lists default every item, other kinds stay as they are.
TEST(BillingDefaults, SchemeDefaultsKindsAndLists) {
  runtime::Scheme scheme("billing defaults");
  FakeClock clock;
  // The scheme's test clock defaults must use this fake clock, as the time checked below is its
  // present.
  ASSERT_TRUE(RegisterDefaults(scheme, clock));

  SubscriptionList absent;
  Default(scheme, absent);
  // Defaulting must not turn an absent list into an empty one.
  EXPECT_FALSE(absent.Items.has_value());

  SubscriptionList subs;
  subs.Items.emplace_back();
  subs.Items.emplace_back().Spec.Type = "suger";
  Default(scheme, subs);
  EXPECT_EQ(subs.Items[0].Spec.Type, "stripe");
  EXPECT_EQ(subs.Items[1].Spec.Type, "suger");

  ProductList products;
  products.Items = {ProductWithPrices(), ProductWithPrices()};
  Default(scheme, products);
  for (const auto& p : products.Items) EXPECT_TRUE(*p.Spec.Prices[0].Stripe->Active);

  SubscriptionIntentList intents;
  intents.Items.emplace_back().Spec.OfferRef.emplace();
  Default(scheme, intents);
  EXPECT_EQ(intents.Items[0].Spec.Type, "stripe");
  EXPECT_EQ(intents.Items[0].Spec.OfferRef->Kind, "PublicOffer");

  TestClockList clocks;
  clocks.Items.emplace_back().ObjectMeta.Name = "a";
  Default(scheme, clocks);
  EXPECT_EQ(clocks.Items[0].Spec.Name, "a");
  EXPECT_EQ(clocks.Items[0].Spec.FrozenTime, Time::Now(clock));
  TestClockList twice = clocks;
  clock.Advance(std::chrono::minutes(5));
  // The names and times are set by now, so the five minutes must not show.
  Default(scheme, twice);
  EXPECT_EQ(twice, clocks);

  PaymentIntent pi;
  SetupIntent seti;
  PublicOffer pub;
  PrivateOffer priv;
  CustomerPortalRequest portal;
  SugerEntitlementReview review;
  Default(scheme, pi);
  Default(scheme, seti);
  Default(scheme, pub);
  Default(scheme, priv);
  Default(scheme, portal);
  Default(scheme, review);
  // Compared with fresh records because these six kinds have no defaults, so the call must do
  // nothing to them.
  EXPECT_EQ(pi, PaymentIntent{});
  EXPECT_EQ(seti, SetupIntent{});
  EXPECT_EQ(pub, PublicOffer{});
  EXPECT_EQ(priv, PrivateOffer{});
  EXPECT_EQ(portal, CustomerPortalRequest{});
  EXPECT_EQ(review, SugerEntitlementReview{});
}

}  // namespace
}  // namespace cv::apis::billing::v1alpha1
