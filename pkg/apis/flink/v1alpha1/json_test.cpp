/*
 * Pins the exact JSON text of the v1alpha1 records, including key order and which empty members
 * are written. Check() compares the encoded text and then decodes the expected text, so its cases
 * cover both directions. The Full helpers and the string constants describe the same data as
 * records and as text, and have to change together.
 */
#include <gtest/gtest.h>

#include <string>

#include "pkg/apis/flink/v1alpha1/families.h"
#include "pkg/apis/flink/v1alpha1/tables.h"
#include "platform/record/json.h"

namespace cv::apis::flink::v1alpha1 {
namespace {

// Encodes v to exactly `want` and decodes `want` back to v.
template <class T>
void Check(const T& v, const std::string& want) {
  EXPECT_EQ(record::ToJson<Form>(v), want);
  // Decoding starts from the expected text, not from the encoder's output, so a fault in one
  // direction does not hide or cause one in the other.
  T back;
  auto r = record::FromJson<Form>(want, back);
  // On failure this leaves Check() alone; the calling test goes on with its next record.
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(back == v) << want;
}

// The same instant as kTs below, in whole seconds; change both together.
const meta::Time kT = meta::Time::Date(2024, 5, 6, 7, 8, 9);
constexpr char kTs[] = R"("2024-05-06T07:08:09Z")";

Toleration FullToleration() { return {"k", "Equal", "v", "NoSchedule"}; }
Condition FullCondition() { return {"Ready", "True", "Up", "all good", kT}; }

FlinkClusterSpec FullSpec() {
  FlinkClusterSpec s;
  s.InstanceName = "inst";
  s.Location = "us-east1";
  s.Replicas = 3;
  s.Resource = FlinkNodeResourceSpec{"tiny-1"};
  s.Image = "img:1";
  s.PoolMemberRef = {"ns", "pm"};
  s.Tolerations = {FullToleration()};
  return s;
}

// Image and tolerations are missing because they are omitted when empty. The other members are
// written even then: strings as "", the two optionals as null and the reference as a nested
// object.
const std::string kEmptySpec =
    R"({"instanceName":"","location":"","replicas":null,"resource":null,"poolMemberRef":{"namespace":"","name":""}})";
const std::string kFullSpec =
    R"({"instanceName":"inst","location":"us-east1","replicas":3,"resource":{"nodeType":"tiny-1"},"image":"img:1",)"
    R"("poolMemberRef":{"namespace":"ns","name":"pm"},)"
    R"("tolerations":[{"key":"k","operator":"Equal","value":"v","effect":"NoSchedule"}]})";
// The first literal is made a std::string because two plain literals cannot be joined with +.
const std::string kFullCondition = std::string(R"({"type":"Ready","status":"True","reason":"Up","message":"all good",)") +
                                   R"("lastTransitionTime":)" + kTs + "}";

TEST(Json, EveryRecordEmpty) {
  Check(Condition{}, R"({"type":"","status":"","lastTransitionTime":null})");
  // An empty cluster still writes a null creationTimestamp and an empty status, while kind and
  // apiVersion are left out.
  Check(FlinkCluster{}, R"({"metadata":{"creationTimestamp":null},"spec":)" + kEmptySpec + R"(,"status":{}})");
  // List metadata has no creationTimestamp, and an absent item list is written as null rather than
  // omitted.
  Check(FlinkClusterList{}, R"({"metadata":{},"items":null})");
  Check(FlinkClusterSpec{}, kEmptySpec);
  Check(FlinkClusterStatus{}, "{}");
  Check(FlinkNodeResourceSpec{}, "{}");
  Check(PoolMemberReference{}, R"({"namespace":"","name":""})");
  Check(Taint{}, R"({"key":"","effect":""})");
  Check(Toleration{}, "{}");
}

TEST(Json, EveryRecordFull) {
  Check(FullCondition(), kFullCondition);
  Check(FullSpec(), kFullSpec);
  Check(FlinkClusterStatus{"cluster:1", "gateway:2", {FullCondition()}},
        R"({"clusterConnectionString":"cluster:1","gatewayConnectionString":"gateway:2","conditions":[)" +
            kFullCondition + "]}");
  Check(FlinkNodeResourceSpec{"tiny-1"}, R"({"nodeType":"tiny-1"})");
  Check(PoolMemberReference{"ns", "pm"}, R"({"namespace":"ns","name":"pm"})");
  Check(Taint{"k", "v", "NoSchedule", kT},
        std::string(R"({"key":"k","value":"v","effect":"NoSchedule","timeAdded":)") + kTs + "}");
  Check(FullToleration(), R"({"key":"k","operator":"Equal","value":"v","effect":"NoSchedule"})");

  FlinkCluster c;
  c.TypeMeta = {"FlinkCluster", "flink.corvane.io/v1alpha1"};
  c.ObjectMeta.Name = "fc";
  c.ObjectMeta.Namespace = "org";
  c.Spec = FullSpec();
  // One status member is set, so the text below must lack the gateway string and the conditions.
  c.Status.ClusterConnectionString = "cluster:1";
  const std::string cluster =
      R"({"kind":"FlinkCluster","apiVersion":"flink.corvane.io/v1alpha1",)"
      R"("metadata":{"name":"fc","namespace":"org","creationTimestamp":null},"spec":)" +
      kFullSpec + R"(,"status":{"clusterConnectionString":"cluster:1"}})";
  Check(c, cluster);
  // The entry point without a form argument must give the same text as the generic encoder.
  EXPECT_EQ(ToJson(c), cluster);

  FlinkClusterList list;
  list.TypeMeta = {"FlinkClusterList", "flink.corvane.io/v1alpha1"};
  list.ListMeta.ResourceVersion = "7";
  list.Items = {c};
  // The cluster's text is embedded unchanged, so items inside a list keep their own kind and
  // apiVersion.
  Check(list, R"({"kind":"FlinkClusterList","apiVersion":"flink.corvane.io/v1alpha1","metadata":{"resourceVersion":"7"},)"
              R"("items":[)" + cluster + "]}");
}

TEST(Json, PresenceRules) {
  // Present but empty lists are left out where the key may be omitted, written where not.
  FlinkClusterSpec s;
  s.Tolerations = List<Toleration>::Empty();
  // Encoded one way only: the text equals that of an absent list, so decoding it could not restore
  // the presence.
  EXPECT_EQ(record::ToJson<Form>(s), kEmptySpec);
  FlinkClusterStatus st;
  st.Conditions = List<Condition>::Empty();
  EXPECT_EQ(record::ToJson<Form>(st), "{}");
  FlinkClusterList list;
  list.Items = List<FlinkCluster>::Empty();
  // Items can make the round trip, because [] stands for a present list and null for an absent
  // one.
  Check(list, R"({"metadata":{},"items":[]})");

  // A present empty resource is an empty record; a zero replica count is written.
  s.Resource.ensure();
  // Zero is a set value and gives 0, where an unset count gives null. The tolerations are still
  // present and empty from above, and still left out.
  s.Replicas = 0;
  EXPECT_EQ(record::ToJson<Form>(s), R"({"instanceName":"","location":"","replicas":0,"resource":{},)"
                                     R"("poolMemberRef":{"namespace":"","name":""}})");
  // The zero time as a taint's time is present and written as null.
  Taint t;
  // An unset time drops the key altogether, as the empty Taint above shows, so a null here marks a
  // time that is present but zero.
  t.TimeAdded = meta::Time{};
  EXPECT_EQ(record::ToJson<Form>(t), R"({"key":"","effect":"","timeAdded":null})");
}

// The body that `create flinkcluster` sends.
TEST(Json, CreateBody) {
  FlinkCluster c;
  c.TypeMeta = {"FlinkCluster", std::string(kAPIVersion)};
  c.ObjectMeta.Name = "fc";
  c.ObjectMeta.Namespace = "default";
  c.Spec.InstanceName = "inst";
  c.Spec.Location = "l";
  c.Spec.Replicas = 1;
  // The resource is present with an empty node type, so the body carries "resource":{} and not
  // null. The status is sent as {} although nothing sets it.
  c.Spec.Resource = FlinkNodeResourceSpec{""};
  EXPECT_EQ(ToJson(c),
            R"({"kind":"FlinkCluster","apiVersion":"flink.corvane.io/v1alpha1",)"
            R"("metadata":{"name":"fc","namespace":"default","creationTimestamp":null},)"
            R"("spec":{"instanceName":"inst","location":"l","replicas":1,"resource":{},)"
            R"("poolMemberRef":{"namespace":"","name":""}},"status":{}})");
}

}  // namespace
}  // namespace cv::apis::flink::v1alpha1
