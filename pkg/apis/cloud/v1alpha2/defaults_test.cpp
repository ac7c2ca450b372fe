/*
 * Checks defaulting at two levels: first by calling the SetDefaults functions directly, then
 * through a scheme filled by RegisterDefaults. The direct tests pair a bare object, whose gaps
 * must be filled, with one whose set values must survive. Whole objects are mostly compared, so a
 * change to an unrelated field fails as well. The scheme test adds lists and kinds that have no
 * defaults.
 */
#include <gtest/gtest.h>

#include "pkg/apis/cloud/v1alpha2/defaults.h"
#include "pkg/apis/cloud/v1alpha2/families.h"
#include "pkg/apis/cloud/v1alpha2/register.h"

namespace cv::apis::cloud::v1alpha2 {
namespace {

template <class K>
K InNamespace(std::string ns) {
  K k;
  k.ObjectMeta.Namespace = std::move(ns);
  return k;
}

TEST(SetDefaultsBookKeeperSet, AbsentFieldsAndTheReferenceNamespace) {
  auto bare = InNamespace<BookKeeperSet>("org");
  // Null in the JSON shows that Replicas starts out absent and not as 0; the same search after
  // defaulting finds 3.
  EXPECT_NE(ToJson(bare).find(R"("replicas":null)"), std::string::npos);
  SetDefaults_BookKeeperSet(&bare);
  BookKeeperSet want = InNamespace<BookKeeperSet>("org");
  want.Spec.Replicas = 3;
  want.Spec.AvailabilityMode = "zonal";
  want.Spec.ZooKeeperSetRef.Namespace = "org";
  EXPECT_EQ(bare, want);
  EXPECT_NE(ToJson(bare).find(R"("replicas":3)"), std::string::npos);

  auto kept = InNamespace<BookKeeperSet>("org");
  // Zero is a present value, so it must not turn into 3.
  kept.Spec.Replicas = 0;
  kept.Spec.AvailabilityMode = "regional";
  kept.Spec.ZooKeeperSetRef = {"other", "zk"};
  // The pool member's namespace is left empty on purpose: although the object lives in org,
  // defaulting must not fill this reference.
  kept.Spec.PoolMemberRef = {"", "pm"};
  const BookKeeperSet before = kept;
  SetDefaults_BookKeeperSet(&kept);
  EXPECT_EQ(kept, before);

  // With no namespace on the object there is nothing to copy, so the reference stays empty and no
  // error arises.
  auto no_namespace = InNamespace<BookKeeperSet>("");
  SetDefaults_BookKeeperSet(&no_namespace);
  EXPECT_EQ(no_namespace.Spec.ZooKeeperSetRef.Namespace, "");
}

TEST(SetDefaultsMonitorSet, SelectorReplicasAndMode) {
  auto bare = InNamespace<MonitorSet>("org");
  SetDefaults_MonitorSet(&bare);
  ASSERT_TRUE(bare.Spec.Selector.has_value());
  // The selector is now present but holds no labels, which prints as {} in the JSON below.
  EXPECT_EQ(*bare.Spec.Selector, meta::LabelSelector{});
  EXPECT_EQ(*bare.Spec.Replicas, 1);
  EXPECT_EQ(bare.Spec.AvailabilityMode, "zonal");
  EXPECT_NE(ToJson(bare).find(R"("selector":{})"), std::string::npos);

  auto kept = InNamespace<MonitorSet>("org");
  kept.Spec.Replicas = 0;
  kept.Spec.Selector.emplace().MatchLabels = {{"a", "b"}};
  // The expected result is a copy of kept plus the one field that is empty in it, so Replicas 0
  // and the a=b selector have to come through unchanged.
  const MonitorSet before = [&] {
    MonitorSet b = kept;
    b.Spec.AvailabilityMode = "zonal";
    return b;
  }();
  SetDefaults_MonitorSet(&kept);
  EXPECT_EQ(kept, before);
}

TEST(SetDefaultsZooKeeperSet, ReplicasModeAndPullPolicy) {
  auto bare = InNamespace<ZooKeeperSet>("org");
  SetDefaults_ZooKeeperSet(&bare);
  ZooKeeperSet want = InNamespace<ZooKeeperSet>("org");
  want.Spec.Replicas = 1;
  want.Spec.AvailabilityMode = "zonal";
  want.Spec.ImagePullPolicy = "Always";
  EXPECT_EQ(bare, want);

  auto kept = InNamespace<ZooKeeperSet>("org");
  kept.Spec.Replicas = 0;
  kept.Spec.ImagePullPolicy = "IfNotPresent";
  SetDefaults_ZooKeeperSet(&kept);
  EXPECT_EQ(*kept.Spec.Replicas, 0);
  EXPECT_EQ(kept.Spec.ImagePullPolicy, "IfNotPresent");
  // A second run over a defaulted object must change nothing.
  auto twice = kept;
  SetDefaults_ZooKeeperSet(&twice);
  EXPECT_EQ(twice, kept);
}

// Runs the scheme's defaulting function of T, as the served form.
template <class T>
void Default(const runtime::Scheme& scheme, T& v) {
  // The key joins the record type with the served form, the pair under which RegisterDefaults adds
  // its functions.
  scheme.Default(runtime::KeyOf<T, Form>(), &v);
}

TEST(RegisterDefaults, ListsDefaultEachItemWithItsOwnNamespace) {
  runtime::Scheme scheme("test");
  // No kinds are added to this scheme: defaulting needs just the registered functions.
  ASSERT_TRUE(RegisterDefaults(scheme));

  BookKeeperSetList list;
  list.ListMeta.Continue = "c";
  // Two different namespaces would expose a loop that reused the first item's namespace for the
  // second.
  list.Items = {InNamespace<BookKeeperSet>("a"), InNamespace<BookKeeperSet>("b")};
  Default(scheme, list);
  ASSERT_EQ(list.Items.size(), 2u);
  EXPECT_EQ(list.Items[0].Spec.ZooKeeperSetRef.Namespace, "a");
  EXPECT_EQ(list.Items[1].Spec.ZooKeeperSetRef.Namespace, "b");
  EXPECT_EQ(*list.Items[1].Spec.Replicas, 3);
  EXPECT_EQ(list.ListMeta.Continue, "c");

  BookKeeperSetList empty;
  // The loop runs zero times, and the unset Items must not become a present empty list.
  Default(scheme, empty);
  EXPECT_EQ(empty, BookKeeperSetList{});

  MonitorSetList monitors;
  monitors.Items = {MonitorSet{}};
  Default(scheme, monitors);
  EXPECT_TRUE(monitors.Items[0].Spec.Selector.has_value());
  ZooKeeperSet zk;
  Default(scheme, zk);
  EXPECT_EQ(zk.Spec.ImagePullPolicy, "Always");

  // Kinds without defaults stay as they are.
  AWSSubscription aws;
  BookKeeperSetOptionList options;
  options.Items = {BookKeeperSetOption{}};
  ZooKeeperSetOption zko;
  // RegisterDefaults adds no function for these types, and Default must accept that quietly. The
  // list holds an item so that a change to it would show.
  Default(scheme, aws);
  Default(scheme, options);
  Default(scheme, zko);
  EXPECT_EQ(aws, AWSSubscription{});
  EXPECT_EQ(options.Items[0], BookKeeperSetOption{});
  EXPECT_EQ(zko, ZooKeeperSetOption{});
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha2
