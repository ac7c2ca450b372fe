/*
 * Checks the version's registration from both ends: the resource entries collected in the builder,
 * and the kinds, constructors and defaulters that AddToScheme puts into a scheme. Both tests walk
 * one table of expected kinds, whose order matters because the builder's entries are matched to it
 * by position. The builder entries are also compared with the internal registrations, which are
 * looked up by kind name.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "pkg/apis/cloud/register.h"
#include "pkg/apis/cloud/v1alpha1/register.h"
#include "pkg/apis/cloud/v1alpha1/types.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

struct KindRow {
  const char* kind;
  const char* resource;
  bool namespaced;
  // False for SelfRegistration alone, which therefore takes up one builder entry where the other
  // kinds take two.
  bool status;
};

// The kinds in registration order.
constexpr KindRow kKinds[] = {
    {"ClusterRoleBinding", "clusterrolebindings", false, true},
    {"Organization", "organizations", false, true},
    {"Pool", "pools", true, true},
    {"PoolMember", "poolmembers", true, true},
    {"PoolOption", "pooloptions", true, true},
    {"PulsarCluster", "pulsarclusters", true, true},
    {"PulsarInstance", "pulsarinstances", true, true},
    {"RoleBinding", "rolebindings", true, true},
    {"Secret", "secrets", true, true},
    {"SelfRegistration", "selfregistrations", false, false},
    {"ServiceAccount", "serviceaccounts", true, true},
    {"ServiceAccountBinding", "serviceaccountbindings", true, true},
    {"StripeSubscription", "stripesubscriptions", true, true},
    {"User", "users", true, true},
};

TEST(Register, DescriptionListsEachKindWithItsStatusBuilder) {
  // The entries checked below point into the internal registrations, so the group's own Register
  // runs before this version's.
  cloud::Register();
  Register();
  const VersionBuilder& b = Builder();
  EXPECT_EQ(b.GroupVersion, (meta::GroupVersion{"cloud.corvane.io", "v1alpha1"}));
  EXPECT_TRUE(b.SchemeSteps.empty());
  // 14 kinds with a resource entry each, plus a status entry for 13 of them: 14 + 13 = 27.
  ASSERT_EQ(b.Resources.size(), 27u);
  // Position of the next unread entry. It moves by two for a kind with status and by one for a
  // kind without, and must end at the size of the list.
  size_t i = 0;
  for (const KindRow& row : kKinds) {
    SCOPED_TRACE(row.kind);
    const cloud::KindRegistration* internal = cloud::Lookup(row.kind);
    ASSERT_NE(internal, nullptr);
    ASSERT_LT(i, b.Resources.size());
    const apiserver::StorageEntry* resource = b.Resources[i++];
    // Pointer identity: the version serves the internal storage entry itself, not a copy of it.
    EXPECT_EQ(resource, &internal->Storage);
    EXPECT_EQ(resource->Resource->Name, row.resource);
    EXPECT_EQ(resource->Resource->Kind, row.kind);
    // An entry without a strategy has no scope to compare, but must then bring a constructor.
    if (resource->Strategy != nullptr) {
      EXPECT_EQ(resource->Strategy->NamespaceScoped(), row.namespaced);
    } else {
      EXPECT_NE(resource->Constructor, nullptr);
    }
    if (!row.status) {
      // The next builder is the next kind's resource.
      EXPECT_TRUE(i == b.Resources.size() || b.Resources[i]->Resource->Path.empty());
      continue;
    }
    ASSERT_LT(i, b.Resources.size());
    const apiserver::StorageEntry* status = b.Resources[i++];
    EXPECT_EQ(status->Resource, &internal->Status);
    EXPECT_EQ(status->Resource->Path, "status");
    EXPECT_EQ(status->Resource->Kind, std::string(row.kind) + "Status");
    EXPECT_EQ(status->Constructor, nullptr);
    EXPECT_EQ(status->TableConvertor, nullptr);
    // A status strategy of its own, of the kind's type, over the shared default.
    ASSERT_NE(status->Strategy, nullptr);
    ASSERT_NE(internal->StatusStrategy, nullptr);
    // The status strategy is a separate object from the internal one, yet typeid on the
    // dereferenced pointers shows that both have the same dynamic type.
    EXPECT_NE(status->Strategy, internal->StatusStrategy.get());
    EXPECT_EQ(typeid(*status->Strategy), typeid(*internal->StatusStrategy));
    // Compared by address, so an equal but separate typer or generator would fail.
    EXPECT_EQ(&status->Strategy->ObjectTyper(), apiserver::SharedDefaultStrategy().ObjectTyper);
    EXPECT_EQ(&status->Strategy->Generator(), apiserver::SharedDefaultStrategy().Generator);
    EXPECT_EQ(status->Strategy->NamespaceScoped(), row.namespaced);
    // Constructors of new empty objects and lists of the kind.
    auto obj = status->NewObject();
    auto again = status->NewObject();
    // Both objects are alive here, so differing addresses prove that each call builds a new one.
    EXPECT_NE(obj.get(), again.get());
    // The status entry constructs the whole kind, not its status record, and of the same dynamic
    // type as the internal registration's Resource constructor.
    EXPECT_EQ(typeid(*obj), typeid(*internal->Resource.NewObject()));
    EXPECT_EQ(*obj->GetObjectKind(), meta::TypeMeta{});
    auto list = status->NewList();
    EXPECT_EQ(typeid(*list), typeid(*internal->Resource.NewList()));
    EXPECT_NE(list->GetListMeta(), nullptr);
  }
  EXPECT_EQ(i, b.Resources.size());
  // Five kinds with two entries each fill 0 to 9, so PulsarCluster has its resource at 10 and its
  // status at 11. The last entry is likewise the status of User.
  auto cluster = b.Resources[11]->NewObject();
  EXPECT_NE(dynamic_cast<PulsarCluster*>(cluster.get()), nullptr);
  EXPECT_NE(dynamic_cast<UserList*>(b.Resources.back()->NewList().get()), nullptr);
}

TEST(Register, AddToSchemeKnowsTheKindsAndDefaultsThroughTheScheme) {
  runtime::Scheme scheme("test");
  ASSERT_TRUE(AddToScheme(scheme));
  for (const KindRow& row : kKinds) {
    const std::string k = row.kind;
    EXPECT_TRUE(scheme.Recognizes({"cloud.corvane.io", "v1alpha1", k})) << k;
    EXPECT_TRUE(scheme.Recognizes({"cloud.corvane.io", "v1alpha1", k + "List"})) << k;
    // A name such as PulsarClusterStatus belongs to a served status entry and is not a kind of the
    // scheme.
    EXPECT_FALSE(scheme.Recognizes({"cloud.corvane.io", "v1alpha1", k + "Status"})) << k;
  }
  EXPECT_TRUE(scheme.Recognizes({"cloud.corvane.io", "v1alpha1", "WatchEvent"}));

  auto obj = scheme.New({"cloud.corvane.io", "v1alpha1", "PulsarCluster"});
  ASSERT_TRUE(obj);
  auto* cluster = dynamic_cast<PulsarCluster*>(obj->get());
  ASSERT_NE(cluster, nullptr);
  EXPECT_EQ(cluster->ObjectMeta.Name, "");

  PulsarInstanceList instances;
  // Two items, so that a defaulter which stopped after the first would be noticed.
  instances.Items.emplace_back();
  instances.Items.emplace_back();
  scheme.Default(instances);
  for (const PulsarInstance& item : instances.Items) EXPECT_EQ(item.Spec.Type, "standard");

  // RoleBinding is not among the kinds given a defaulter, so defaulting has to succeed as a no-op
  // and leave the object equal to its copy.
  RoleBinding binding;
  const RoleBinding before = binding;
  scheme.Default(binding);
  EXPECT_EQ(binding, before);
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
