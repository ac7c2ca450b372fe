#pragma once
// The served records of flink.corvane.io/v1alpha1: Flink clusters.

#include <cstdint>
#include <string>

#include "platform/meta/time.h"
#include "platform/meta/types.h"
#include "platform/record/holders.h"

namespace cv::apis::flink::v1alpha1 {

using record::List;
using record::Opt;

struct Condition {
  std::string Type;
  std::string Status;
  std::string Reason;
  std::string Message;
  meta::Time LastTransitionTime;
  bool IsTrue() const { return Status == "True"; }
  bool IsFalse() const { return Status == "False"; }
  bool IsUnknown() const { return Status == "Unknown"; }
  friend bool operator==(const Condition&, const Condition&) = default;
};

struct FlinkNodeResourceSpec {
  std::string NodeType;
  friend bool operator==(const FlinkNodeResourceSpec&, const FlinkNodeResourceSpec&) = default;
};

struct FlinkClusterSpec {
  std::string InstanceName;
  std::string Location;
  Opt<int32_t> Replicas;
  Opt<FlinkNodeResourceSpec> Resource;
  friend bool operator==(const FlinkClusterSpec&, const FlinkClusterSpec&) = default;
};

struct FlinkClusterStatus {
  List<Condition> Conditions;
  friend bool operator==(const FlinkClusterStatus&, const FlinkClusterStatus&) = default;
};

struct FlinkCluster final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  FlinkClusterSpec Spec;
  FlinkClusterStatus Status;

  CV_META_OBJECT_KIND(FlinkCluster)
  bool IsReady() const;
  friend bool operator==(const FlinkCluster&, const FlinkCluster&) = default;
};

struct FlinkClusterList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<FlinkCluster> Items;

  CV_META_LIST_KIND(FlinkClusterList)
  friend bool operator==(const FlinkClusterList&, const FlinkClusterList&) = default;
};

}  // namespace cv::apis::flink::v1alpha1
