/*
 * Checks that copies of API records equal their source and share no storage with it. A filled
 * cluster and a table of mutations drive the aliasing test in both directions: change the copy and
 * look at the source, then the reverse. The other tests cover unset against present-but-empty
 * holders, targets that already hold data, null sources, and copying through the base object type.
 */
#include <gtest/gtest.h>

#include "pkg/apis/cloud/v1alpha1/families.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

// Fills the parts that kMutations changes, because several mutations dereference an optional or
// index element 0. Separate calls give equal values, which lets one result serve as the reference
// for another.
PulsarCluster FilledCluster() {
  PulsarCluster c;
  c.TypeMeta = {"PulsarCluster", "cloud.corvane.io/v1alpha1"};
  c.ObjectMeta.Name = "c";
  c.ObjectMeta.Labels = {{"a", "1"}};
  c.ObjectMeta.Annotations = {{"b", "2"}};
  c.Spec.Tolerations = {{"k", "Equal", "v", "NoSchedule"}};
  c.Spec.Broker.Replicas = 2;
  c.Spec.Broker.Resources.emplace().Cpu = meta::Quantity::MustParse("1");
  c.Spec.Config.emplace().Custom = {{"x", "y"}};
  c.Status.Conditions = {{"Ready", "True", "", "", meta::Time::Unix(1700000000)}};
  return c;
}

// Each mutation changes one separately stored part of a cluster.
using Mutation = void (*)(PulsarCluster&);
// An entry added here needs its part filled in FilledCluster, or the mutation has nothing to act
// on.
const Mutation kMutations[] = {
    [](PulsarCluster& c) { c.ObjectMeta.Labels["a"] = "changed"; },
    [](PulsarCluster& c) { c.ObjectMeta.Annotations["new"] = ""; },
    [](PulsarCluster& c) { c.Spec.Tolerations[0].Key = "changed"; },
    [](PulsarCluster& c) { *c.Spec.Broker.Replicas = 7; },
    [](PulsarCluster& c) { *c.Spec.Broker.Resources->Cpu = meta::Quantity::MustParse("3"); },
    [](PulsarCluster& c) { c.Spec.Config->Custom["x"] = "z"; },
    [](PulsarCluster& c) { c.Status.Conditions[0].Status = "False"; },
};

TEST(DeepCopy, CopiesShareNothingWithTheirSource) {
  for (size_t i = 0; i < std::size(kMutations); ++i) {
    // Built by its own call, not copied from source, so shared storage cannot change the reference
    // along with the record under test.
    const PulsarCluster original = FilledCluster();
    PulsarCluster source = FilledCluster();
    auto copy = DeepCopy(&source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, source);
    kMutations[i](*copy);
    EXPECT_EQ(source, original) << "mutation " << i << " of the copy reached the source";
    // The reverse direction: source changes after the copy was taken, and target must still match
    // the untouched reference.
    PulsarCluster target;
    DeepCopyInto(source, &target);
    kMutations[i](source);
    EXPECT_EQ(target, original) << "mutation " << i << " of the source reached the copy";
  }
}

TEST(DeepCopy, HolderStatesSurvive) {
  RoleBindingSpec unset, empty;
  // Empty() is a list that is present with no elements, a state the copy must keep apart from
  // unset.
  empty.Subjects = List<Subject>::Empty();
  EXPECT_FALSE(DeepCopy(&unset)->Subjects.has_value());
  EXPECT_TRUE(DeepCopy(&empty)->Subjects.has_value());
  // The cast gives the temporary an address that can be taken; it lives until the end of the full
  // expression.
  EXPECT_EQ(ToJson(RoleBinding{}), ToJson(*DeepCopy(&static_cast<const RoleBinding&>(RoleBinding{}))));

  PulsarClusterList list;
  list.Items = List<PulsarCluster>::Empty();
  auto list_copy = DeepCopy(&list);
  EXPECT_TRUE(list_copy->Items.has_value());
  EXPECT_EQ(ToJson(*list_copy), R"({"metadata":{},"items":[]})");

  ProtocolsConfig protocols;
  protocols.Kafka.emplace();
  auto pc = DeepCopy(&protocols);
  EXPECT_TRUE(pc->Kafka.has_value());
  EXPECT_FALSE(pc->Amqp.has_value());

  Config maps;
  maps.Custom = Map<std::string>::Empty();
  EXPECT_TRUE(DeepCopy(&maps)->Custom.has_value());
  EXPECT_FALSE(DeepCopy(&static_cast<const Config&>(Config{}))->Custom.has_value());

  StripeSubscriptionStatus st;
  // The unset middle element must keep its place, so the copy has size 3 with a gap at index 1.
  st.SubscriptionItems = {SubscriptionItem{"s1", "p1", "", ""}, nullptr, SubscriptionItem{"s3", "p3", "", ""}};
  auto st_copy = DeepCopy(&st);
  ASSERT_EQ(st_copy->SubscriptionItems.size(), 3u);
  EXPECT_FALSE(st_copy->SubscriptionItems[1].has_value());
  st_copy->SubscriptionItems[0]->PriceId = "other";
  EXPECT_EQ(st.SubscriptionItems[0]->PriceId, "p1");
}

TEST(DeepCopy, TargetKeepsNothingAndCapacityIsExact) {
  PulsarClusterSpec target;
  target.Tolerations = {{"a", "", "", ""}, {"b", "", "", ""}};
  PulsarClusterSpec source;
  // The source list is unset, so the two entries already in target must go instead of surviving a
  // merge.
  DeepCopyInto(source, &target);
  EXPECT_FALSE(target.Tolerations.has_value());

  List<Toleration> roomy;
  roomy.vec().reserve(64);
  roomy.push_back({"a", "", "", ""});
  // Plain assignment copies one element out of a buffer reserved for 64, and the new buffer must
  // hold exactly 1.
  source.Tolerations = roomy;
  EXPECT_EQ(source.Tolerations.get()->capacity(), 1u);
}

TEST(DeepCopy, ObjectCopies) {
  const PulsarCluster* none = nullptr;
  EXPECT_EQ(DeepCopy(none), nullptr);
  EXPECT_EQ(DeepCopyObject(none), nullptr);
  const ServiceAccountSpec empty;
  EXPECT_NE(DeepCopy(&empty), nullptr);

  PulsarCluster bare;
  std::unique_ptr<meta::Object> obj = DeepCopyObject(&bare);
  ASSERT_TRUE(obj);
  // Copying does not fill in a kind or version that the source lacks.
  EXPECT_TRUE(obj->GetObjectKind()->Kind.empty());
  EXPECT_TRUE(obj->GetObjectKind()->APIVersion.empty());
  auto* typed = dynamic_cast<PulsarCluster*>(obj.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(*typed, bare);

  PulsarCluster filled = FilledCluster();
  std::unique_ptr<meta::Object> generic = static_cast<const meta::Object&>(filled).DeepCopyObject();
  EXPECT_EQ(generic->GetObjectMeta()->Labels, filled.ObjectMeta.Labels);
  // Equal labels would also pass if both maps used one buffer, so sharing is tested separately.
  EXPECT_FALSE(generic->GetObjectMeta()->Labels.SharesWith(filled.ObjectMeta.Labels));
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
