/*
 * Describes each record of the version as a compile-time table, found by overload on the record's
 * tag and the version's Form. A table pairs each listed member with its serialized name, its rule
 * for empty values and its number. The numbers agree with the Protocol Buffers keys the encoding
 * tests expect, so renaming or renumbering an entry changes the data format. CV_FIELD is given
 * only a member name and takes the record type from the local alias T.
 */
#pragma once
// The field tables of authorization.corvane.io/v1alpha1.

#include "pkg/apis/authorization/model/types.h"
#include "pkg/apis/authorization/v1alpha1/families.h"
#include "pkg/apis/authorization/v1alpha1/form.h"
#include "platform/meta/tables.h"
#include "platform/record/field.h"

namespace cv::apis::authorization::v1alpha1 {

constexpr auto CvTable(record::Tag<model::Condition>, Form) {
  using T = model::Condition;
  // The empty rule does not carry over to the binary form: an empty Condition encodes as 0a 00 12
  // 00 1a 00 22 00 2a 00, with reason and message present.
  return record::MakeTable<T>("Condition",
      CV_FIELD(Type, "type", kAlways, 1).Cast("ConditionType"),
      CV_FIELD(Status, "status", kAlways, 2).Cast("corvane.io/cvctl/platform/meta.ConditionStatus"),
      CV_FIELD(Reason, "reason", kOmitEmpty, 3).Cast("ConditionReason"),
      CV_FIELD(Message, "message", kOmitEmpty, 4),
      CV_FIELD(LastTransitionTime, "lastTransitionTime", kAlways, 5));
}

constexpr auto CvTable(record::Tag<model::PoolMemberReference>, Form) {
  using T = model::PoolMemberReference;
  return record::MakeTable<T>("PoolMemberReference",
      CV_FIELD(Namespace, "namespace", kAlways, 1),
      CV_FIELD(Name, "name", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::IamAccountSpec>, Form) {
  using T = model::IamAccountSpec;
  // In the binary form an unset reference writes nothing, while a false flag still writes 10 00.
  return record::MakeTable<T>("IamAccountSpec",
      CV_FIELD(PoolMemberRef, "poolMemberRef", kOmitEmpty, 1),
      CV_FIELD(DisableIamRoleCreation, "disableIamRoleCreation", kOmitEmpty, 2));
}

constexpr auto CvTable(record::Tag<model::IamAccountStatus>, Form) {
  using T = model::IamAccountStatus;
  return record::MakeTable<T>("IamAccountStatus",
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 1));
}

// An encoded kind has metadata as field 1, spec as 2 and status as 3, so an empty account ends in
// 12 02 10 00 1a 00.
CV_STANDARD_KIND_TABLES(IamAccount)

constexpr auto CvTable(record::Tag<model::Organization>, Form) {
  using T = model::Organization;
  return record::MakeTable<T>("Organization",
      CV_FIELD(DisplayName, "displayName", kAlways, 1));
}

constexpr auto CvTable(record::Tag<model::UserRef>, Form) {
  using T = model::UserRef;
  return record::MakeTable<T>("UserRef",
      CV_FIELD(Kind, "kind", kAlways, 1),
      CV_FIELD(Name, "name", kAlways, 2),
      CV_FIELD(Namespace, "namespace", kAlways, 3),
      CV_FIELD(APIGroup, "apiGroup", kAlways, 4),
      CV_FIELD(Organization, "organization", kAlways, 5));
}

constexpr auto CvTable(record::Tag<model::SelfSubjectUserReviewSpec>, Form) {
  // The table has no fields, so decoding keeps nothing from a payload such as 08 01.
  return record::MakeTable<model::SelfSubjectUserReviewSpec>("SelfSubjectUserReviewSpec");
}

constexpr auto CvTable(record::Tag<model::SelfSubjectUserReviewStatus>, Form) {
  using T = model::SelfSubjectUserReviewStatus;
  return record::MakeTable<T>("SelfSubjectUserReviewStatus",
      CV_FIELD(Users, "users", kAlways, 1));
}

CV_STANDARD_KIND_TABLES(SelfSubjectUserReview)

constexpr auto CvTable(record::Tag<model::RoleRef>, Form) {
  using T = model::RoleRef;
  // Here an empty namespace is omitted, whereas UserRef always writes its own.
  return record::MakeTable<T>("RoleRef",
      CV_FIELD(Kind, "kind", kAlways, 1),
      CV_FIELD(Name, "name", kAlways, 2),
      CV_FIELD(Namespace, "namespace", kOmitEmpty, 3),
      CV_FIELD(APIGroup, "apiGroup", kAlways, 4));
}

constexpr auto CvTable(record::Tag<model::SubjectRoleReviewSpec>, Form) {
  using T = model::SubjectRoleReviewSpec;
  return record::MakeTable<T>("SubjectRoleReviewSpec",
      CV_FIELD(User, "user", kOmitEmpty, 1));
}

constexpr auto CvTable(record::Tag<model::SubjectRoleReviewStatus>, Form) {
  using T = model::SubjectRoleReviewStatus;
  return record::MakeTable<T>("SubjectRoleReviewStatus",
      CV_FIELD(Roles, "roles", kAlways, 1));
}

CV_STANDARD_KIND_TABLES(SubjectRoleReview)

}  // namespace cv::apis::authorization::v1alpha1
