// Conversions between the served and the internal form, and the registration chain.
#include <gtest/gtest.h>

#include "pkg/apis/flink/register.h"
#include "pkg/apis/flink/v1alpha1/register.h"
#include "pkg/apis/flink/v1alpha1/tables.h"
#include "pkg/apis/flink/v1alpha1/types.h"
#include "pkg/apis/flink/v1alpha1/families.h"
#include "platform/runtime/conversion.h"

namespace cv::apis::flink::v1alpha1 {
namespace {

// Sets each direct member of the spec and the status, so that one dropped by a conversion shows up
// in the equality checks.
FlinkCluster Sample() {
  FlinkCluster c;
  c.TypeMeta = {"FlinkCluster", "flink.corvane.io/v1alpha1"};
  c.ObjectMeta.Name = "fc";
  c.ObjectMeta.Labels = {{"a", "1"}};
  c.Spec = {"inst", "loc", 3, FlinkNodeResourceSpec{"tiny-1"}, "img", {"ns", "pm"}, {Toleration{"k", "Exists", "", ""}}};
  c.Status = {"c", "g", {Condition{"Ready", "True", "", "", meta::Time::Unix(9)}}};
  return c;
}

// Conversion hands over the source's lists, labels and optionals instead of cloning them. Code
// that wants to edit one form without touching the other has to deep-copy first.
TEST(Conversion, RoundTripSharesTheSourcesHoldersAndKeepsTypeMeta) {
  const FlinkCluster served = Sample();
  FlinkCluster internal;
  // A marker in the destination proves that the conversion leaves TypeMeta alone. It is therefore
  // set by hand before the two clusters are compared.
  internal.TypeMeta = {"Kept", "x/y"};
  ASSERT_TRUE(Convert_v1alpha1_FlinkCluster_To_flink_FlinkCluster(served, &internal, nullptr));
  EXPECT_EQ(internal.TypeMeta, (meta::TypeMeta{"Kept", "x/y"}));
  internal.TypeMeta = served.TypeMeta;
  EXPECT_EQ(internal, served);
  EXPECT_TRUE(internal.Spec.Tolerations.SharesWith(served.Spec.Tolerations));
  EXPECT_TRUE(internal.Status.Conditions.SharesWith(served.Status.Conditions));
  EXPECT_TRUE(internal.ObjectMeta.Labels.SharesWith(served.ObjectMeta.Labels));
  // Optionals refer to the source's values; plain values are copies.
  *internal.Spec.Replicas = 5;
  internal.Spec.Resource->NodeType = "large";
  internal.Spec.InstanceName = "other";
  internal.Spec.PoolMemberRef.Name = "other";
  // served is const, yet its replica count goes from 3 to 5, because both clusters refer to one
  // held value. Const on one form does not protect it from writes through the other.
  EXPECT_EQ(*served.Spec.Replicas, 5);
  EXPECT_EQ(served.Spec.Resource->NodeType, "large");
  EXPECT_EQ(served.Spec.InstanceName, "inst");
  EXPECT_EQ(served.Spec.PoolMemberRef.Name, "pm");

  FlinkCluster back;
  ASSERT_TRUE(Convert_flink_FlinkCluster_To_v1alpha1_FlinkCluster(internal, &back, nullptr));
  // The way back leaves TypeMeta alone too, so a fresh destination still has an empty one.
  EXPECT_EQ(back.TypeMeta, meta::TypeMeta{});
  back.TypeMeta = internal.TypeMeta;
  EXPECT_EQ(back, internal);

  FlinkClusterList list;
  list.Items = {served, served};
  FlinkClusterList converted;
  ASSERT_TRUE(Convert_v1alpha1_FlinkClusterList_To_flink_FlinkClusterList(list, &converted, nullptr));
  // The items are shared as a whole rather than converted one by one, so they also keep their own
  // TypeMeta.
  EXPECT_TRUE(converted.Items.SharesWith(list.Items));
}

// The table holds two entries per record, in the order of the names: the even index converts to
// the internal form and the odd one back. Entries 4 and 5, for example, both belong to
// FlinkClusterList. Taint has no entry.
TEST(Conversion, SixteenInTableOrder) {
  const auto& all = GeneratedConversions();
  const char* want[] = {"Condition",          "FlinkCluster",          "FlinkClusterList",    "FlinkClusterSpec",
                        "FlinkClusterStatus", "FlinkNodeResourceSpec", "PoolMemberReference", "Toleration"};
  ASSERT_EQ(all.size(), 16u);
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].record, want[i / 2]) << i;
    EXPECT_EQ(all[i].to_internal, i % 2 == 0) << i;
    // Within a pair, the input type of one entry is the output type of the other: entry 4 takes
    // what entry 5 gives, and the reverse.
    EXPECT_EQ(all[i].in, i % 2 == 0 ? all[i + 1].out : all[i - 1].out) << i;
  }
}

