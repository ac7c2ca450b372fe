/*
 * Pins the exact JSON text of the billing kinds and lists, and what reading that text gives back.
 * Most cases go through Check, which encodes a value, compares the text, then decodes it and
 * compares the values. Typed and Head supply the two matching halves of such a case: the value
 * with its type set, and the start of the expected text. Where a value cannot survive the round
 * trip, the test compares the text alone. The last tests cover the small operations on the
 * records: IsAdvanced, RefName and PriceByKey.
 */
#include <gtest/gtest.h>

#include "pkg/apis/billing/v1alpha1/families.h"
#include "pkg/apis/billing/v1alpha1/tables.h"
#include "platform/record/json.h"

namespace cv::apis::billing::v1alpha1 {
namespace {

using meta::Quantity;
using meta::Time;

// Spelled out rather than built from kAPIVersion, which Typed uses, so a change of that constant
// shows up as a text mismatch instead of moving both sides together.
constexpr char kAPIVersionField[] = R"("apiVersion":"billing.corvane.io/v1alpha1")";

// Encodes v to exactly `want` and decodes `want` back to v.
template <class T>
void Check(const T& v, const std::string& want) {
  EXPECT_EQ(ToJson(v), want);
  // Decoding starts from a default value, so whatever the text leaves out must equal v's default
  // for the comparison below to hold.
  T back;
  auto r = FromJson(want, back);
  // A failed assertion returns from Check only; the calling test goes on to its next case.
  ASSERT_TRUE(r) << r.error().message();
  // This catches what the text cannot show: a present empty list that is left out encodes like an
  // absent one, but reads back different from v.
  EXPECT_TRUE(back == v) << want;
}

// Gives a zero value whose kind and version match what Head(kind) writes; the two must be given
// the same kind.
template <class T>
T Typed(std::string_view kind) {
  T v;
  v.TypeMeta = {std::string(kind), std::string(kAPIVersion)};
  return v;
}

// The result is an open object ending in a comma: Head("TestClock") is
// {"kind":"TestClock","apiVersion":"billing.corvane.io/v1alpha1", and the caller appends
// "metadata" first and closes the brace itself.
std::string Head(std::string_view kind) {
  return std::string(R"({"kind":")") + std::string(kind) + "\"," + kAPIVersionField + ",";
}

// Each kind as a zero value: spec and status always written, with the
// strings and times that are always written inside them.
TEST(BillingJson, EmptyKindsAndLists) {
  // The values here carry no TypeMeta, so neither kind nor apiVersion appears, while the unset
  // creation time is still written as null.
  const std::string m = R"({"metadata":{"creationTimestamp":null},)";
  Check(CustomerPortalRequest{}, m + R"("spec":{},"status":{}})");
  Check(PaymentIntent{}, m + R"("spec":{},"status":{}})");
  Check(PrivateOffer{}, m + R"("spec":{},"status":{}})");
  Check(Product{}, m + R"("spec":{},"status":{}})");
  Check(PublicOffer{}, m + R"("spec":{},"status":{}})");
  Check(SetupIntent{}, m + R"("spec":{},"status":{}})");
  Check(Subscription{}, m + R"("spec":{"startDate":null},"status":{}})");
  Check(SubscriptionIntent{}, m + R"("spec":{},"status":{}})");
  Check(SugerEntitlementReview{}, m + R"("spec":{},"status":{"organization":"","buyerID":""}})");
  Check(TestClock{}, m + R"("spec":{"frozenTime":null},"status":{}})");

  // List metadata has no creation time to write, so it is empty; absent items are written as null,
  // not dropped.
  const std::string absent = R"({"metadata":{},"items":null})";
  Check(CustomerPortalRequestList{}, absent);
  Check(PaymentIntentList{}, absent);
  Check(PrivateOfferList{}, absent);
  Check(ProductList{}, absent);
  Check(PublicOfferList{}, absent);
  Check(SetupIntentList{}, absent);
  Check(SubscriptionList{}, absent);
  Check(SubscriptionIntentList{}, absent);
  Check(SugerEntitlementReviewList{}, absent);
  Check(TestClockList{}, absent);

  // A missing key and null both read as absent items; [] as present and empty.
  ProductList read;
  ASSERT_TRUE(FromJson(R"({"metadata":{}})", read));
  EXPECT_FALSE(read.Items.has_value());
  // Decodes into the same object again. Items was just seen to be absent, so its presence now
  // comes from the [] alone.
  ASSERT_TRUE(FromJson(R"({"metadata":{},"items":[]})", read));
  EXPECT_TRUE(read.Items.has_value());
  EXPECT_EQ(ToJson(read), R"({"metadata":{},"items":[]})");
}

// Every field of every kind, with present-empty optionals, a null tier, map
// keys out of order and a condition with its observed generation.
TEST(BillingJson, FullKindsAreByteExact) {
  const Time t1 = Time::Date(2024, 1, 2, 3, 4, 5);
  // The time of day is left out and means midnight, printed as 2025-01-02T00:00:00Z.
  const Time t2 = Time::Date(2025, 1, 2);
  const meta::Condition ready{"Ready", "True", 3, t1, "Paid", ""};
  const std::string ready_json =
      R"({"type":"Ready","status":"True","observedGeneration":3,"lastTransitionTime":"2024-01-02T03:04:05Z","reason":"Paid","message":""})";

  {
    auto p = Typed<Product>("Product");
    p.ObjectMeta.Name = "p";
    p.ObjectMeta.Namespace = "org";
    p.Spec.Name = "Pro";
    // A present empty string is written as "description":"", whereas the absent optionals of the
    // second price below leave no key at all.
    p.Spec.Description = std::string();
    p.Spec.Stripe.emplace();
    // Stripe, emplaced just above, comes out as {}, but this record always writes its two strings,
    // even when empty.
    p.Spec.Suger.emplace();
    auto& price = p.Spec.Prices.emplace_back();
    price.Key = "m";
    auto& stripe = price.Stripe.emplace();
    stripe.Name = std::string();
    stripe.Currency = std::string("usd");
    stripe.UnitAmount = Quantity::MustParse("12");
    // The zero interval count is written as 0, while the last member, given as nullptr, leaves no
    // key.
    stripe.Recurring = StripePriceRecurrence{"month", 0, std::string("metered"), nullptr};
    Tier up;
    up.UpTo = Quantity::MustParse("10");
    // Three different elements: a filled tier, an absent one and a present empty one, written as
    // {"upTo":"10"}, null and {}. JSON keeps the last two apart on reading; the Protocol Buffers
    // form does not.
    stripe.Tiers = {up, nullptr, Tier{}};
    stripe.TiersMode = std::string("graduated");
    // A present false is written; it is not treated like an absent value.
    stripe.Active = false;
    // A price with nothing set becomes {}, so even its empty key is left out.
    p.Spec.Prices.emplace_back();
    p.Status.StripeID = "prod_1";
    p.Status.Prices = {{"m", "price_1"}};
    Check(p, Head("Product") +
                 R"("metadata":{"name":"p","namespace":"org","creationTimestamp":null},)"
                 R"("spec":{"name":"Pro","description":"","stripe":{},"suger":{"productID":"","dimensionKey":""},)"
                 R"("prices":[{"key":"m","stripe":{"name":"","currency":"usd","unitAmount":"12",)"
                 R"("recurring":{"interval":"month","intervalCount":0,"usageType":"metered"},)"
                 R"("tiers":[{"upTo":"10"},null,{}],"tiersMode":"graduated","active":false}},{}]},)"
                 R"("status":{"stripeID":"prod_1","prices":[{"key":"m","stripeID":"price_1"}]}})");
  }
  {
    auto o = Typed<PublicOffer>("PublicOffer");
    o.ObjectMeta.Name = "starter";
    o.Spec.Description = "d";
    o.Spec.Stripe.emplace();
    auto& setup = o.Spec.Once.emplace_back();
    setup.Key = "setup";
    // The keys go in as b, a and come out sorted as a, b. Check also compares the values, so
    // insertion order must not count in their equality.
    setup.Metadata = {{"b", "2"}, {"a", "1"}};
    auto& price = setup.Price.emplace();
    price.Product = {"p", "org"};
    price.Currency = "usd";
    price.UnitAmount = Quantity::MustParse("100");
    auto& seat = o.Spec.Recurring.emplace_back();
    seat.Key = "seat";
    // The empty namespace is left out, giving {"name":"p"}, unlike the full product reference of
    // the item above.
    seat.PriceRef = PriceReference{{"p", ""}, "m"};
    seat.Quantity = Quantity::MustParse("2");
    Check(o, Head("PublicOffer") +
                 R"("metadata":{"name":"starter","creationTimestamp":null},)"
                 R"("spec":{"description":"d","stripe":{},"once":[{"key":"setup","metadata":{"a":"1","b":"2"},)"
                 R"("price":{"product":{"name":"p","namespace":"org"},"currency":"usd","unitAmount":"100"}}],)"
                 R"("recurring":[{"key":"seat","priceRef":{"product":{"name":"p"},"key":"m"},"quantity":"2"}]},)"
                 R"("status":{}})");
  }
  {
    auto o = Typed<PrivateOffer>("PrivateOffer");
    auto& item = o.Spec.Recurring.emplace_back();
    item.Key = "k";
    // Only the interval is set, yet the price still writes "product":{}, because the product
    // reference is written even when empty; the unset currency and amount are not.
    item.Price.emplace().Recurring.emplace().Interval = "month";
    // 720 hours in nanoseconds, 2,592,000 seconds times 10^9. The int64_t start keeps the product
    // out of 32-bit int, which it would overflow. It prints as 720h0m0s.
    o.Spec.Duration = meta::Duration(int64_t{720} * 3600 * 1000000000);
    Check(o, Head("PrivateOffer") +
                 R"("metadata":{"creationTimestamp":null},)"
                 R"("spec":{"recurring":[{"key":"k","price":{"product":{},"recurring":{"interval":"month"}}}],)"
                 R"("duration":"720h0m0s"},"status":{}})");
  }
  {
    auto s = Typed<Subscription>("Subscription");
    s.Spec.Type = "suger";
    s.Spec.StartDate = t1;
    s.Spec.EndDate = t2;
    // The empty first member is left out, but the zero daysUntilDue is written.
    s.Spec.Stripe = StripeSubscriptionSpec{"", "send_invoice", 0};
    // Here the empty id is written and the empty last member is not, so emptiness alone does not
    // decide whether a string appears.
    s.Spec.Suger = SugerSubscriptionSpec{"", "aws", ""};
    auto& once = s.Spec.Once.emplace_back();
    once.Key = "a";
    once.Product = {"p", "org"};
    once.Quantity = Quantity::MustParse("1");
    // An empty item still writes its product reference, giving {"product":{}}.
    s.Spec.Recurring.emplace_back();
    s.Status.PendingSetupIntent = SetupIntentReference{"si", ""};
    s.Status.Items = {{"p", "a", "si_1", ""}};
    s.Status.Conditions = {ready};
    Check(s, Head("Subscription") +
                 R"("metadata":{"creationTimestamp":null},)"
                 R"("spec":{"type":"suger","startDate":"2024-01-02T03:04:05Z","endDate":"2025-01-02T00:00:00Z",)"
                 R"("stripe":{"collectionMethod":"send_invoice","daysUntilDue":0},"suger":{"id":"","partner":"aws"},)"
                 R"("once":[{"key":"a","product":{"name":"p","namespace":"org"},"quantity":"1"}],"recurring":[{"product":{}}]},)"
                 R"("status":{"pendingSetupIntent":{"name":"si"},"items":[{"product":"p","key":"a","stripeID":"si_1"}],)"
                 R"("conditions":[)" + ready_json + "]}}");
  }
  {
    auto si = Typed<SubscriptionIntent>("SubscriptionIntent");
    si.Spec.Type = "stripe";
    si.Spec.OfferRef = OfferReference{"PrivateOffer", "o", "org"};
    si.Spec.Suger.emplace();
    si.Status.SubscriptionName = "s";
    si.Status.PaymentIntentName = "pi";
    // The condition's zero observedGeneration is left out, while its unset time is written as null
    // and its empty reason and message as "".
    si.Status.Conditions = {{"Succeeded", "False", 0, {}, "", ""}};
    Check(si, Head("SubscriptionIntent") +
                  R"("metadata":{"creationTimestamp":null},)"
                  R"("spec":{"type":"stripe","offerRef":{"kind":"PrivateOffer","name":"o","namespace":"org"},"suger":{"id":""}},)"
                  R"("status":{"subscriptionName":"s","paymentIntentName":"pi",)"
                  R"("conditions":[{"type":"Succeeded","status":"False","lastTransitionTime":null,"reason":"","message":""}]}})");
  }
  {
    auto pi = Typed<PaymentIntent>("PaymentIntent");
    pi.Spec.Type = "card";
    pi.Spec.SubscriptionName = "s";
    pi.Spec.Stripe = StripePaymentIntent{"pi_1", "pi_1_secret"};
    pi.Status.Conditions = {ready};
    Check(pi, Head("PaymentIntent") +
                  R"("metadata":{"creationTimestamp":null},)"
                  R"("spec":{"type":"card","subscriptionName":"s","stripe":{"id":"pi_1","clientSecret":"pi_1_secret"}},)"
                  R"("status":{"conditions":[)" + ready_json + "]}}");
  }
  {
    auto si = Typed<SetupIntent>("SetupIntent");
    si.Spec.Stripe.emplace();
    // Check would fail on this value: the list would read back absent and so differ from the
    // present one, which is why only the text is compared.
    si.Status.Conditions = List<meta::Condition>::Empty();
    // A present empty list is left out, and reads back absent.
    EXPECT_EQ(ToJson(si), Head("SetupIntent") + R"("metadata":{"creationTimestamp":null},"spec":{"stripe":{}},"status":{}})");
    si.Spec.Stripe = StripeSetupIntent{"seti_1", "seti_1_secret"};
    // Absent again, so that the full round trip through Check can hold.
    si.Status.Conditions = nullptr;
    Check(si, Head("SetupIntent") +
                  R"("metadata":{"creationTimestamp":null},"spec":{"stripe":{"id":"seti_1","clientSecret":"seti_1_secret"}},)"
                  R"("status":{}})");
  }
  {
    auto r = Typed<CustomerPortalRequest>("CustomerPortalRequest");
    r.Spec.ReturnURL = "https://console.example.com";
    r.Spec.Stripe = StripeCustomerPortalRequestSpec{"bpc_1"};
    r.Status.URL = "https://portal.example.com/s";
    r.Status.Stripe.emplace();
    r.Status.Conditions = {ready};
    Check(r, Head("CustomerPortalRequest") +
                 R"("metadata":{"creationTimestamp":null},)"
                 R"("spec":{"returnURL":"https://console.example.com","stripe":{"configuration":"bpc_1"}},)"
                 R"("status":{"url":"https://portal.example.com/s","stripe":{},"conditions":[)" + ready_json + "]}}");
  }
  {
    auto r = Typed<SugerEntitlementReview>("SugerEntitlementReview");
    r.Spec.EntitlementID = "e1";
    // buyerID stays empty and is still written next to the organization.
    r.Status.Organization = "org";
    r.Status.Conditions = {ready};
    Check(r, Head("SugerEntitlementReview") +
                 R"("metadata":{"creationTimestamp":null},"spec":{"entitlementID":"e1"},)"
                 R"("status":{"organization":"org","buyerID":"","conditions":[)" + ready_json + "]}}");
  }
  {
    auto c = Typed<TestClock>("TestClock");
    c.Spec.FrozenTime = t2;
    c.Status.StripeID = "clock_1";
    Check(c, Head("TestClock") +
                 R"("metadata":{"creationTimestamp":null},"spec":{"frozenTime":"2025-01-02T00:00:00Z"},)"
                 R"("status":{"stripeID":"clock_1"}})");
    // Adding the name to the same clock shows that it is left out when unset, as above, and that
    // it comes before frozenTime when set.
    c.Spec.Name = "c";
    Check(c, Head("TestClock") +
                 R"("metadata":{"creationTimestamp":null},"spec":{"name":"c","frozenTime":"2025-01-02T00:00:00Z"},)"
                 R"("status":{"stripeID":"clock_1"}})");
  }
  {
    auto l = Typed<SubscriptionIntentList>("SubscriptionIntentList");
    l.ListMeta.ResourceVersion = "7";
    // A present zero count is written; the empty lists of the earlier test, which never set it,
    // have no such key.
    l.ListMeta.RemainingItemCount = 0;
    // The item has no TypeMeta of its own, so its text starts at metadata, without kind or
    // apiVersion.
    l.Items.emplace_back();
    Check(l, Head("SubscriptionIntentList") +
                 R"("metadata":{"resourceVersion":"7","remainingItemCount":0},)"
                 R"("items":[{"metadata":{"creationTimestamp":null},"spec":{},"status":{}}]})");
  }
}

// What `create subscription` sends: the offer reference alone, no type.
TEST(BillingJson, CreatedSubscriptionIntentAndPortalRequestBodies) {
  auto intent = Typed<SubscriptionIntent>("SubscriptionIntent");
  intent.ObjectMeta.Name = "sub";
  intent.ObjectMeta.Namespace = "org";
  intent.Spec.OfferRef = OfferReference{"PublicOffer", "starter", ""};
  const std::string meta = R"("metadata":{"name":"sub","namespace":"org","creationTimestamp":null},)";
  Check(intent, Head("SubscriptionIntent") + meta +
                    R"("spec":{"offerRef":{"kind":"PublicOffer","name":"starter"}},"status":{}})");
  // The same intent with a namespace in the reference: "vendor" is written, where the empty one
  // above left no key.
  intent.Spec.OfferRef = OfferReference{"PrivateOffer", "deal", "vendor"};
  Check(intent, Head("SubscriptionIntent") + meta +
                    R"("spec":{"offerRef":{"kind":"PrivateOffer","name":"deal","namespace":"vendor"}},"status":{}})");
  // A reference with only a name keeps the always-written kind.
  intent.Spec.OfferRef = OfferReference{"", "starter", ""};
  EXPECT_EQ(ToJson(intent), Head("SubscriptionIntent") + meta +
                                R"("spec":{"offerRef":{"kind":"","name":"starter"}},"status":{}})");

  auto portal = Typed<CustomerPortalRequest>("CustomerPortalRequest");
  // Only the name prefix is set, so the metadata has generateName and no name.
  portal.ObjectMeta.GenerateName = "subscribe-";
  portal.ObjectMeta.Namespace = "org";
  portal.Spec.ReturnURL = "https://console.example.com";
  Check(portal, Head("CustomerPortalRequest") +
                    R"("metadata":{"generateName":"subscribe-","namespace":"org","creationTimestamp":null},)"
                    R"("spec":{"returnURL":"https://console.example.com"},"status":{}})");
}

TEST(BillingJson, ReadingKeepsPresenceAndRefusesWrongTypes) {
  SubscriptionIntent si;
  // The text has no apiVersion, no kind in the offer reference and a key that the spec does not
  // know; none of these makes the read fail.
  ASSERT_TRUE(FromJson(
      R"({"kind":"SubscriptionIntent","metadata":{"uid":"u1","generation":4},"spec":{"offerRef":{"name":"o"},"unknown":1},)"
      R"("status":{"conditions":[{"type":"Succeeded","status":"True","observedGeneration":4,)"
      R"("lastTransitionTime":"2024-01-02T03:04:05Z","reason":"Done","message":"ok"}]}})",
      si));
  EXPECT_EQ(si.ObjectMeta.UID, "u1");
  ASSERT_TRUE(si.Spec.OfferRef);
  EXPECT_EQ(si.Spec.OfferRef->Name, "o");
  EXPECT_FALSE(si.Spec.Suger);
  ASSERT_EQ(si.Status.Conditions.size(), 1u);
  EXPECT_EQ(si.Status.Conditions[0],
            (meta::Condition{"Succeeded", "True", 4, Time::Date(2024, 1, 2, 3, 4, 5), "Done", "ok"}));

  Product p;
  // Presence follows the value given: "" and [] read as present, null as absent.
  ASSERT_TRUE(FromJson(R"({"spec":{"description":"","prices":[],"stripe":null}})", p));
  EXPECT_TRUE(p.Spec.Description.has_value());
  EXPECT_TRUE(p.Spec.Prices.has_value());
  EXPECT_FALSE(p.Spec.Stripe);

  OfferItem item;
  // An empty object makes the map present, just as [] makes the tiers present.
  ASSERT_TRUE(record::FromJson<Form>(R"({"metadata":{},"price":{"tiers":[]}})", item));
  EXPECT_TRUE(item.Metadata.has_value());
  ASSERT_TRUE(item.Price);
  EXPECT_TRUE(item.Price->Tiers.has_value());

  // One wrong value per text: a string for a number, an unreadable time, an unreadable quantity
  // and an object where a list belongs.
  const char* bad[] = {
      R"({"spec":{"stripe":{"daysUntilDue":"3"}}})",
      R"({"spec":{"startDate":"yesterday"}})",
      R"({"spec":{"once":[{"quantity":"lots"}]}})",
      R"({"spec":{"once":{}}})",
  };
  for (const char* text : bad) {
    // A fresh value for each text, so nothing a failed read may have left behind reaches the next
    // one.
    Subscription s;
    EXPECT_FALSE(FromJson(text, s)) << text;
  }
}

// The price's advanced form hangs on the presence of tiers, which JSON does
// not keep when the list is empty.
TEST(BillingOperations, IsAdvanced) {
  // The recurrence is present even when usage is nullptr, so the "no usage type" case differs from
  // "nothing", which has no recurrence at all.
  auto with_usage = [](Opt<std::string> usage) {
    OfferItemPrice p;
    p.Recurring.emplace().UsageType = std::move(usage);
    return p;
  };
  OfferItemPrice empty_tiers;
  empty_tiers.Tiers = List<Opt<Tier>>::Empty();
  // A price is advanced when its tiers are present, even empty, or when a usage type is present
  // and is not exactly "licensed". The comparison is case-sensitive, so "Licensed" counts as
  // advanced, and so does "".
  struct Case {
    const char* name;
    OfferItemPrice price;
    bool want;
  } cases[] = {
      {"nothing", OfferItemPrice{}, false},
      {"present empty tiers", empty_tiers, true},
      {"metered", with_usage(std::string("metered")), true},
      {"licensed in another case", with_usage(std::string("Licensed")), true},
      {"present empty usage", with_usage(std::string()), true},
      {"licensed", with_usage(std::string("licensed")), false},
      {"no usage type", with_usage(nullptr), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.price.IsAdvanced(), c.want) << c.name;

  OfferItemPrice back;
  // The presence is lost in writing: the empty tiers leave no key, so the same price turns from
  // advanced to plain. Reading an explicit "tiers":[] would keep it.
  ASSERT_TRUE(record::FromJson<Form>(record::ToJson<Form>(empty_tiers), back));
  EXPECT_FALSE(back.IsAdvanced());
}

TEST(BillingOperations, RefNameAndPriceByKey) {
  // The members are given as name, namespace but joined as namespace/name. The slash stays when
  // either part is empty, so a bare name gives "/p".
  EXPECT_EQ((ProductReference{"p", "org"}).RefName(), "org/p");
  EXPECT_EQ((ProductReference{"p", ""}).RefName(), "/p");
  EXPECT_EQ(ProductReference{}.RefName(), "/");

  ProductStatus st;
  // With no prices, even the empty key finds nothing; below, it matches the entry whose key is
  // empty.
  EXPECT_FALSE(st.PriceByKey(""));
  // The key "a" appears twice, and the lookup returns the first match, price "1" rather than "3".
  st.Prices = {{"a", "1"}, {"", "2"}, {"a", "3"}};
  auto a = st.PriceByKey("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->StripeID, "1");
  EXPECT_EQ(st.PriceByKey("")->StripeID, "2");
  EXPECT_FALSE(st.PriceByKey("A"));
  // The result is a copy, so changing it must leave the status as it was.
  a->StripeID = "changed";
  EXPECT_EQ(st.Prices[0].StripeID, "1");
}

}  // namespace
}  // namespace cv::apis::billing::v1alpha1
