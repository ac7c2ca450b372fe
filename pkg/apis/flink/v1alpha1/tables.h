#pragma once
// JSON tables of flink.corvane.io/v1alpha1.

#include "pkg/apis/flink/v1alpha1/form.h"
#include "pkg/apis/flink/v1alpha1/types.h"
#include "platform/meta/tables.h"
#include "platform/record/field.h"

namespace cv::apis::flink::v1alpha1 {

constexpr auto CvTable(record::Tag<Condition>, Form) {
  using T = Condition;
  return record::MakeTable<T>("Condition",
      CV_FIELD(Type, "type", kAlways, 1),
      CV_FIELD(Status, "status", kAlways, 2),
      CV_FIELD(Reason, "reason", kOmitEmpty, 3),
      CV_FIELD(Message, "message", kOmitEmpty, 4),
      CV_FIELD(LastTransitionTime, "lastTransitionTime", kAlways, 5));
}

constexpr auto CvTable(record::Tag<FlinkNodeResourceSpec>, Form) {
  using T = FlinkNodeResourceSpec;
  return record::MakeTable<T>("FlinkNodeResourceSpec",
      CV_FIELD(NodeType, "nodeType", kOmitEmpty, 1));
}

constexpr auto CvTable(record::Tag<FlinkClusterSpec>, Form) {
  using T = FlinkClusterSpec;
  return record::MakeTable<T>("FlinkClusterSpec",
      CV_FIELD(InstanceName, "instanceName", kAlways, 1),
      CV_FIELD(Location, "location", kAlways, 2),
      CV_FIELD(Replicas, "replicas", kAlways, 3),
      CV_FIELD(Resource, "resource", kAlways, 4));
}

constexpr auto CvTable(record::Tag<FlinkClusterStatus>, Form) {
  using T = FlinkClusterStatus;
  return record::MakeTable<T>("FlinkClusterStatus",
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 1));
}

constexpr auto CvTable(record::Tag<FlinkCluster>, Form) {
  using T = FlinkCluster;
  return record::MakeTable<T>("FlinkCluster",
      CV_FIELD(TypeMeta, "", kInline),
      CV_FIELD(ObjectMeta, "metadata", kAlways, 1),
      CV_FIELD(Spec, "spec", kAlways, 2),
      CV_FIELD(Status, "status", kAlways, 3));
}

constexpr auto CvTable(record::Tag<FlinkClusterList>, Form) {
  using T = FlinkClusterList;
  return record::MakeTable<T>("FlinkClusterList",
      CV_FIELD(TypeMeta, "", kInline),
      CV_FIELD(ListMeta, "metadata", kAlways, 1),
      CV_FIELD(Items, "items", kAlways, 2));
}

}  // namespace cv::apis::flink::v1alpha1
