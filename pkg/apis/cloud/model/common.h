/*
 * Defines the small value records that the larger cloud kinds embed: conditions, references,
 * domains, taints and tolerations. The condition and toleration methods hand the whole record to
 * templates in the common package, which read its fields by name, so renaming a field here breaks
 * those calls. Equality is defaulted and compares field by field.
 */
#pragma once
// Records shared by the specs and statuses of the cloud kinds.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/apis/cloud/model/annotations.h"
#include "pkg/apis/common/condition.h"
#include "pkg/apis/common/toleration.h"
#include "platform/meta/duration.h"
#include "platform/meta/quantity.h"
#include "platform/meta/time.h"
#include "platform/meta/types.h"
#include "platform/record/holders.h"

namespace cv::apis::cloud::model {

using record::List;
using record::Map;
using record::Opt;

using ConditionType = std::string;
using ConditionReason = std::string;
using DomainType = std::string;
using TaintEffect = std::string;
using TolerationOperator = std::string;

// Lists of these may repeat a Type, and the readiness checks then go by the first match.
struct Condition {
  ConditionType Type;
  std::string Status;
  ConditionReason Reason;
  std::string Message;
  // Takes part in equality, so two conditions that differ only in this time are unequal.
  meta::Time LastTransitionTime;
  // Exact match on Status: "True" gives true, while "true" and "" make all three of these checks
  // false.
  bool IsTrue() const { return common::IsTrue(*this); }
  bool IsFalse() const { return common::IsFalse(*this); }
  bool IsUnknown() const { return common::IsUnknown(*this); }
  friend bool operator==(const Condition&, const Condition&) = default;
};

// The reference types have the same fields but stay distinct, so one cannot be passed where
// another is expected.
struct PoolRef {
  std::string Namespace;
  std::string Name;
  // Copies both parts as they are; an empty Namespace stays empty and gets no default.
  meta::NamespacedName ToNamespacedName() const { return {Namespace, Name}; }
  friend bool operator==(const PoolRef&, const PoolRef&) = default;
};

struct PoolMemberReference {
  std::string Namespace;
  std::string Name;
  meta::NamespacedName ToNamespacedName() const { return {Namespace, Name}; }
  friend bool operator==(const PoolMemberReference&, const PoolMemberReference&) = default;
};

struct ZooKeeperSetReference {
  std::string Namespace;
  std::string Name;
  meta::NamespacedName ToNamespacedName() const { return {Namespace, Name}; }
  friend bool operator==(const ZooKeeperSetReference&, const ZooKeeperSetReference&) = default;
};

struct BookKeeperSetReference {
  std::string Namespace;
  std::string Name;
  meta::NamespacedName ToNamespacedName() const { return {Namespace, Name}; }
  friend bool operator==(const BookKeeperSetReference&, const BookKeeperSetReference&) = default;
};

struct DomainTLS {
  std::string CertificateName;
  friend bool operator==(const DomainTLS&, const DomainTLS&) = default;
};

struct Domain {
  std::string Name;
  // Lookups depend on this text: an empty type marks an ingress domain of a pool member, and
  // "service" the service domain of an organization.
  DomainType Type;
  Opt<model::DomainTLS> TLS;
  friend bool operator==(const Domain&, const Domain&) = default;
};

struct Taint {
  std::string Key;
  std::string Value;
  TaintEffect Effect;
  Opt<meta::Time> TimeAdded;
  friend bool operator==(const Taint&, const Taint&) = default;
};

// With Operator "Exists" and the other fields empty, it tolerates any taint. With "Equal", an
// empty Key is no wildcard.
struct Toleration {
  std::string Key;
  TolerationOperator Operator;
  std::string Value;
  TaintEffect Effect;
  bool MatchAllKeys() const { return common::MatchAllKeys(*this); }
  bool MatchAllEffects() const { return common::MatchAllEffects(*this); }
  bool MatchAllValues() const { return common::MatchAllValues(*this); }
  // The qualified name picks the Taint of this package as the type to match against.
  bool Tolerates(const model::Taint& taint) const { return common::Tolerates(*this, taint); }
  friend bool operator==(const Toleration&, const Toleration&) = default;
};

}  // namespace cv::apis::cloud::model