TEST(Registration, ChainRegistersKindsConversionsAndMetadataKinds) {
  ASSERT_EQ(SchemeBuilder().size(), 5u);
  runtime::Scheme scheme("test");
  ASSERT_TRUE(AddToScheme(scheme));
  EXPECT_EQ(scheme.ConversionCount(), 16u);
  // One C++ class serves both forms, so a scheme key pairs the class with a form tag. The served
  // kind is found under Form and the internal one under flink::Form.
  auto kinds = scheme.ObjectKinds(runtime::KeyOf<FlinkCluster, Form>());
  ASSERT_TRUE(kinds);
  EXPECT_EQ(kinds->kinds.front(), (meta::GroupVersionKind{"flink.corvane.io", "v1alpha1", "FlinkCluster"}));
  EXPECT_TRUE(scheme.ObjectKinds(runtime::KeyOf<FlinkClusterList, Form>()));
  EXPECT_TRUE(scheme.Recognizes({"flink.corvane.io", "v1alpha1", "DeleteOptions"}));

  // Served objects convert to the internal form through the scheme and back.
  const runtime::GroupVersion internal{"flink.corvane.io", "__internal"};
  // Adds the internal kind under the internal form's key, the one that the conversion back starts
  // from.
  ASSERT_TRUE(scheme.AddKnownType(internal, runtime::TypeOpsFor<flink::Form, FlinkCluster>("FlinkCluster")));
  const FlinkCluster served = Sample();
  auto out = scheme.ConvertToVersion(runtime::KeyOf<FlinkCluster, Form>(), served, internal);
  ASSERT_TRUE(out) << out.error().message();
  auto back = scheme.ConvertToVersion(runtime::KeyOf<FlinkCluster, flink::Form>(), **out, kSchemeGroupVersion);
  ASSERT_TRUE(back) << back.error().message();
  // This equality covers kind and apiVersion as well. The bare conversions leave those out, so the
  // scheme has to supply them.
  EXPECT_EQ(dynamic_cast<const FlinkCluster&>(**back), served);
}

TEST(Registration, APIEntryServesTheKindAndItsStatus) {
  const apiserver::VersionEntry& api = APIEntry();
  EXPECT_EQ(api.GroupVersion, kSchemeGroupVersion);
  EXPECT_TRUE(api.SchemeSteps.empty());
  ASSERT_EQ(api.Storage.size(), 2u);
  const apiserver::KindEntries& k = flink::FlinkClusterEntries();
  // The first storage entry is the internal package's own object, compared by address. The second
  // belongs to the status and is checked through the resource and strategy it refers to; it too
  // creates whole clusters.
  EXPECT_EQ(api.Storage[0], &k.Storage);
  EXPECT_EQ(api.Storage[0]->Strategy, k.Strategy.get());
  EXPECT_EQ(api.Storage[1]->Resource, &k.Status);
  EXPECT_EQ(api.Storage[1]->Strategy, k.StatusStrategy.get());
  EXPECT_EQ(api.Storage[1]->TableConvertor, nullptr);
  EXPECT_NE(dynamic_cast<FlinkCluster*>(api.Storage[1]->NewObject().get()), nullptr);
  EXPECT_NE(dynamic_cast<FlinkClusterList*>(api.Storage[1]->NewList().get()), nullptr);
}

}  // namespace
}  // namespace cv::apis::flink::v1alpha1
