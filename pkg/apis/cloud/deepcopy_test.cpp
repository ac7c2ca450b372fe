// Deep copies of the internal records: equal, and sharing no storage.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pkg/apis/cloud/types.h"
#include "pkg/apis/cloud/zz_generated_deepcopy.h"

namespace cv::apis::cloud {
namespace {

// Each case sets one list or map present and empty; its copy must keep it so.
struct HolderCase {
  // Label printed when a case fails, since the loop below runs the cases under one test.
  std::string name;
  // The argument says whether the source holder is set to empty before the copy. The result is
  // has_value() of the copied holder, so a faithful copy returns the argument itself.
  std::function<bool(bool empty)> copied_has_value;
};

// Both the record type R and the holder type H are deduced from the member pointer, which lets one
// table mix lists and maps of unrelated records.
template <class R, class H>
HolderCase Holder(std::string name, H R::*member) {
  // The lambda captures the member pointer by value, so it stays valid after this function
  // returns.
  return {name, [member](bool empty) {
            // A fresh record for each call keeps the absent run independent of the empty run.
            R r;
            if (empty) r.*member = H::Empty();
            // The operator ->* needs a raw pointer, hence get(). The temporary copy lives until
            // the end of the full expression, so the flag is read before it is destroyed.
            return (DeepCopy(&r).get()->*member).has_value();
          }};
}

TEST(InternalDeepCopy, AbsentAndEmptyStayApart) {
  const HolderCase cases[] = {
      Holder("Tolerations", &PulsarClusterSpec::Tolerations),
      Holder("Conditions", &PulsarClusterStatus::Conditions),
      Holder("Items", &PulsarClusterList::Items),
      Holder("Domains", &PoolMemberSpec::Domains),
      Holder("Subjects", &RoleBindingSpec::Subjects),
      Holder("BuyerIDs", &OrganizationSuger::BuyerIDs),
      Holder("Custom", &Config::Custom),
      Holder("CloudFeature", &OrganizationSpec::CloudFeature),
      Holder("Features", &PoolOptionSpec::Features),
      Holder("Metadata", &SelfRegistrationSpec::Metadata),
      Holder("MatchLabels", &PoolMemberIstioGatewaySelector::MatchLabels),
      Holder("Data", &Secret::Data),
      Holder("Quantities", &StripeSubscriptionSpec::Quantities),
      Holder("SubscriptionItems", &StripeSubscriptionStatus::SubscriptionItems),
      Holder("Namespaces", &SharingConfig::Namespaces),
      Holder("BookKeeperSet Conditions", &BookKeeperSetStatus::Conditions),
      Holder("ZooKeeperSetList Items", &ZooKeeperSetList::Items),
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.copied_has_value(false)) << c.name;
    EXPECT_TRUE(c.copied_has_value(true)) << c.name;
  }
}

TEST(InternalDeepCopy, RecordsOfTheSetKinds) {
  BookKeeperSet bk;
  bk.ObjectMeta.Labels = {{"a", "1"}};
  // An explicit zero checks that a present 0 does not come back as an absent value.
  bk.Spec.Replicas = 0;
  bk.Spec.Sharing.emplace().Namespaces = {"n"};
  bk.Spec.Resources.emplace().DefaultNodeResource.Cpu = meta::Quantity::MustParse("1");
  bk.Status.Conditions = {Condition{"Ready", "True", "", "", {}}};
  auto copy = DeepCopy(&bk);
  ASSERT_TRUE(copy);
  // Equality is checked before the copy is changed; from here on each write goes to the copy and
  // the source is read back.
  EXPECT_EQ(*copy, bk);
  ASSERT_TRUE(copy->Spec.Replicas.has_value());
  *copy->Spec.Replicas = 3;
  copy->Spec.Sharing->Namespaces.push_back("m");
  *copy->Spec.Resources->DefaultNodeResource.Cpu = meta::Quantity::MustParse("2");
  copy->Status.Conditions.push_back({});
  copy->ObjectMeta.Labels["b"] = "2";
  EXPECT_EQ(*bk.Spec.Replicas, 0);
  EXPECT_EQ(bk.Spec.Sharing->Namespaces.size(), 1u);
  EXPECT_EQ(*bk.Spec.Resources->DefaultNodeResource.Cpu, meta::Quantity::MustParse("1"));
  EXPECT_EQ(bk.Status.Conditions.size(), 1u);
  EXPECT_FALSE(bk.ObjectMeta.Labels.contains("b"));

  MonitorSetSpec ms;
  ms.Selector.emplace().MatchLabels = {{"app", "x"}};
  auto ms_copy = DeepCopy(&ms);
  // Appending makes the list present in the copy, while in the source it must stay absent.
  ms_copy->Selector->MatchExpressions.push_back({"k", "Exists", nullptr});
  EXPECT_FALSE(ms.Selector->MatchExpressions.has_value());

  ZooKeeperSetSpec zk;
  zk.ResourceSpec.emplace().StorageSize = meta::Quantity::MustParse("1Gi");
  auto zk_copy = DeepCopy(&zk);
  zk_copy->ResourceSpec->NodeType = "big";
  EXPECT_EQ(zk.ResourceSpec->NodeType, "");

  // A null source gives a null result, here for both the typed copy and the object copy.
  EXPECT_EQ(DeepCopy(static_cast<const PulsarCluster*>(nullptr)), nullptr);
  EXPECT_EQ(DeepCopyObject(static_cast<const PulsarClusterList*>(nullptr)), nullptr);
  ZooKeeperSetOptionList list;
  list.Items = {ZooKeeperSetOption{}};
  auto obj = DeepCopyObject(&list);
  // The dynamic type is proved first, because the static_cast on the next line does not check it.
  ASSERT_NE(dynamic_cast<ZooKeeperSetOptionList*>(obj.get()), nullptr);
  EXPECT_EQ(static_cast<ZooKeeperSetOptionList&>(*obj).Items.size(), 1u);
}

TEST(InternalDeepCopy, SharedPartsBecomeSeparateRecords) {
  PoolMemberSpec spec;
  spec.Pulsar.emplace().Catalog.emplace().Image = "i";
  // Both members now refer to one record. The copy must hold equal contents in two separate
  // records, so the sharing itself is not carried over.
  spec.Tessaloom.ShareFrom(spec.Pulsar);
  auto copy = DeepCopy(&spec);
  EXPECT_EQ(copy->Pulsar, copy->Tessaloom);
  EXPECT_FALSE(copy->Pulsar.SharesWith(copy->Tessaloom));
}

}  // namespace
}  // namespace cv::apis::cloud
