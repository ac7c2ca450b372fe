/*
 * Describes the small records that several cloud kinds embed, giving their members JSON keys and
 * field numbers. Overload resolution picks a table from two empty arguments: the Tag selects the
 * model record and Form selects this API version, so another version can describe the same record
 * differently. The functions hold no state, and being constexpr they are implicitly inline, so
 * several source files may include them. Their return type is deduced, so a table's body has to
 * come before code that calls it.
 */
#pragma once
// JSON tables of cloud.corvane.io/v1alpha1: records shared by the specs and statuses of the cloud kinds.

#include "pkg/apis/cloud/model/common.h"
#include "pkg/apis/cloud/v1alpha1/tables/form.h"
#include "platform/meta/tables.h"
#include "platform/record/field.h"

namespace cv::apis::cloud::v1alpha1 {

// CV_FIELD names a bare member, so the alias T tells it which record the member belongs to; keep
// that name in new tables.
constexpr auto CvTable(record::Tag<model::Condition>, Form) {
  using T = model::Condition;
  return record::MakeTable<T>("Condition",
      CV_FIELD(Type, "type", kAlways, 1).Cast("ConditionType"),
      CV_FIELD(Status, "status", kAlways, 2).Cast("corvane.io/cvctl/platform/meta.ConditionStatus"),
      CV_FIELD(Reason, "reason", kOmitEmpty, 3).Cast("ConditionReason"),
      CV_FIELD(Message, "message", kOmitEmpty, 4),
      CV_FIELD(LastTransitionTime, "lastTransitionTime", kAlways, 5));
}

constexpr auto CvTable(record::Tag<model::PoolRef>, Form) {
  using T = model::PoolRef;
  return record::MakeTable<T>("PoolRef",
      CV_FIELD(Namespace, "namespace", kAlways, 1),
      CV_FIELD(Name, "name", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::PoolMemberReference>, Form) {
  using T = model::PoolMemberReference;
  return record::MakeTable<T>("PoolMemberReference",
      CV_FIELD(Namespace, "namespace", kAlways, 1),
      CV_FIELD(Name, "name", kAlways, 2));
}

// Unlike PoolRef, the namespace may be left out here: a reference with only a name writes just the
// name key.
constexpr auto CvTable(record::Tag<model::ZooKeeperSetReference>, Form) {
  using T = model::ZooKeeperSetReference;
  return record::MakeTable<T>("ZooKeeperSetReference",
      CV_FIELD(Namespace, "namespace", kOmitEmpty, 1),
      CV_FIELD(Name, "name", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::BookKeeperSetReference>, Form) {
  using T = model::BookKeeperSetReference;
  return record::MakeTable<T>("BookKeeperSetReference",
      CV_FIELD(Namespace, "namespace", kOmitEmpty, 1),
      CV_FIELD(Name, "name", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::DomainTLS>, Form) {
  using T = model::DomainTLS;
  // The field has two names: JSON uses certificateName, while the wire schema calls field 1 name.
  // Changing one does not change the other.
  return record::MakeTable<T>("DomainTLS",
      CV_FIELD(CertificateName, "certificateName", kOmitEmpty, 1).WireName("name"));
}

constexpr auto CvTable(record::Tag<model::Domain>, Form) {
  using T = model::Domain;
  return record::MakeTable<T>("Domain",
      CV_FIELD(Name, "name", kAlways, 1),
      CV_FIELD(Type, "type", kOmitEmpty, 2).Cast("DomainType"),
      CV_FIELD(TLS, "tls", kOmitEmpty, 3));
}

constexpr auto CvTable(record::Tag<model::Taint>, Form) {
  using T = model::Taint;
  return record::MakeTable<T>("Taint",
      CV_FIELD(Key, "key", kAlways, 1),
      CV_FIELD(Value, "value", kOmitEmpty, 2),
      CV_FIELD(Effect, "effect", kAlways, 3).Cast("TaintEffect"),
      CV_FIELD(TimeAdded, "timeAdded", kOmitEmpty, 4));
}

constexpr auto CvTable(record::Tag<model::Toleration>, Form) {
  using T = model::Toleration;
  // Every key is optional, so a toleration with nothing set writes no keys, whereas a Taint still
  // writes key and effect. The numbers differ too: effect is 4 here but 3 in Taint.
  return record::MakeTable<T>("Toleration",
      CV_FIELD(Key, "key", kOmitEmpty, 1),
      CV_FIELD(Operator, "operator", kOmitEmpty, 2).Cast("TolerationOperator"),
      CV_FIELD(Value, "value", kOmitEmpty, 3),
      CV_FIELD(Effect, "effect", kOmitEmpty, 4).Cast("TaintEffect"));
}

}  // namespace cv::apis::cloud::v1alpha1
