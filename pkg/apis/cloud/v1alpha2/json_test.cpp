/*
 * Pins the exact JSON text of the v1alpha2 records. Check does most of the work: it encodes a
 * value, compares the bytes, then parses the same text and expects the value back, so one expected
 * string covers both directions. The cases go from empty kinds to filled ones and then to nested
 * records on their own. The last test feeds in text directly to cover nulls, unknown fields and
 * error messages.
 */
#include <gtest/gtest.h>

#include "pkg/apis/cloud/v1alpha2/families.h"
#include "pkg/apis/cloud/v1alpha2/tables.h"
#include "platform/record/json.h"

namespace cv::apis::cloud::v1alpha2 {
namespace {

// An unset creation time is written as null and not left out, so it appears in the metadata of an
// otherwise empty kind.
constexpr char kEmptyMeta[] = R"("metadata":{"creationTimestamp":null})";
// Both members are written even when empty, whereas zooKeeperSetRef and bookKeeperSetRef leave out
// an empty namespace.
constexpr char kEmptyPoolMember[] = R"("poolMemberRef":{"namespace":"","name":""})";

// Encodes v to exactly `want` and decodes `want` back to v.
template <class T>
void Check(const T& v, const std::string& want) {
  // Bytes are compared, so key order and the choice between null, empty and left out all count.
  EXPECT_EQ(record::ToJson<Form>(v), want);
  auto back = record::ParseJson<Form, T>(want);
  // A failed ASSERT leaves Check before back is dereferenced, but the calling test carries on with
  // its next case.
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE(*back == v) << want;
}

TEST(KindJson, EmptyObjects) {
  const std::string m = kEmptyMeta;
  const std::string pm = kEmptyPoolMember;
  // Empty spec and status still print as {}, while an empty kind and apiVersion are left out.
  Check(AWSSubscription{}, "{" + m + R"(,"spec":{},"status":{}})");
  // Absent replicas print as null, so a reader can tell them from 0.
  Check(BookKeeperSet{}, "{" + m + ",\"spec\":{" + pm + R"(,"replicas":null,"zooKeeperSetRef":{"name":""}},"status":{}})");
  Check(BookKeeperSetOption{}, "{" + m + R"(,"spec":{"bookKeeperSetRef":{"name":""}},"status":{}})");
  Check(MonitorSet{}, "{" + m + ",\"spec\":{" + pm + R"(,"replicas":null},"status":{}})");
  Check(ZooKeeperSet{}, "{" + m + ",\"spec\":{" + pm + R"(,"replicas":null},"status":{}})");
  Check(ZooKeeperSetOption{}, "{" + m + R"(,"spec":{"zooKeeperSetRef":{"name":""}},"status":{}})");

  // Unset Items print as null; the present but empty list at the end of this test prints as [],
  // and each must decode to its own state.
  const std::string list = R"({"metadata":{},"items":null})";
  Check(AWSSubscriptionList{}, list);
  Check(BookKeeperSetList{}, list);
  Check(BookKeeperSetOptionList{}, list);
  Check(MonitorSetList{}, list);
  Check(ZooKeeperSetList{}, list);
  Check(ZooKeeperSetOptionList{}, list);
  ZooKeeperSetList present;
  present.Items = List<ZooKeeperSet>::Empty();
  Check(present, R"({"metadata":{},"items":[]})");
}

TEST(KindJson, FullBookKeeperSetIsByteExact) {
  BookKeeperSet s;
  s.TypeMeta = {"BookKeeperSet", "cloud.corvane.io/v1alpha2"};
  s.ObjectMeta.Name = "bk";
  s.ObjectMeta.Namespace = "org";
  s.Spec.PoolMemberRef = {"corvane", "pm"};
  // Present zero, which must print as 0 and not as null.
  s.Spec.Replicas = 0;
  s.Spec.AvailabilityMode = "zonal";
  auto& rs = s.Spec.ResourceSpec.emplace();
  rs.NodeType = "m5";
  rs.StorageSize = meta::Quantity::MustParse("10Gi");
  s.Spec.Image = "img:1";
  s.Spec.ZooKeeperSetRef = {"zk-ns", "zk"};
  s.Spec.Sharing.emplace().Namespaces = {"a", "b"};
  auto& res = s.Spec.Resources.emplace();
  // Members of DefaultNodeResource print directly inside resources, with no key of their own,
  // ahead of ledgerDisk and journalDisk. Memory is left unset here and prints as null, and the
  // unset directPercentage prints as 0.
  res.DefaultNodeResource.Cpu = meta::Quantity::MustParse("500m");
  res.DefaultNodeResource.HeapPercentage = 50;
  res.LedgerDisk = meta::Quantity::MustParse("100Gi");
  res.JournalDisk = meta::Quantity::MustParse("1Gi");
  // The second condition has an empty reason, message and time: the two texts are left out, but
  // the time stays as null.
  s.Status.Conditions = {{"Ready", "True", "Up", "fine", meta::Time::Date(2024, 1, 2, 3, 4, 5)},
                         {"Synced", "False", "", "", {}}};
  s.Status.MetadataServiceUri = "zk://zk:2181";
  Check(s, R"({"kind":"BookKeeperSet","apiVersion":"cloud.corvane.io/v1alpha2",)"
           R"("metadata":{"name":"bk","namespace":"org","creationTimestamp":null},)"
           R"("spec":{"poolMemberRef":{"namespace":"corvane","name":"pm"},"replicas":0,"availabilityMode":"zonal",)"
           R"("resourceSpec":{"nodeType":"m5","storageSize":"10Gi"},"image":"img:1",)"
           R"("zooKeeperSetRef":{"namespace":"zk-ns","name":"zk"},"sharing":{"namespaces":["a","b"]},)"
           R"("resources":{"cpu":"500m","memory":null,"heapPercentage":50,"directPercentage":0,)"
           R"("ledgerDisk":"100Gi","journalDisk":"1Gi"}},)"
           R"("status":{"conditions":[{"type":"Ready","status":"True","reason":"Up","message":"fine",)"
           R"("lastTransitionTime":"2024-01-02T03:04:05Z"},{"type":"Synced","status":"False","lastTransitionTime":null}],)"
           R"("metadataServiceUri":"zk://zk:2181"}})");
}

TEST(KindJson, FilledKinds) {
  const std::string m = kEmptyMeta;
  const std::string pm = kEmptyPoolMember;

  ZooKeeperSet zk;
  zk.Spec.Replicas = 3;
  zk.Spec.ImagePullPolicy = "Always";
  // An empty ResourceSpec prints as {}, while the empty Resources below prints its four members
  // with null or 0. Being present is enough for both to appear.
  zk.Spec.ResourceSpec.emplace();
  zk.Spec.Sharing.emplace().Namespaces = List<std::string>::Empty();
  zk.Spec.Resources.emplace();
  zk.Status.ClusterConnectionString = "zk:2181";
  // The connection string is set first here, and it also comes before conditions in the expected
  // text.
  zk.Status.Conditions = {{"Ready", "Unknown", "", "", {}}};
  Check(zk, "{" + m + ",\"spec\":{" + pm +
                R"(,"replicas":3,"resourceSpec":{},"imagePullPolicy":"Always","sharing":{"namespaces":[]},)"
                R"("resources":{"cpu":null,"memory":null,"heapPercentage":0,"directPercentage":0}},)"
                R"("status":{"clusterConnectionString":"zk:2181",)"
                R"("conditions":[{"type":"Ready","status":"Unknown","lastTransitionTime":null}]}})");

  MonitorSet mon;
  mon.Spec.AvailabilityMode = "regional";
  // The selector appears once it is present, and its unset match expressions are left out.
  mon.Spec.Selector.emplace().MatchLabels = {{"app", "mon"}};
  Check(mon, "{" + m + ",\"spec\":{" + pm +
                 R"(,"replicas":null,"availabilityMode":"regional","selector":{"matchLabels":{"app":"mon"}}},"status":{}})");

  AWSSubscription aws;
  aws.ObjectMeta.Name = "sub";
  aws.Spec = {"cust", "prod"};
  aws.Status.Conditions = {{"Ready", "True", "", "", {}}};
  Check(aws, R"({"metadata":{"name":"sub","creationTimestamp":null},"spec":{"customerID":"cust","productCode":"prod"},)"
             R"("status":{"conditions":[{"type":"Ready","status":"True","lastTransitionTime":null}]}})");

  BookKeeperSetOption bko;
  bko.Spec.BookKeeperSetReference = {"ns", "bk"};
  Check(bko, "{" + m + R"(,"spec":{"bookKeeperSetRef":{"namespace":"ns","name":"bk"}},"status":{}})");

  ZooKeeperSetOptionList zkos;
  // An item inside a list follows the same rules as a kind on its own, including the null creation
  // time.
  zkos.Items = {ZooKeeperSetOption{}};
  zkos.Items[0].Spec.ZooKeeperSetReference.Name = "zk";
  Check(zkos, R"({"metadata":{},"items":[{)" + m + R"(,"spec":{"zooKeeperSetRef":{"name":"zk"}},"status":{}}]})");
}

TEST(RecordJson, NestedRecordsByTheirOwnRules) {
  // Unset namespaces print as null; FilledKinds shows the present empty list as [].
  Check(SharingConfig{}, R"({"namespaces":null})");
  Check(DefaultNodeResource{}, R"({"cpu":null,"memory":null,"heapPercentage":0,"directPercentage":0})");
  // The text equals that of DefaultNodeResource alone: the embedded members are written flat, and
  // the unset disks are left out where cpu and memory print null.
  Check(BookkeeperNodeResource{}, R"({"cpu":null,"memory":null,"heapPercentage":0,"directPercentage":0})");
  Check(ZooKeeperSetStatus{"c", {{"Ready", "True", "", "", {}}}},
        R"({"clusterConnectionString":"c","conditions":[{"type":"Ready","status":"True","lastTransitionTime":null}]})");
  Check(PoolMemberReference{}, R"({"namespace":"","name":""})");
  // A present but empty list is left out where the rule omits empty values.
  MonitorSetStatus empty;
  // Just the encoding is checked, because {} holds no trace of the list and cannot bring back its
  // presence.
  empty.Conditions = List<Condition>::Empty();
  EXPECT_EQ(record::ToJson<Form>(empty), "{}");
}

TEST(KindJson, DecodeKeepsNullAsUnsetAndNamesTheField) {
  BookKeeperSet s;
  // Null leaves an optional or list field unset, and the unknown member of spec is skipped without
  // an error.
  ASSERT_TRUE(FromJson(R"({"spec":{"replicas":null,"sharing":null,"resources":{"cpu":"1","ledgerDisk":"2Gi"},)"
                       R"("unknown":1},"status":{"conditions":null}})",
                       s));
  EXPECT_FALSE(s.Spec.Replicas.has_value());
  EXPECT_FALSE(s.Spec.Sharing.has_value());
  ASSERT_TRUE(s.Spec.Resources.has_value());
  // The flat cpu member lands in the embedded record, the reverse of how it is written.
  EXPECT_EQ(s.Spec.Resources->DefaultNodeResource.Cpu, meta::Quantity::MustParse("1"));
  EXPECT_FALSE(s.Status.Conditions.has_value());

  BookKeeperSet bad;
  // A number in quotes is not converted. The message names the innermost record type,
  // BookKeeperSetSpec, followed by the full path from the top, spec.replicas.
  auto r = FromJson(R"({"spec":{"replicas":"3"}})", bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "json: cannot unmarshal string into Go struct field BookKeeperSetSpec.spec.replicas of type int32");
  // A mismatch at the top has no field to name, so the message gives the type with its version
  // instead.
  auto top = FromJson("[]", bad);
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error().message(), "json: cannot unmarshal array into Go value of type v1alpha2.BookKeeperSet");
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha2
