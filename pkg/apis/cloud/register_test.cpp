/*
 * Checks how the internal cloud kinds are registered and how their strategies behave behind a
 * store. The registration tests read the group's tables through CloudGroupEntry, Lookup and the
 * scheme hooks, and the accessor test moves a record's spec and status through type-erased values.
 * The store tests look a kind up, build an apiserver::Store from its resource and its two
 * strategies, and send create, update and status requests, so generation counting and validation
 * are seen through their results. An object has to be created in a store before it can be updated
 * there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/apis/cloud/register.h"
#include "pkg/apis/cloud/zz_generated_deepcopy.h"
#include "platform/apiserver/store.h"
#include "platform/kubectl/reporter.h"
#include "platform/meta/status.h"

namespace cv::apis::cloud {
namespace {

// Entries lie in pairs: an even index holds a kind, the odd index after it that kind's status
// subresource.
TEST(Registration, GroupEntryListsEachKindThenItsStatus) {
  const auto& g = CloudGroupEntry();
  EXPECT_EQ(g.GroupVersion, (meta::GroupVersion{"cloud.corvane.io", "__internal"}));
  EXPECT_EQ(CloudGroupVersion(), g.GroupVersion);
  // Twenty kinds with two entries each make 40. The check is fatal because the fixed indexes, up
  // to 39, and the pairwise loop would otherwise read past the end.
  ASSERT_EQ(g.Resources.size(), 40u);
  EXPECT_EQ(g.Resources[0]->Kind, "AWSSubscription");
  EXPECT_EQ(g.Resources[0]->Path, "");
  EXPECT_EQ(g.Resources[1]->Kind, "AWSSubscriptionStatus");
  EXPECT_EQ(g.Resources[1]->Path, "status");
  EXPECT_EQ(g.Resources[39]->Kind, "ZooKeeperSetOptionStatus");
  bool self_registration_status = false;
  for (size_t i = 0; i < g.Resources.size(); i += 2) {
    const auto& r = *g.Resources[i];
    const auto& s = *g.Resources[i + 1];
    EXPECT_EQ(s.Kind, r.Kind + "Status");
    // Both entries of a pair carry the same resource name; Kind and Path tell them apart.
    EXPECT_EQ(s.Name, r.Name);
    EXPECT_TRUE(r.RegistryStore && s.RegistryStore) << r.Kind;
    EXPECT_FALSE(r.ShortNames.has_value() || s.ShortNames.has_value()) << r.Kind;
    EXPECT_FALSE(s.Categories.has_value()) << r.Kind;
    // SelfRegistration has no strategy in its storage entry, yet it must still be listed with a
    // status resource. The loop only notes the match, and the check follows once all pairs are
    // seen.
    self_registration_status |= s.Kind == "SelfRegistrationStatus";
    // The status resource's factory makes the whole kind, with empty type information.
    auto obj = s.NewObject();
    EXPECT_EQ(*obj->GetObjectKind(), meta::TypeMeta{});
    EXPECT_NE(obj->GetObjectMeta(), nullptr) << r.Kind;
    EXPECT_NE(s.NewList()->GetListMeta(), nullptr) << r.Kind;
  }
  EXPECT_TRUE(self_registration_status);
  EXPECT_TRUE(CloudSchemeSteps().empty());
}

TEST(Registration, ScopesAndCategories) {
  // The rows mix cluster-scoped and namespaced kinds with empty, single and double category lists.
  // The order within a list counts, since whole vectors are compared.
  struct Row {
    std::string kind;
    bool namespaced;
    std::vector<std::string> categories;
  } rows[] = {
      {"AWSSubscription", false, {"all"}},          {"BookKeeperSet", true, {"internal"}},
      {"ClusterRoleBinding", false, {"internal"}},  {"Organization", false, {"internal"}},
      {"PoolOption", true, {"internal"}},           {"PulsarCluster", true, {"all", "pulsar"}},
      {"RoleBinding", true, {"all"}},               {"SelfRegistration", false, {}},
      {"ZooKeeperSetOption", true, {"internal"}},
  };
  for (const auto& r : rows) {
    const KindRegistration* k = Lookup(r.kind);
    ASSERT_NE(k, nullptr) << r.kind;
    ASSERT_TRUE(k->Resource.Categories.has_value()) << r.kind << ": present, also when empty";
    EXPECT_EQ(*k->Resource.Categories.get(), r.categories) << r.kind;
    // SelfRegistration is served by a storage of its own, made by a constructor instead of from a
    // strategy. The loop must go on to the next row here, before the strategy pointers are
    // dereferenced.
    if (r.kind == "SelfRegistration") {
      EXPECT_EQ(k->Storage.Strategy, nullptr);
      EXPECT_EQ(k->Storage.Constructor, &NewSelfRegistrationREST);
      EXPECT_FALSE(SelfRegistrationStorage().NamespaceScoped());
      continue;
    }
    // Storage holds a plain pointer to the strategy that the registration owns, so both must lead
    // to the same object.
    EXPECT_EQ(k->Storage.Strategy, k->Strategy.get());
    EXPECT_EQ(k->Strategy->NamespaceScoped(), r.namespaced) << r.kind;
    // The kind and its status have to agree on scope. CV_CLOUD_STRATEGIES ensures this by giving
    // one SCOPED argument to both classes.
    EXPECT_EQ(k->StatusStrategy->NamespaceScoped(), r.namespaced) << r.kind;
    // Addresses are compared, so an equal but separate generator would fail: the kinds use the one
    // generator of the shared default strategy.
    EXPECT_EQ(&k->Strategy->Generator(), apiserver::SharedDefaultStrategy().Generator);
  }
}

// The internal group has no scheme steps, so both calls succeed and leave the scheme without this
// type and without conversions. Code that needs an internal type in a scheme has to add it itself.
TEST(Registration, AddToSchemeAddsNothing) {
  runtime::Scheme scheme("test");
  ASSERT_TRUE(AddToScheme(scheme));
  ASSERT_TRUE(RegisterDefaults(scheme));
  EXPECT_FALSE(scheme.ObjectKinds(runtime::KeyOf<PulsarCluster, Form>()));
  EXPECT_EQ(scheme.ConversionCount(), 0u);
}

// Adds nothing to its base; the test needs only two distinct addresses.
struct Getter : apiserver::OptionsGetter {};

// The constructor returns the same storage on each call and puts in the latest options getter, so
// the getter passed second, b, replaces a.
TEST(Registration, SelfRegistrationStorageIsShared) {
  Getter a, b;
  apiserver::Storage* first = NewSelfRegistrationREST(&a);
  apiserver::Storage* second = NewSelfRegistrationREST(&b);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, &SelfRegistrationStorage());
  EXPECT_EQ(SelfRegistrationStorage().RestOptionsGetter(), &b);

  auto posted = std::make_unique<SelfRegistration>();
  posted->ObjectMeta.Name = "r";
  // Kept before the move empties posted, to show that Create hands back the very object it was
  // given and not a copy.
  const meta::Object* raw = posted.get();
  auto created = first->Create({}, std::move(posted), nullptr, {});
  ASSERT_TRUE(created);
  EXPECT_EQ(created->get(), raw);
  EXPECT_NE(dynamic_cast<SelfRegistration*>(first->New().get()), nullptr);
}

TEST(Accessors, SpecAndStatus) {
  const auto& a = AccessorsOf<PulsarInstance>();
  PulsarInstance i;
  i.Status.Auth.emplace().Type = "oauth2";
  i.Status.Conditions = {Condition{"Ready", "True", "", "", {}}};
  i.Spec.Plan = "p";
  // Snapshot to compare with after the round trips and after the refused sets.
  const PulsarInstance before = i;

  // NewStatus takes the object but not its content: i has Auth and Conditions set, and the new
  // status has neither.
  const apiserver::Value fresh_value = a.NewStatus(i);
  const auto* fresh = fresh_value.Get<PulsarInstanceStatus>();
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->Auth.has_value() || fresh->Conditions.has_value());
  // Writing back what was just read must leave the record equal to the snapshot.
  ASSERT_TRUE(a.SetStatus(i, a.GetStatus(i)));
  ASSERT_TRUE(a.SetSpec(i, a.GetSpec(i)));
  EXPECT_EQ(i, before);

  // A value of another type, or none, is refused and changes nothing.
  auto wrong = a.SetStatus(i, apiserver::Value::Of(PulsarClusterStatus{}, "cloud.PulsarClusterStatus"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(),
            "type mismatch: the value holds cloud.PulsarClusterStatus, cloud.PulsarInstanceStatus is required");
  // A default-made Value holds no type, which the message reports as nil.
  auto none = a.SetSpec(i, apiserver::Value());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "type mismatch: the value holds nil, cloud.PulsarInstanceSpec is required");
  EXPECT_EQ(i, before);
}

class StoreTest : public ::testing::Test {
 protected:
  // The kind must be registered and have a strategy, because both pointers are dereferenced
  // without a check. The status strategy is passed on as a pointer.
  apiserver::Store Make(std::string_view kind) {
    const KindRegistration& k = *Lookup(kind);
    return apiserver::Store("cloud.corvane.io", k.Resource, *k.Strategy, k.StatusStrategy.get());
  }
  // K must be the kind that the store was made for, as the cast is not checked at run time. On an
  // error the test is marked as failed and a default K comes back, so the caller can run on.
  template <class K>
  static K Stored(const Result<std::unique_ptr<meta::Object>>& r) {
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? static_cast<const K&>(**r) : K{};
  }
};

// The values sent with a create do not count for generation and status: 7 becomes 1, and the key
// set in the status is dropped. A second create under the same namespace and name is refused.
TEST_F(StoreTest, CreateStartsAtGenerationOneWithAnEmptyStatus) {
  auto store = Make("ServiceAccount");
  ServiceAccount sa;
  sa.ObjectMeta = {.Name = "sa", .Namespace = "ns", .Generation = 7};
  sa.Status.PrivateKeyData = "secret";
  auto created = Stored<ServiceAccount>(store.Create({}, sa));
  EXPECT_EQ(created.ObjectMeta.Generation, 1);
  EXPECT_EQ(created.Status, ServiceAccountStatus{});
  EXPECT_TRUE(meta::IsAlreadyExists(store.Create({}, sa).error()));
}

TEST_F(StoreTest, UpdateRaisesTheGenerationOnSpecOrAnnotationChanges) {
  auto store = Make("PulsarCluster");
  PulsarCluster c;
  c.ObjectMeta = {.Name = "c", .Namespace = "ns"};
  c.Spec.BookKeeper.emplace();
  ASSERT_TRUE(store.Create({}, c));

  // The rows build on each other, since each edits what the row before left in the store. The
  // expected generations therefore run 1, 1, 2, 3, 4, 4. A sent generation of 40 is ignored, and
  // going from absent to empty annotations already counts as a change.
  struct Row {
    std::string name;
    std::function<void(PulsarCluster&)> edit;
    int64_t generation;
  } rows[] = {
      {"same spec, another generation", [](auto& x) { x.ObjectMeta.Generation = 40; }, 1},
      {"only the status", [](auto& x) { x.Status.Conditions = {Condition{"Ready", "True", "", "", {}}}; }, 1},
      {"absent annotations become empty", [](auto& x) { x.ObjectMeta.Annotations = Map<std::string>::Empty(); }, 2},
      {"an annotation", [](auto& x) { x.ObjectMeta.Annotations = {{"a", "1"}}; }, 3},
      {"a spec field", [](auto& x) { x.Spec.Location = "eu"; }, 4},
      {"labels only", [](auto& x) { x.ObjectMeta.Labels = {{"l", "1"}}; }, 4},
  };
  for (const auto& r : rows) {
    // Read again for each row, so that the edit is the only difference from the stored object.
    auto current = Stored<PulsarCluster>(store.Get("ns", "c"));
    r.edit(current);
    auto updated = Stored<PulsarCluster>(store.Update({}, current));
    EXPECT_EQ(updated.ObjectMeta.Generation, r.generation) << r.name;
    // A status sent with an update is ignored.
    EXPECT_FALSE(updated.Status.Conditions.has_value()) << r.name;
  }
}

TEST_F(StoreTest, StatusUpdateKeepsSpecLabelsAndGeneration) {
  auto store = Make("PulsarInstance");
  PulsarInstance i;
  i.ObjectMeta = {.Name = "i", .Namespace = "ns"};
  i.ObjectMeta.Labels = {{"l", "1"}};
  i.Spec = {.AvailabilityMode = "zonal", .Type = "standard"};
  ASSERT_TRUE(store.Create({}, i));

  // Every part is changed in one request, and only the status may get through: generation stays 1
  // and not 9, label l stays 1 and not 2, and the plan is not stored.
  PulsarInstance in = i;
  in.ObjectMeta.Generation = 9;
  in.ObjectMeta.Labels = {{"l", "2"}};
  in.Spec.Plan = "free";
  in.Status.Conditions = {Condition{"Ready", "True", "", "", {}}};
  auto updated = Stored<PulsarInstance>(store.UpdateStatus({}, in));
  EXPECT_EQ(updated.ObjectMeta.Generation, 1);
  EXPECT_EQ(updated.ObjectMeta.Labels, i.ObjectMeta.Labels);
  EXPECT_EQ(updated.Spec, i.Spec);
  EXPECT_EQ(updated.Status.Conditions, in.Status.Conditions);
}

TEST_F(StoreTest, KindsWithoutSpecFields) {
  // A secret's own fields lie outside its spec: changing them keeps the generation.
  auto secrets = Make("Secret");
  Secret s;
  s.ObjectMeta = {.Name = "s", .Namespace = "ns"};
  ASSERT_TRUE(secrets.Create({}, s));
  s.Data = {{"k", "v"}};
  s.Location = "eu";
  auto updated = Stored<Secret>(secrets.Update({}, s));
  // The update is stored, as the data check shows, but with spec and annotations unchanged the
  // generation stays 1.
  EXPECT_EQ(updated.ObjectMeta.Generation, 1);
  EXPECT_EQ(updated.Data, s.Data);
  s.Tolerations = {Toleration{}};
  // For a secret, a status update also stores fields that lie outside both spec and status, here
  // the tolerations.
  EXPECT_EQ(Stored<Secret>(secrets.UpdateStatus({}, s)).Tolerations, s.Tolerations);

  // A service account's key, set through its status, survives updates through the resource.
  auto accounts = Make("ServiceAccount");
  ServiceAccount sa;
  sa.ObjectMeta = {.Name = "sa", .Namespace = "ns"};
  ASSERT_TRUE(accounts.Create({}, sa));
  sa.Status.PrivateKeyData = "key";
  ASSERT_TRUE(accounts.UpdateStatus({}, sa));
  // The update is sent with an empty status, so the key can only come from the stored object. The
  // new annotation makes the generation 2; the status update before it did not raise it.
  sa.Status = {};
  sa.ObjectMeta.Annotations = {{"a", ""}};
  auto after = Stored<ServiceAccount>(accounts.Update({}, sa));
  EXPECT_EQ(after.Status.PrivateKeyData, "key");
  EXPECT_EQ(after.ObjectMeta.Generation, 2);
}

// Type and availability mode are both left empty. Validation goes on after the first fault and
// reports both in one error, type first.
TEST_F(StoreTest, InvalidObjectsAreRefusedWithEveryCause) {
  auto store = Make("PulsarInstance");
  PulsarInstance i;
  i.ObjectMeta = {.Name = "i", .Namespace = "ns"};
  auto r = store.Create({}, i);
  ASSERT_FALSE(r);
  EXPECT_TRUE(meta::IsInvalid(r.error()));
  EXPECT_EQ(r.error().message(),
            "PulsarInstance.cloud.corvane.io \"i\" is invalid: [spec.type: Invalid value: \"\": Type mode must be "
            "either 'standard' or 'free' , spec.availabilityMode: Invalid value: \"\": Availability mode must be "
            "either 'zonal' or 'regional' ]");
  // The same error as a command-line user sees it, with one starred line for each cause.
  EXPECT_EQ(kubectl::ErrorReport(r.error()),
            "The PulsarInstance \"i\" is invalid: \n"
            "* spec.type: Invalid value: \"\": Type mode must be either 'standard' or 'free' \n"
            "* spec.availabilityMode: Invalid value: \"\": Availability mode must be either 'zonal' or 'regional' \n");
  // A refused create leaves nothing behind in the store.
  EXPECT_FALSE(store.Get("ns", "i"));
}

TEST_F(StoreTest, PoolMemberUpdatesAreValidated) {
  auto store = Make("PoolMember");
  PoolMember pm;
  pm.ObjectMeta = {.Name = "pm", .Namespace = "ns"};
  pm.Spec.Type = "aws";
  pm.Spec.AWS = AwsPoolMemberSpec{.Region = "r", .ClusterName = "c"};
  pm.Spec.Domains = {Domain{"d", "", nullptr}};
  ASSERT_TRUE(store.Create({}, pm));
  // Makes the list absent. The object was valid when created, so the refusal comes from
  // ValidateUpdate, which runs the full Validate on the new object.
  pm.Spec.Domains = nullptr;
  auto r = store.Update({}, pm);
  ASSERT_FALSE(r);
  EXPECT_TRUE(meta::IsInvalid(r.error()));
}

}  // namespace
}  // namespace cv::apis::cloud
