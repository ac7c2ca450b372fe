/*
 * Defines plain value records that nest from a cluster list down to conditions and tolerations.
 * Optionals and lists keep unset apart from filled, copies are deep through these holders, and the
 * defaulted comparisons take in every field. Status checks and toleration matching are passed on
 * to the templates in common, which read the records' text fields by name.
 */
#pragma once
// The records of flink.corvane.io: Flink clusters, shared by the served and
// the internal form (Taint is served only).

#include <cstdint>
#include <string>

#include "pkg/apis/common/condition.h"
#include "pkg/apis/common/deepcopy.h"
#include "pkg/apis/common/toleration.h"
#include "platform/meta/time.h"
#include "platform/meta/types.h"
#include "platform/record/holders.h"

namespace cv::apis::flink::model {

// Deep copies of the records, found with them (common/deepcopy.h).
using common::DeepCopy;
using common::DeepCopyInto;
using common::DeepCopyObject;

using record::List;
using record::Opt;

using ConditionType = std::string;
using ConditionReason = std::string;
using TaintEffect = std::string;
using TolerationOperator = std::string;

// Status is free text compared exactly with "True", "False" and "Unknown"; for anything else, such
// as "true" or an empty text, all three checks return false.
struct Condition {
  ConditionType Type;
  std::string Status;
  ConditionReason Reason;
  std::string Message;
  meta::Time LastTransitionTime;
  bool IsTrue() const { return common::IsTrue(*this); }
  bool IsFalse() const { return common::IsFalse(*this); }
  bool IsUnknown() const { return common::IsUnknown(*this); }
  friend bool operator==(const Condition&, const Condition&) = default;
};

struct PoolMemberReference {
  std::string Namespace;
  std::string Name;
  meta::NamespacedName ToNamespacedName() const { return {Namespace, Name}; }
  friend bool operator==(const PoolMemberReference&, const PoolMemberReference&) = default;
};

struct Taint {
  std::string Key;
  std::string Value;
  TaintEffect Effect;
  // Counts in equality but plays no part in matching, so two taints that differ only here are
  // unequal yet tolerated alike.
  Opt<meta::Time> TimeAdded;
  friend bool operator==(const Taint&, const Taint&) = default;
};

struct Toleration {
  std::string Key;
  TolerationOperator Operator;
  std::string Value;
  TaintEffect Effect;
  // The common:: prefix is needed: an unqualified call would find the member itself, which takes
  // no argument.
  bool MatchAllKeys() const { return common::MatchAllKeys(*this); }
  bool MatchAllEffects() const { return common::MatchAllEffects(*this); }
  bool MatchAllValues() const { return common::MatchAllValues(*this); }
  // Checks key, then effect, then value. For example, key "a" with "Equal" and neither value nor
  // effect tolerates a taint "a" without a value, whatever its effect, but not one with the value
  // "v".
  bool Tolerates(const model::Taint& taint) const { return common::Tolerates(*this, taint); }
  friend bool operator==(const Toleration&, const Toleration&) = default;
};

struct FlinkNodeResourceSpec {
  std::string NodeType;
  friend bool operator==(const FlinkNodeResourceSpec&, const FlinkNodeResourceSpec&) = default;
};

struct FlinkClusterSpec {
  std::string InstanceName;
  std::string Location;
  // An unset count differs from 0, also in comparisons.
  Opt<int32_t> Replicas;  // the number of task managers
  Opt<model::FlinkNodeResourceSpec> Resource;
  std::string Image;
  model::PoolMemberReference PoolMemberRef;
  List<model::Toleration> Tolerations;
  friend bool operator==(const FlinkClusterSpec&, const FlinkClusterSpec&) = default;
};

struct FlinkClusterStatus {
  std::string ClusterConnectionString;
  std::string GatewayConnectionString;
  List<model::Condition> Conditions;
  friend bool operator==(const FlinkClusterStatus&, const FlinkClusterStatus&) = default;
};

struct FlinkCluster final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::FlinkClusterSpec Spec;
  model::FlinkClusterStatus Status;

  CV_META_OBJECT_KIND(FlinkCluster)
  // The first "Ready" condition has the status "True".
  bool IsReady() const;
  friend bool operator==(const FlinkCluster&, const FlinkCluster&) = default;
};

struct FlinkClusterList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  // Held by value: copying the list copies each cluster with it.
  List<model::FlinkCluster> Items;

  CV_META_LIST_KIND(FlinkClusterList)
  friend bool operator==(const FlinkClusterList&, const FlinkClusterList&) = default;
};

}  // namespace cv::apis::flink::model
