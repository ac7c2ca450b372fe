/*
 * Runs the validation rules through the strategies that Lookup returns for each kind, as
 * table-driven cases that edit a valid object and compare the complete list of errors. The helpers
 * at the top build small offer items and prices whose defaults pass, so each case shows just what
 * it breaks. Error lists are compared as vectors, so the tests fix the order of the errors as well
 * as their type, path, bad value and text. The last test goes through a store and checks the
 * message a client receives.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pkg/apis/billing/register.h"
#include "pkg/apis/billing/strategy.h"
#include "pkg/apis/billing/v1alpha1/tables/tables_catalog.h"
#include "platform/apiserver/store.h"
#include "platform/base/log.h"
#include "platform/meta/status.h"
#include "platform/record/written.h"

namespace cv::apis::billing {
namespace {

using apiserver::field::ErrorType;
using apiserver::field::JsonText;
using Want = apiserver::field::Error;

constexpr auto kReq = ErrorType::kRequired;
constexpr auto kInv = ErrorType::kInvalid;
constexpr auto kForb = ErrorType::kForbidden;

// One row of a table: the edit turns a valid object into the case, and want holds the expected
// errors in the order the rules report them. An empty want means the object must pass.
template <class K>
struct Case {
  std::string name;
  std::function<void(K&)> edit;  // applied to a valid object
  std::vector<Want> want;
};

// The lookup result is dereferenced unchecked, so kind must be the exact name of a registered
// kind.
const apiserver::StorageStrategy& StrategyOf(std::string_view kind) { return *Lookup(kind)->Strategy; }

// K has to be the type that belongs to kind, since the strategies cast the object without a check.
template <class K>
void RunCases(std::string_view kind, std::function<K()> valid, const std::vector<Case<K>>& cases) {
  for (const auto& c : cases) {
    // Each case starts from a fresh object, so the edit of one cannot leak into the next.
    K obj = valid();
    c.edit(obj);
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch; the case name tells
    // which one failed.
    EXPECT_EQ(StrategyOf(kind).Validate({}, obj), c.want) << c.name;
  }
}

ProductReference ProductRef(std::string ns) { return {"p", std::move(ns)}; }

// An item with an inline price and no recurring part. The default namespace makes it pass; an
// empty one yields the missing namespace error.
OfferItem PriceItem(std::string key, std::string ns = "org") {
  OfferItem item;
  item.Key = std::move(key);
  item.Price.emplace().Product = ProductRef(std::move(ns));
  return item;
}

// The counterpart of PriceItem that sets priceRef instead, so exactly one of the two is present in
// either.
OfferItem RefItem(std::string key, std::string ns = "org") {
  OfferItem item;
  item.Key = std::move(key);
  item.PriceRef.emplace().Product = ProductRef(std::move(ns));
  return item;
}

// The item must already have a price, because item.Price is dereferenced. The usage text is free,
// so this also builds items that are not metered.
OfferItem Metered(OfferItem item, std::string usage) {
  item.Price->Recurring.emplace().UsageType = std::move(usage);
  return item;
}

// The bad value of an offer item's Invalid error: the whole item as written.
JsonText Bad(const OfferItem& item) { return JsonText{record::WrittenForm<v1alpha1::Form>(item)}; }

TEST(Validate, OfferItems) {
  auto valid = [] {
    PrivateOffer o;
    o.ObjectMeta = {.Name = "o", .Namespace = "org"};
    o.Spec.Recurring = {RefItem("r")};
    return o;
  };
  // Has neither price nor priceRef. It is built outside the table because the expected error must
  // quote the same item that the edit inserts.
  const OfferItem bare = [] {
    OfferItem i;
    i.Key = "k";
    return i;
  }();
  // Breaks three rules at once: price and priceRef together, a price product without namespace,
  // and a recurring price inside once. The case below expects them in that order.
  OfferItem both = Metered(PriceItem("k", ""), "licensed");
  both.PriceRef.emplace().Product = ProductRef("org");
  const OfferItem metered = [] {
    OfferItem i = Metered(PriceItem("m"), "metered");
    // Zero shows that the rule asks whether a quantity is set, not how large it is.
    i.Quantity = meta::Quantity::FromInt(0);
    return i;
  }();
  const OfferItem recurring_once = Metered(PriceItem(""), "licensed");
  RunCases<PrivateOffer>("PrivateOffer", valid, {
      {"valid", [](auto&) {}, {}},
      {"neither price nor reference", [&](auto& o) { o.Spec.Once = {bare}; },
       {{kInv, "spec.once[k]", Bad(bare), "Required: price or priceRef"}}},
      {"both, with a recurring price and a product without namespace, and no recurring items",
       [&](auto& o) {
         o.Spec.Once = {both};
         // An empty list here and a null one in the last case must give the same error. It comes
         // after the errors of the once items, because the recurring list is looked at second.
         o.Spec.Recurring = List<OfferItem>::Empty();
       },
       {{kInv, "spec.once[k]", Bad(both), "The price and priceRef cannot both be specified"},
        {kReq, "spec.once[k].price.product.namespace", std::string(), ""},
        {kInv, "spec.once[k]", Bad(both), "item should not have a recurring price"},
        {kReq, "spec.recurring", std::string(), "At least one recurring item is required"}}},
      {"missing namespaces of price and reference",
       [](auto& o) { o.Spec.Recurring = {PriceItem("a", ""), RefItem("b", "")}; },
       {{kReq, "spec.recurring[a].price.product.namespace", std::string(), ""},
        {kReq, "spec.recurring[b].priceRef.product.namespace", std::string(), ""}}},
      {"a reference with a namespace and no name passes",
       [](auto& o) { o.Spec.Recurring[0].PriceRef->Product.Name.clear(); }, {}},
      {"metered with a quantity, even zero", [&](auto& o) { o.Spec.Recurring = {metered}; },
       {{kInv, "spec.recurring[m]", Bad(metered), "A usage-based item cannot specify a quantity"}}},
      {"usage types other than exactly metered pass",
       [](auto& o) {
         // Both items carry a quantity, which would be refused for "metered". The first differs in
         // case alone, the second has a recurring part without a usage type.
         OfferItem upper = Metered(PriceItem("u"), "Metered");
         upper.Quantity = meta::Quantity::FromInt(1);
         OfferItem no_usage = PriceItem("n");
         no_usage.Price->Recurring.emplace();
         no_usage.Quantity = meta::Quantity::FromInt(1);
         o.Spec.Recurring = {upper, no_usage};
       },
       {}},
      {"a recurring price in once, under an empty key", [&](auto& o) { o.Spec.Once = {recurring_once}; },
       {{kInv, "spec.once[]", Bad(recurring_once), "item should not have a recurring price"}}},
      {"no recurring items", [](auto& o) { o.Spec.Recurring = nullptr; },
       {{kReq, "spec.recurring", std::string(), "At least one recurring item is required"}}},
  });
}

TEST(Validate, PublicOffersShareTheOfferRules) {
  PublicOffer o;
  // A default offer has no recurring items, and that is its single error.
  EXPECT_EQ(StrategyOf("PublicOffer").Validate({}, o),
            (std::vector<Want>{{kReq, "spec.recurring", std::string(), "At least one recurring item is required"}}));
  // Two items of one key give two errors at the same path.
  o.Spec.Recurring = {PriceItem("dup", ""), PriceItem("dup", "")};
  // The key alone forms the path, so items with the same key cannot be told apart in the errors.
  // Neither error is dropped as a duplicate.
  EXPECT_EQ(StrategyOf("PublicOffer").Validate({}, o),
            (std::vector<Want>{{kReq, "spec.recurring[dup].price.product.namespace", std::string(), ""},
                               {kReq, "spec.recurring[dup].price.product.namespace", std::string(), ""}}));
  // Offers are checked on create only.
  EXPECT_TRUE(StrategyOf("PublicOffer").ValidateUpdate({}, o, o).empty());
  EXPECT_TRUE(StrategyOf("PrivateOffer").ValidateUpdate({}, o, o).empty());
}

// Both kinds are validated at each level, so a trace added to public offers would show up as extra
// output.
TEST(Validate, OnlyPrivateOffersTraceTheirNameAtVerbosityFive) {
  PrivateOffer priv;
  priv.ObjectMeta.Name = "deal";
  PublicOffer pub;
  pub.ObjectMeta.Name = "open";
  // The level just below the threshold and the threshold itself: 4 must print nothing, 5 exactly
  // one line.
  for (int v : {4, 5}) {
    log::SetVerbosity(v);
    ::testing::internal::CaptureStderr();
    (void)StrategyOf("PrivateOffer").Validate({}, priv);
    (void)StrategyOf("PublicOffer").Validate({}, pub);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), v == 5 ? "I] Validating fields for PrivateOffer deal\n" : "");
  }
  // The verbosity is global, so it is put back to keep later tests in this process quiet.
  log::SetVerbosity(0);
}

// A price that is active with a unit amount of 1 usd. The edit runs last and can therefore
// override any of these defaults; without one the price stays as built.
ProductPrice Price(std::string key, std::function<void(StripePriceSpec&)> edit = nullptr) {
  ProductPrice p;
  p.Key = std::move(key);
  auto& s = p.Stripe.emplace();
  s.Currency = "usd";
  s.UnitAmount = meta::Quantity::MustParse("1");
  s.Active = true;
  if (edit) edit(s);
  return p;
}

// Each row edits a copy of the stored product and validates it as an update. Rows with an empty
// want mark what may change, the others what may not.
TEST(Validate, ProductPricesChangeOnlyTheirActiveFlag) {
  billing::Product stored;
  // Price b has its tiers absent on purpose, so that the last row can replace them with an empty
  // list. The two are written differently, and so count as a change.
  stored.Spec.Prices = {Price("a"), Price("b", [](auto& s) { s.Tiers = nullptr; })};
  const Want forbidden_a{kForb, "spec.prices[a]", std::string(), "price field is not updatable"};
  struct Row {
    std::string name;
    std::function<void(billing::Product&)> edit;
    std::vector<Want> want;
  } rows[] = {
      {"unchanged", [](auto&) {}, {}},
      {"active flag turned off", [](auto& p) { p.Spec.Prices[0].Stripe->Active = false; }, {}},
      {"active flag dropped", [](auto& p) { p.Spec.Prices[0].Stripe->Active = nullptr; }, {}},
      {"the same amount written as thousandths",
       [](auto& p) { p.Spec.Prices[0].Stripe->UnitAmount = meta::Quantity::MustParse("1000m"); }, {}},
      {"new keys, removed prices and another order",
       [](auto& p) { p.Spec.Prices = {Price("c"), Price("a")}; }, {}},
      {"currency", [](auto& p) { p.Spec.Prices[0].Stripe->Currency = "eur"; }, {forbidden_a}},
      {"unit amount", [](auto& p) { p.Spec.Prices[0].Stripe->UnitAmount = meta::Quantity::MustParse("2"); },
       {forbidden_a}},
      {"recurrence", [](auto& p) { p.Spec.Prices[0].Stripe->Recurring.emplace(); }, {forbidden_a}},
      {"stripe part dropped", [](auto& p) { p.Spec.Prices[0].Stripe = nullptr; }, {forbidden_a}},
      {"absent tiers become empty", [](auto& p) { p.Spec.Prices[1].Stripe->Tiers = List<Opt<Tier>>::Empty(); },
       {{kForb, "spec.prices[b]", std::string(), "price field is not updatable"}}},
  };
  // For the currency row the stored copy takes over the active flag but keeps "usd", while the
  // update is written with "eur", so price a is refused. For the flag row the copy ends up equal
  // to the update and passes.
  for (const auto& r : rows) {
    billing::Product updated = stored;
    r.edit(updated);
    EXPECT_EQ(StrategyOf("Product").ValidateUpdate({}, updated, stored), r.want) << r.name;
  }
  // The stored object is left as it was.
  billing::Product before = stored;
  billing::Product off = stored;
  // Changes the one field that ValidateUpdate overwrites in its copy of a stored price. Were it to
  // write to the stored price itself, the comparison below is there to notice.
  off.Spec.Prices[0].Stripe->Active = false;
  (void)StrategyOf("Product").ValidateUpdate({}, off, stored);
  EXPECT_EQ(stored, before);
  // Products are not checked on create.
  EXPECT_TRUE(StrategyOf("Product").Validate({}, off).empty());
}

// The stored prices under key k are in usd and eur, and the update offers gbp. It differs from
// both, so the same error is expected twice.
TEST(Validate, ProductPriceMatchesEveryStoredPriceOfItsKey) {
  billing::Product stored;
  stored.Spec.Prices = {Price("k"), Price("k", [](auto& s) { s.Currency = "eur"; })};
  billing::Product updated;
  updated.Spec.Prices = {Price("k", [](auto& s) { s.Currency = "gbp"; })};
  const Want f{kForb, "spec.prices[k]", std::string(), "price field is not updatable"};
  EXPECT_EQ(StrategyOf("Product").ValidateUpdate({}, updated, stored), (std::vector<Want>{f, f}));
}

TEST(Validate, Subscriptions) {
  // The base case uses the type "stripe" with automatic collection, which needs no due days.
  auto valid = [] {
    Subscription s;
    s.Spec.Type = "stripe";
    s.Spec.Stripe.emplace().CollectionMethod = "charge_automatically";
    return s;
  };
  // Returns an edit that holds its own copy of days, since it runs after this call has returned.
  // Passing nullptr leaves the due days absent.
  auto invoice = [](Opt<int64_t> days) {
    return [days](Subscription& s) {
      s.Spec.Stripe->CollectionMethod = "send_invoice";
      s.Spec.Stripe->DaysUntilDue = days;
    };
  };
  // Removes the Stripe part as well as switching the type, because a leftover part would add a
  // Forbidden error to each of these cases.
  auto suger = [](std::string id, std::string partner) {
    return [=](Subscription& s) {
      s.Spec.Type = "suger";
      s.Spec.Stripe = nullptr;
      s.Spec.Suger.emplace() = {id, partner, ""};
    };
  };
  const std::string none;
  RunCases<Subscription>("Subscription", valid, {
      {"valid", [](auto&) {}, {}},
      {"charge automatically ignores a negative due", [](auto& s) { s.Spec.Stripe->DaysUntilDue = -5; }, {}},
      {"send invoice, due 0", invoice(0), {}},
      {"send invoice, due -1", invoice(-1), {{kInv, "spec.stripe.daysUntilDue", int64_t{-1}, ""}}},
      {"send invoice, no due", invoice(nullptr), {{kReq, "spec.stripe.daysUntilDue", none, ""}}},
      {"no collection method", [](auto& s) { s.Spec.Stripe->CollectionMethod.clear(); },
       {{kReq, "spec.stripe.collectionMethod", none, ""}}},
      {"unknown collection method", [](auto& s) { s.Spec.Stripe->CollectionMethod = "cash"; },
       {{kInv, "spec.stripe.collectionMethod", std::string("cash"), ""}}},
      {"stripe without its part, with a marketplace part",
       [](auto& s) {
         // Two errors in a fixed order: the forbidden marketplace part is reported before the
         // missing Stripe part, since the latter ends the validation.
         s.Spec.Stripe = nullptr;
         s.Spec.Suger.emplace();
       },
       {{kForb, "spec.suger", none, ""}, {kReq, "spec.stripe", none, ""}}},
      {"suger", suger("id", "aws"), {}},
      {"suger without id and partner", suger("", ""),
       {{kReq, "spec.suger.id", none, ""}, {kReq, "spec.suger.partner", none, ""}}},
      {"suger with a stripe part and no marketplace part",
       [](auto& s) { s.Spec.Type = "suger"; },
       {{kForb, "spec.stripe", none, ""}, {kReq, "spec.suger", none, ""}}},
      {"type in another case", [](auto& s) { s.Spec.Type = "Stripe"; },
       {{kInv, "spec.type", std::string("Stripe"), ""}}},
      {"empty type", [](auto& s) { s.Spec.Type.clear(); }, {{kInv, "spec.type", std::string(), ""}}},
  });
  // An update checks the new object alone.
  Subscription bad = valid();
  // Used first as the new object and then as the old one. It must fail in the first role and be
  // ignored in the second.
  bad.Spec.Type = "other";
  EXPECT_EQ(StrategyOf("Subscription").ValidateUpdate({}, bad, valid()),
            (std::vector<Want>{{kInv, "spec.type", std::string("other"), ""}}));
  EXPECT_TRUE(StrategyOf("Subscription").ValidateUpdate({}, valid(), bad).empty());
}

// An intent is checked less strictly than a subscription: the offer needs a name, the type must be
// known, and the marketplace part must match the type by presence.
TEST(Validate, SubscriptionIntents) {
  auto valid = [] {
    SubscriptionIntent i;
    i.Spec.Type = "stripe";
    i.Spec.OfferRef.emplace() = {"PublicOffer", "o", ""};
    return i;
  };
  const std::string none;
  RunCases<SubscriptionIntent>("SubscriptionIntent", valid, {
      {"valid", [](auto&) {}, {}},
      {"kind, namespace and marketplace id are not examined",
       [](auto& i) {
         // The emplaced marketplace part is left blank. It would fail for a Subscription, but here
         // its presence is enough.
         i.Spec.Type = "suger";
         i.Spec.OfferRef->Kind = "Other";
         i.Spec.Suger.emplace();
       },
       {}},
      {"no offer and an unknown type",
       [](auto& i) {
         // Both faults are reported together. The unknown type skips the marketplace checks, so no
         // third error follows.
         i.Spec.OfferRef = nullptr;
         i.Spec.Type = "paypal";
       },
       {{kReq, "spec.offerRef.name", none, ""}, {kInv, "spec.type", std::string("paypal"), "Invalid Subscription type"}}},
      {"an offer without name", [](auto& i) { i.Spec.OfferRef->Name.clear(); }, {{kReq, "spec.offerRef.name", none, ""}}},
      {"suger without its part", [](auto& i) { i.Spec.Type = "suger"; }, {{kReq, "spec.suger", none, ""}}},
      {"stripe with a marketplace part", [](auto& i) { i.Spec.Suger.emplace(); }, {{kForb, "spec.suger", none, ""}}},
  });
}

// Default objects are enough here: with no rules to break, even blank ones must pass create,
// update and status validation.
TEST(Validate, KindsWithoutRules) {
  PaymentIntent pi;
  SetupIntent si;
  TestClock tc;
  SubscriptionIntent empty;
  // The table holds pointers to the objects above, which lets one loop cover three different types
  // through their common base.
  for (const auto& [kind, obj] : std::vector<std::pair<std::string, const meta::Object*>>{
           {"PaymentIntent", &pi}, {"SetupIntent", &si}, {"TestClock", &tc}}) {
    EXPECT_TRUE(StrategyOf(kind).Validate({}, *obj).empty()) << kind;
    EXPECT_TRUE(StrategyOf(kind).ValidateUpdate({}, *obj, *obj).empty()) << kind;
    EXPECT_TRUE(Lookup(kind)->StatusStrategy->Validate({}, *obj).empty()) << kind;
  }
  // A blank intent would fail Validate for its missing offer and its type, so an empty result
  // shows that those rules are not applied on update or to the status.
  EXPECT_TRUE(StrategyOf("SubscriptionIntent").ValidateUpdate({}, empty, empty).empty());
  EXPECT_TRUE(Lookup("SubscriptionIntent")->StatusStrategy->Validate({}, empty).empty());
}

// Goes through a store instead of calling the strategy, to show that the update rule is really
// applied and how its error is worded.
TEST(Validate, RefusedUpdateReachesTheClientAsAnInvalidProduct) {
  const KindRegistration& k = *Lookup("Product");
  apiserver::Store store("billing.corvane.io", k.Resource, *k.Strategy, k.StatusStrategy.get());
  billing::Product p;
  p.ObjectMeta = {.Name = "p", .Namespace = "org"};
  p.Spec.Prices = {Price("a")};
  // The update needs a stored product to compare with, so the test stops here if the create fails.
  ASSERT_TRUE(store.Create({}, p));
  // Price a keeps its key and changes currency from usd to eur, which gives one Forbidden error at
  // spec.prices[a].
  p.Spec.Prices[0].Stripe->Currency = "eur";
  auto updated = store.Update({}, p);
  ASSERT_FALSE(updated);
  // The message joins the kind and group, the quoted object name, and the field error with its
  // path, type and detail.
  EXPECT_EQ(updated.error().message(),
            "Product.billing.corvane.io \"p\" is invalid: spec.prices[a]: Forbidden: price field is not updatable");
}

}  // namespace
}  // namespace cv::apis::billing
