/*
 * Ties the members of the shared model records to this version's JSON keys, presence rules and
 * wire numbers in constexpr tables. A table is found by overload on the record's tag and on Form,
 * so the same C++ type can have a different table under another form. The presence rule does not
 * decide what goes on the wire: Image is kOmitEmpty, yet the wire tests expect 2a 00 for an empty
 * one.
 */
#pragma once
// The field tables of flink.corvane.io/v1alpha1 (JSON keys and wire numbers).

#include "pkg/apis/flink/v1alpha1/families.h"
#include "pkg/apis/flink/v1alpha1/form.h"
#include "platform/meta/tables.h"
#include "platform/record/field.h"

namespace cv::apis::flink::v1alpha1 {

constexpr auto CvTable(record::Tag<model::Condition>, Form) {
  using T = model::Condition;
  return record::MakeTable<T>("Condition",
      CV_FIELD(Type, "type", kAlways, 1).Cast("ConditionType"),
      CV_FIELD(Status, "status", kAlways, 2).Cast("corvane.io/cvctl/platform/meta.ConditionStatus"),
      CV_FIELD(Reason, "reason", kOmitEmpty, 3).Cast("ConditionReason"),
      CV_FIELD(Message, "message", kOmitEmpty, 4),
      CV_FIELD(LastTransitionTime, "lastTransitionTime", kAlways, 5));
}

// The wire tests pin the numbers this yields: metadata 1, spec 2 and status 3 in the kind, items 2
// in the list, and nothing for the type information.
CV_STANDARD_KIND_TABLES(FlinkCluster)

constexpr auto CvTable(record::Tag<model::FlinkClusterSpec>, Form) {
  using T = model::FlinkClusterSpec;
  // Replicas and Resource are optionals and leave no bytes when unset, while PoolMemberRef is a
  // plain record and is written even when empty, as 32 04 0a 00 12 00.
  return record::MakeTable<T>("FlinkClusterSpec",
      CV_FIELD(InstanceName, "instanceName", kAlways, 1),
      CV_FIELD(Location, "location", kAlways, 2),
      CV_FIELD(Replicas, "replicas", kAlways, 3),
      CV_FIELD(Resource, "resource", kAlways, 4),
      CV_FIELD(Image, "image", kOmitEmpty, 5),
      CV_FIELD(PoolMemberRef, "poolMemberRef", kAlways, 6),
      CV_FIELD(Tolerations, "tolerations", kOmitEmpty, 7));
}

constexpr auto CvTable(record::Tag<model::FlinkClusterStatus>, Form) {
  using T = model::FlinkClusterStatus;
  return record::MakeTable<T>("FlinkClusterStatus",
      CV_FIELD(ClusterConnectionString, "clusterConnectionString", kOmitEmpty, 1),
      CV_FIELD(GatewayConnectionString, "gatewayConnectionString", kOmitEmpty, 2),
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 3));
}

constexpr auto CvTable(record::Tag<model::FlinkNodeResourceSpec>, Form) {
  using T = model::FlinkNodeResourceSpec;
  return record::MakeTable<T>("FlinkNodeResourceSpec",
      CV_FIELD(NodeType, "nodeType", kOmitEmpty, 1));
}

constexpr auto CvTable(record::Tag<model::PoolMemberReference>, Form) {
  using T = model::PoolMemberReference;
  return record::MakeTable<T>("PoolMemberReference",
      CV_FIELD(Namespace, "namespace", kAlways, 1),
      CV_FIELD(Name, "name", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::Taint>, Form) {
  using T = model::Taint;
  // An unset TimeAdded stays off the wire; one set to the zero time is written as 22 00, so the
  // two remain distinct.
  return record::MakeTable<T>("Taint",
      CV_FIELD(Key, "key", kAlways, 1),
      CV_FIELD(Value, "value", kOmitEmpty, 2),
      CV_FIELD(Effect, "effect", kAlways, 3).Cast("TaintEffect"),
      CV_FIELD(TimeAdded, "timeAdded", kOmitEmpty, 4));
}

constexpr auto CvTable(record::Tag<model::Toleration>, Form) {
  using T = model::Toleration;
  return record::MakeTable<T>("Toleration",
      CV_FIELD(Key, "key", kOmitEmpty, 1),
      CV_FIELD(Operator, "operator", kOmitEmpty, 2).Cast("TolerationOperator"),
      CV_FIELD(Value, "value", kOmitEmpty, 3),
      CV_FIELD(Effect, "effect", kOmitEmpty, 4).Cast("TaintEffect"));
}

}  // namespace cv::apis::flink::v1alpha1
