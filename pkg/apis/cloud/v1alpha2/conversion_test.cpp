// Conversions between the served and the internal form.
#include <gtest/gtest.h>

#include "pkg/apis/cloud/v1alpha2/register.h"
#include "pkg/apis/cloud/v1alpha2/tables.h"
#include "pkg/apis/cloud/v1alpha2/types.h"
#include "pkg/apis/cloud/v1alpha2/families.h"
#include "platform/runtime/conversion.h"

namespace cv::apis::cloud::v1alpha2 {
namespace {

// Conversion passes the storage behind Replicas, Conditions and Namespaces from source to target,
// so the later writes through target show up in source. AvailabilityMode is a plain string and is
// copied, so its two sides part. Code that edits a converted set in place also edits the set it
// came from.
TEST(Conversion, SetThroughTheTargetSeenInTheSource) {
  BookKeeperSet source;
  source.TypeMeta = {"BookKeeperSet", "cloud.corvane.io/v1alpha2"};
  source.Spec.Replicas = 3;
  source.Spec.AvailabilityMode = "zonal";
  // A list that is present but empty, which must arrive as present and not collapse into an absent
  // one.
  source.Spec.Sharing.emplace().Namespaces = List<std::string>::Empty();
  source.Status.Conditions = {{"Ready", "False", "", "", {}}};
  BookKeeperSet target;
  // Labels and Resources are filled beforehand because the source lacks them: the conversion has
  // to clear both, not merge into what the target held.
  target.ObjectMeta.Labels = {{"old", "1"}};
  target.Spec.Resources.emplace();
  ASSERT_TRUE(Convert_v1alpha2_BookKeeperSet_To_cloud_BookKeeperSet(source, &target, nullptr));
  EXPECT_EQ(target.TypeMeta, meta::TypeMeta{});
  EXPECT_FALSE(target.ObjectMeta.Labels.has_value());
  EXPECT_FALSE(target.Spec.Resources.has_value());
  ASSERT_TRUE(target.Spec.Sharing.has_value());
  EXPECT_TRUE(target.Spec.Sharing->Namespaces.has_value());
  EXPECT_TRUE(target.Spec.Sharing->Namespaces.empty());

  *target.Spec.Replicas = 5;
  target.Status.Conditions[0].Status = "True";
  target.Spec.Sharing->Namespaces.push_back("shared");
  target.Spec.AvailabilityMode = "regional";
  EXPECT_EQ(*source.Spec.Replicas, 5);
  EXPECT_EQ(source.Status.Conditions[0].Status, "True");
  EXPECT_EQ(source.Spec.Sharing->Namespaces.size(), 1u);
  EXPECT_EQ(source.Spec.AvailabilityMode, "zonal");

  BookKeeperSet absent;
  BookKeeperSet converted;
  ASSERT_TRUE(Convert_v1alpha2_BookKeeperSet_To_cloud_BookKeeperSet(absent, &converted, nullptr));
  EXPECT_FALSE(converted.Spec.Replicas.has_value());

  // The embedded default resource goes by value, the quantities are shared.
  BookkeeperNodeResource res;
  res.DefaultNodeResource.HeapPercentage = 40;
  res.DefaultNodeResource.Cpu = meta::Quantity::MustParse("1");
  res.LedgerDisk = meta::Quantity::MustParse("1Gi");
  BookkeeperNodeResource out;
  ASSERT_TRUE(Convert_cloud_BookkeeperNodeResource_To_v1alpha2_BookkeeperNodeResource(res, &out, nullptr));
  out.DefaultNodeResource.HeapPercentage = 10;
  EXPECT_EQ(res.DefaultNodeResource.HeapPercentage, 40);
  EXPECT_TRUE(out.DefaultNodeResource.Cpu.SharesWith(res.DefaultNodeResource.Cpu));
  EXPECT_TRUE(out.LedgerDisk.SharesWith(res.LedgerDisk));

  MonitorSetList list;
  list.Items = {MonitorSet{}};
  MonitorSetList list_out;
  ASSERT_TRUE(Convert_v1alpha2_MonitorSetList_To_cloud_MonitorSetList(list, &list_out, nullptr));
  // Replicas is absent in both lists until this write, so reading 2 from the source shows that the
  // item itself is shared, not just a pointer inside it.
  list_out.Items[0].Spec.Replicas = 2;
  EXPECT_EQ(*list.Items[0].Spec.Replicas, 2);
}

TEST(Conversion, RegistrationOrder) {
  const auto& all = GeneratedConversions();
  ASSERT_EQ(all.size(), 66u);
  EXPECT_EQ(all.front().record, "AWSSubscription");
  EXPECT_EQ(all.back().record, "ZooKeeperSetStatus");
  // Names sort by bytes, so the capital K of BookKeeperSetStatus (pair 13, counted from 0) goes
  // before the small k of BookkeeperNodeResource (pair 14).
  EXPECT_EQ(all[26].record, "BookKeeperSetStatus");
  EXPECT_EQ(all[28].record, "BookkeeperNodeResource");
  // Entries come in pairs, first towards the internal form and then back, so 66 entries are 33
  // records. Comparing i with i + 2 skips the partner, and the strict less-than also rules out a
  // record listed twice.
  for (size_t i = 0; i < all.size(); i += 2) {
    EXPECT_EQ(all[i].record, all[i + 1].record);
    EXPECT_TRUE(all[i].to_internal && !all[i + 1].to_internal) << all[i].record;
    if (i + 2 < all.size()) {
      EXPECT_LT(all[i].record, all[i + 2].record);
    }
  }
  runtime::Scheme scheme("test");
  ASSERT_TRUE(RegisterConversions(scheme));
  EXPECT_EQ(scheme.ConversionCount(), 66u);
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha2
