// Conversions between the served and the internal form, for every record.
#include <gtest/gtest.h>


#include "pkg/apis/cloud/v1alpha1/register.h"
#include "pkg/apis/cloud/v1alpha1/tables.h"
#include "pkg/apis/cloud/v1alpha1/types.h"
#include "pkg/apis/cloud/v1alpha1/families.h"
#include "platform/runtime/conversion.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

// The direct conversion functions hand over maps and lists by sharing them, while plain texts such
// as the name are copied. A caller that goes on to write to the result also changes the source.
TEST(Conversion, SharesStorageWithTheSource) {
  Secret secret;
  secret.TypeMeta = {"Secret", "cloud.corvane.io/v1alpha1"};
  secret.ObjectMeta.Name = "s";
  secret.ObjectMeta.Labels = {{"a", "1"}};
  secret.Data = {{"k", "v"}};
  Secret out;
  out.TypeMeta = {"Kept", "x/y"};
  ASSERT_TRUE(Convert_v1alpha1_Secret_To_cloud_Secret(secret, &out, nullptr));
  // Type information belongs to the destination and is not converted.
  EXPECT_EQ(out.TypeMeta, (meta::TypeMeta{"Kept", "x/y"}));
  // Writes into the shared map, so the source sees the new key as well.
  out.Data["added"] = "1";
  out.ObjectMeta.Labels["b"] = "2";
  out.ObjectMeta.Name = "renamed";
  EXPECT_TRUE(secret.Data.contains("added"));
  EXPECT_TRUE(secret.ObjectMeta.Labels.contains("b"));
  EXPECT_EQ(secret.ObjectMeta.Name, "s");
  // Assigning a whole map gives out a new one and ends the sharing; the source keeps its old
  // entries.
  out.Data = {{"other", ""}};
  EXPECT_TRUE(secret.Data.contains("k"));

  PulsarClusterList list;
  list.Items = {PulsarCluster{}, PulsarCluster{}, PulsarCluster{}};
  // Present but empty differs from absent, and conversion has to keep that difference.
  list.Items[0].Spec.Tolerations = List<Toleration>::Empty();
  PulsarClusterList converted;
  ASSERT_TRUE(Convert_v1alpha1_PulsarClusterList_To_cloud_PulsarClusterList(list, &converted, nullptr));
  converted.Items[0].Spec.Location = "changed";
  EXPECT_EQ(list.Items[0].Spec.Location, "changed");
  EXPECT_TRUE(converted.Items[0].Spec.Tolerations.has_value());
  EXPECT_FALSE(converted.Items[0].Spec.BookKeeper.has_value());

  // Records without fields convert without touching the destination.
  KafkaConfig k;
  // Source and destination may be the same object here, as there is nothing to copy.
  EXPECT_TRUE(Convert_cloud_KafkaConfig_To_v1alpha1_KafkaConfig(k, &k, nullptr));
}

// A repeated InitConversions must not add the functions again. The count of 230 is 115 records in
// two directions.
TEST(Conversion, AddToSchemeCarriesThemOnce) {
  InitConversions();
  InitConversions();
  runtime::Scheme scheme("test");
  ASSERT_TRUE(AddToScheme(scheme));
  EXPECT_EQ(scheme.ConversionCount(), 230u);
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1

namespace cv::apis::cloud::v1alpha1 {
namespace {

// Conversions come in pairs for each record, first to the internal form and then back, with the
// records in ascending order.
TEST(Conversion, RegistrationOrder) {
  const auto& all = GeneratedConversions();
  ASSERT_EQ(all.size(), 230u);
  EXPECT_EQ(all.front().record, "AmqpConfig");
  EXPECT_TRUE(all.front().to_internal);
  EXPECT_EQ(all.back().record, "ZooKeeperSetReference");
  EXPECT_FALSE(all.back().to_internal);
  for (size_t i = 0; i + 1 < all.size(); i += 2) {
    EXPECT_EQ(all[i].record, all[i + 1].record);
    EXPECT_TRUE(all[i].to_internal && !all[i + 1].to_internal) << all[i].record;
    if (i + 2 < all.size()) {
      // Strictly less, so a record listed twice would fail too.
      EXPECT_LT(all[i].record, all[i + 2].record);
    }
  }
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1

namespace cv::apis::cloud::v1alpha1 {
namespace {

// Unlike the direct functions, converting through the scheme yields an object that may be changed
// without touching the source.
TEST(Conversion, ToAnotherVersionSharesNothing) {
  runtime::Scheme scheme("test");
  ASSERT_TRUE(AddToScheme(scheme));
  ASSERT_TRUE(RegisterGeneratedConversions(scheme));
  const runtime::GroupVersion internal{"cloud.corvane.io", "__internal"};
  // The internal group's own AddToScheme adds no types, so the target type is added by hand. One
  // struct serves both forms, and the Form argument tells them apart.
  ASSERT_TRUE(scheme.AddKnownType(internal, runtime::TypeOpsFor<cloud::Form, PulsarCluster>("PulsarCluster")));

  PulsarCluster served;
  served.TypeMeta = {"PulsarCluster", "cloud.corvane.io/v1alpha1"};
  served.ObjectMeta.Labels = {{"a", "1"}};
  auto out = scheme.ConvertToVersion(runtime::KeyOf<PulsarCluster, Form>(), served, internal);
  ASSERT_TRUE(out) << out.error().message();
  auto& converted = dynamic_cast<PulsarCluster&>(**out);
  // The internal form carries no type information; converting back fills in kind and version from
  // the target.
  EXPECT_EQ(converted.TypeMeta, meta::TypeMeta{});
  converted.ObjectMeta.Labels["b"] = "2";
  EXPECT_FALSE(served.ObjectMeta.Labels.contains("b"));

  auto back = scheme.ConvertToVersion(runtime::KeyOf<PulsarCluster, cloud::Form>(), converted, kSchemeGroupVersion);
  ASSERT_TRUE(back);
  EXPECT_EQ(*(*back)->GetObjectKind(), served.TypeMeta);

  // No type is known for this group, so the conversion is refused with the scheme's name in the
  // message.
  auto unknown = scheme.ConvertToVersion(runtime::KeyOf<PulsarCluster, Form>(), served, {"other.io", "v1"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(),
            "v1alpha1.PulsarCluster is not suitable for converting to \"other.io/v1\" in scheme \"test\"");
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
