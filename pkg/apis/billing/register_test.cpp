/*
 * Checks the billing registration from the tables down to stored objects. The first tests walk the
 * group entry, the per-kind storages and the served version, and compare order, scopes and pointer
 * identity with fixed expectations. The next ones cover scheme registration and the create-only
 * storages, then the accessors that read and write spec and status through type-checked values.
 * The last test drives a test clock through a store to see the strategies at work. The registry is
 * a shared static, so the tests read the same tables and none of them rebuilds it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/apis/billing/register.h"
#include "platform/apiserver/store.h"

namespace cv::apis::billing {
namespace {

// In the order of the kinds in the group entry; the loop below indexes by position, so a new kind
// must be inserted at its place.
const std::vector<std::string> kResources = {
    "customerportalrequests", "paymentintents", "privateoffers", "products", "publicoffers",
    "setupintents", "subscriptions", "subscriptionintents", "sugerentitlementreviews", "testclocks"};

TEST(Registration, GroupEntryListsEachKindThenItsStatus) {
  const auto& g = BillingGroupEntry();
  EXPECT_EQ(g.GroupVersion, (meta::GroupVersion{"billing.corvane.io", "__internal"}));
  EXPECT_EQ(BillingGroupVersion(), g.GroupVersion);
  EXPECT_TRUE(BillingSchemeSteps().empty());
  // Fatal on purpose: the loop reads up to index 19 and must not run on a shorter list.
  ASSERT_EQ(g.Resources.size(), 20u);
  for (size_t i = 0; i < kResources.size(); ++i) {
    // Kind i has its resource at 2i and its status at 2i+1, so "products" (i = 3) is found at 6
    // and 7.
    const auto& r = *g.Resources[2 * i];
    const auto& s = *g.Resources[2 * i + 1];
    EXPECT_EQ(r.Name, kResources[i]);
    EXPECT_EQ(s.Name, kResources[i]);
    EXPECT_EQ(r.Path, "");
    EXPECT_EQ(s.Path, "status");
    // The status entry shares the resource's plural name; its path and the suffixed kind are what
    // tell the two apart.
    EXPECT_EQ(s.Kind, r.Kind + "Status");
    EXPECT_TRUE(r.RegistryStore && s.RegistryStore) << r.Kind;
    // Checks for unset, which is stricter than empty.
    EXPECT_FALSE(r.ShortNames.has_value() || s.ShortNames.has_value() || r.Categories.has_value() ||
                 s.Categories.has_value())
        << r.Kind;
    // Both make the whole kind, empty.
    for (const auto* e : {&r, &s}) {
      auto obj = e->NewObject();
      EXPECT_EQ(*obj->GetObjectKind(), meta::TypeMeta{});
      EXPECT_EQ(obj->GetObjectMeta()->Name, "");
      // A non-null list metadata pointer shows that a list was made, not a single object.
      EXPECT_NE(e->NewList()->GetListMeta(), nullptr) << r.Kind;
    }
  }
  EXPECT_EQ(g.Resources[0]->Kind, "CustomerPortalRequest");
  // 17 is 2 * 8 + 1, the status of the ninth kind.
  EXPECT_EQ(g.Resources[17]->Kind, "SugerEntitlementReviewStatus");
  // The status entry of the tenth kind still makes whole TestClock lists, not lists of statuses.
  EXPECT_NE(dynamic_cast<TestClockList*>(g.Resources[19]->NewList().get()), nullptr);
  EXPECT_NE(dynamic_cast<SubscriptionIntent*>(Lookup("SubscriptionIntent")->Storage.NewObject().get()), nullptr);
}

TEST(Registration, StoragesAndScopes) {
  // One row per kind: its scope, and the constructor if the kind is create-only. A null
  // constructor means that strategies are expected instead.
  struct Row {
    std::string kind;
    bool namespaced;
    apiserver::StorageConstructor ctor;  // the create-only kinds
  } rows[] = {
      {"CustomerPortalRequest", true, &NewCustomerPortalRequestREST},
      {"PaymentIntent", true, nullptr},
      {"PrivateOffer", true, nullptr},
      {"Product", true, nullptr},
      {"PublicOffer", false, nullptr},
      {"SetupIntent", true, nullptr},
      {"Subscription", true, nullptr},
      {"SubscriptionIntent", true, nullptr},
      {"SugerEntitlementReview", false, &NewSugerEntitlementReviewREST},
      {"TestClock", false, nullptr},
  };
  for (const auto& r : rows) {
    const KindRegistration* k = Lookup(r.kind);
    ASSERT_NE(k, nullptr) << r.kind;
    // Compares addresses: the storage must point at the entry in the same registration, not at an
    // equal copy.
    EXPECT_EQ(k->Storage.Resource, &k->Resource);
    EXPECT_EQ(k->Storage.TableConvertor, nullptr);
    EXPECT_EQ(k->Storage.Constructor, r.ctor) << r.kind;
    if (r.ctor) {
      EXPECT_EQ(k->Storage.Strategy, nullptr) << r.kind;
      EXPECT_EQ(k->StatusStrategy, nullptr) << r.kind;
      // A create-only kind has no strategy to ask, so the scope is read from the storage itself;
      // that needs no options getter.
      EXPECT_EQ(r.ctor(nullptr)->NamespaceScoped(), r.namespaced) << r.kind;
      continue;
    }
    // The storage entry holds a plain pointer to the strategy that the registration owns.
    EXPECT_EQ(k->Storage.Strategy, k->Strategy.get());
    EXPECT_EQ(k->Strategy->NamespaceScoped(), r.namespaced) << r.kind;
    EXPECT_EQ(k->StatusStrategy->NamespaceScoped(), r.namespaced) << r.kind;
    // Same address, so the kinds share one name generator.
    EXPECT_EQ(&k->Strategy->Generator(), apiserver::SharedDefaultStrategy().Generator);
    EXPECT_TRUE(k->Strategy->AllowCreateOnUpdate() && k->Strategy->AllowUnconditionalUpdate());
  }
  // An unknown name gives nullptr, not an error or a new entry.
  EXPECT_EQ(Lookup("Tier"), nullptr);
}

TEST(Registration, ServedResourcesGiveStatusToEightKinds) {
  const auto& version = ServedVersionEntry();
  EXPECT_EQ(version.GroupVersion, (meta::GroupVersion{"billing.corvane.io", "v1alpha1"}));
  EXPECT_TRUE(version.SchemeSteps.empty());
  const auto& served = version.Storage;
  std::vector<std::string> names;
  for (const auto* e : served) names.push_back(e->Resource->Kind);
  // Order counts here too. The two create-only kinds appear without a status, which gives 2 + 8 *
  // 2 = 18 names.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "CustomerPortalRequest", "PaymentIntent", "PaymentIntentStatus", "PrivateOffer",
                       "PrivateOfferStatus", "Product", "ProductStatus", "PublicOffer", "PublicOfferStatus",
                       "SetupIntent", "SetupIntentStatus", "Subscription", "SubscriptionStatus", "SubscriptionIntent",
                       "SubscriptionIntentStatus", "SugerEntitlementReview", "TestClock", "TestClockStatus"}));
  for (const auto* e : served) {
    // An empty path marks a main resource; only the status entries are checked below.
    if (e->Resource->Path.empty()) continue;
    const std::string& status_kind = e->Resource->Kind;
    // Cuts the suffix to get back to the kind: "PaymentIntentStatus" has 19 characters, less 6
    // leaves "PaymentIntent".
    const KindRegistration& k = *Lookup(status_kind.substr(0, status_kind.size() - std::string_view("Status").size()));
    // The served status reuses the group's resource entry and adds the kind's status strategy to
    // it.
    EXPECT_EQ(e->Resource, &k.Status);
    EXPECT_EQ(e->Strategy, k.StatusStrategy.get());
    EXPECT_EQ(e->Constructor, nullptr);
    EXPECT_EQ(e->TableConvertor, nullptr);
    EXPECT_EQ(e->NewObject()->GetObjectMeta()->Name, "");
  }
}

// The group has no scheme steps and RegisterDefaults does nothing, so success must leave the
// scheme with neither kinds nor conversions.
TEST(Registration, AddToSchemeAddsNothing) {
  runtime::Scheme scheme("test");
  ASSERT_TRUE(AddToScheme(scheme));
  EXPECT_FALSE(scheme.ObjectKinds(runtime::KeyOf<Product, Form>()));
  EXPECT_EQ(scheme.ConversionCount(), 0u);
}

// Serves only as an address to recognise; nothing is asked of it.
struct Getter : apiserver::OptionsGetter {};

TEST(Registration, CreateOnlyStoragesEchoThePostedObject) {
  Getter a, b;
  apiserver::Storage* first = NewCustomerPortalRequestREST(&a);
  // The second call gives the same storage, and the getter seen afterwards is the one passed last.
  EXPECT_EQ(NewCustomerPortalRequestREST(&b), first);
  EXPECT_EQ(first, &CustomerPortalRequestREST::Instance());
  EXPECT_EQ(CustomerPortalRequestREST::Instance().RestOptionsGetter(), &b);
  apiserver::Storage* review = NewSugerEntitlementReviewREST(&a);
  // The two kinds have different storage types and so separate instances; the cast to void*
  // compares bare addresses.
  EXPECT_NE(static_cast<void*>(review), static_cast<void*>(first));
  EXPECT_EQ(SugerEntitlementReviewREST::Instance().RestOptionsGetter(), &a);
  EXPECT_NE(dynamic_cast<CustomerPortalRequest*>(first->New().get()), nullptr);
  EXPECT_NE(dynamic_cast<SugerEntitlementReview*>(review->New().get()), nullptr);

  // The same name twice: both succeed, each answer the very object posted,
  // with its status as posted and no name made from generateName.
  for (int i = 0; i < 2; ++i) {
    auto posted = std::make_unique<CustomerPortalRequest>();
    posted->ObjectMeta = {.Name = "r", .GenerateName = "subscribe-", .Namespace = "org"};
    posted->Status.URL = "https://portal";
    // Both the copy and the raw address must be taken before the object is moved into Create.
    const CustomerPortalRequest before = *posted;
    const meta::Object* raw = posted.get();
    auto created = first->Create({}, std::move(posted), nullptr, {});
    ASSERT_TRUE(created);
    // The same address proves that no copy was made, and the comparison with the earlier copy
    // proves that nothing was filled in.
    EXPECT_EQ(created->get(), raw);
    EXPECT_EQ(static_cast<const CustomerPortalRequest&>(**created), before);
  }
}

TEST(Accessors, SpecStatusAndMetadata) {
  const auto& a = AccessorsOf<Product>();
  Product p;
  p.Spec.Name = "n";
  p.Status.StripeID = "prod_1";
  p.Status.Prices = {ProductStatusPrice{"k", "price_1"}};
  // The status made is empty even though p carries a StripeID and a price: p serves to pick the
  // type, not the content.
  const auto fresh = a.NewStatus(p);
  ASSERT_NE(fresh.Get<ProductStatus>(), nullptr);
  EXPECT_EQ(*fresh.Get<ProductStatus>(), ProductStatus{});

  Product other;
  // Spec and status are carried over separately, so setting one must not disturb the other.
  ASSERT_TRUE(a.SetStatus(other, a.GetStatus(p)));
  ASSERT_TRUE(a.SetSpec(other, a.GetSpec(p)));
  EXPECT_EQ(other.Status, p.Status);
  EXPECT_EQ(other.Spec, p.Spec);

  // GetObjectMeta gives access to the object's own metadata, so writes through it appear in the
  // field.
  p.GetObjectMeta()->Labels["x"] = "1";
  EXPECT_EQ(p.ObjectMeta.Labels["x"], "1");
  p.GetObjectMeta()->Generation = 5;
  EXPECT_EQ(p.ObjectMeta.Generation, 5);

  // Offers' statuses have no fields: only the type is checked.
  const auto& offer = AccessorsOf<PublicOffer>();
  PublicOffer o;
  // Two statuses without fields compare equal, so a fresh one matches the one read from the
  // object.
  EXPECT_EQ(offer.GetStatus(o), offer.NewStatus(o));
  EXPECT_TRUE(offer.SetStatus(o, offer.NewStatus(o)));
}

TEST(Accessors, AValueOfAnotherTypeIsRefused) {
  const auto& a = AccessorsOf<Subscription>();
  Subscription s;
  s.Spec.Type = "stripe";
  const Subscription before = s;
  // The text passed with the value is the type name that the refusal reports as held; the required
  // name comes from the accessors.
  auto wrong = a.SetSpec(s, apiserver::Value::Of(SubscriptionIntentSpec{}, "billing.SubscriptionIntentSpec"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(),
            "type mismatch: the value holds billing.SubscriptionIntentSpec, billing.SubscriptionSpec is required");
  // A reference to the right record is not the record.
  const SubscriptionSpec* ref = &s.Spec;
  // Refused although it points at s's own spec, because the held type is a pointer and the match
  // is on the exact type.
  auto pointer = a.SetSpec(s, apiserver::Value::Of(ref, "*billing.SubscriptionSpec"));
  ASSERT_FALSE(pointer);
  EXPECT_EQ(pointer.error().message(),
            "type mismatch: the value holds *billing.SubscriptionSpec, billing.SubscriptionSpec is required");
  // A value that holds nothing is refused in the same way as one of a wrong type.
  EXPECT_FALSE(a.SetStatus(s, apiserver::Value()));
  // After three refusals the object is as it was: a failed set writes nothing.
  EXPECT_EQ(s, before);
}

TEST(Strategies, GenerationAndStatusThroughTheStore) {
  const KindRegistration& k = *Lookup("TestClock");
  apiserver::Store store("billing.corvane.io", k.Resource, *k.Strategy, k.StatusStrategy.get());
  TestClock c;
  // The posted generation 9 is to be overridden; the store starts a new object at 1 and drops the
  // posted status.
  c.ObjectMeta = {.Name = "c", .Generation = 9};
  c.Spec.Name = "clock";
  c.Status.StripeID = "posted";
  auto created = store.Create({}, c);
  ASSERT_TRUE(created);
  const auto& made = static_cast<const TestClock&>(**created);
  EXPECT_EQ(made.ObjectMeta.Generation, 1);
  EXPECT_EQ(made.Status, TestClockStatus{});

  // A status update keeps the spec; a spec update keeps the status and
  // raises the generation.
  TestClock status = made;
  status.Status.StripeID = "clock_1";
  status.Spec.Name = "ignored";
  // Sends a changed spec along to show that this path does not take it over.
  ASSERT_TRUE(store.UpdateStatus({}, status));
  TestClock spec = made;
  spec.Spec.Name = "renamed";
  auto updated = store.Update({}, spec);
  ASSERT_TRUE(updated);
  const auto& now = static_cast<const TestClock&>(**updated);
  EXPECT_EQ(now.Spec.Name, "renamed");
  // The stored value survives, although the update was sent with an empty StripeID.
  EXPECT_EQ(now.Status.StripeID, "clock_1");
  // Created at 1 and raised once by the spec update; had the status update counted as well, this
  // would be 3.
  EXPECT_EQ(now.ObjectMeta.Generation, 2);
}

}  // namespace
}  // namespace cv::apis::billing
