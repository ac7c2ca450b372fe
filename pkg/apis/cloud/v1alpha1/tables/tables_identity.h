/*
 * Gives the identity kinds their JSON and wire layout, from the innermost records outwards. Small
 * records such as Subject and RoleRef come before the specs that embed them, and a kind's spec and
 * status come before the macro that supplies the tables of the kind itself. Conditions in the
 * statuses use the Condition table from tables_common.h. Nothing here runs on its own: the tables
 * are constants that serializers and the schema printer look up by Tag and Form.
 */
#pragma once
// JSON tables of cloud.corvane.io/v1alpha1: service accounts, bindings and users.

#include "pkg/apis/cloud/model/identity.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_common.h"
#include "pkg/apis/cloud/v1alpha1/tables/form.h"
#include "platform/meta/tables.h"
#include "platform/record/field.h"

namespace cv::apis::cloud::v1alpha1 {

// A record without members still needs a table, since the kind that embeds it looks one up by
// type. The alias T is left out because no CV_FIELD needs it.
constexpr auto CvTable(record::Tag<model::ServiceAccountSpec>, Form) {
  return record::MakeTable<model::ServiceAccountSpec>("ServiceAccountSpec");
}

constexpr auto CvTable(record::Tag<model::ServiceAccountStatus>, Form) {
  using T = model::ServiceAccountStatus;
  // The key data carries Masked() because it is a credential, while its type is left plain. Keep
  // the mark if the field is renamed or moved.
  return record::MakeTable<T>("ServiceAccountStatus",
      CV_FIELD(PrivateKeyType, "privateKeyType", kOmitEmpty, 1).Cast("ServiceAccountPrivateKeyType"),
      CV_FIELD(PrivateKeyData, "privateKeyData", kOmitEmpty, 2).Masked(),
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 3));
}

// The macro gets only the kind's name and supplies the tables that Secret, in
// tables_organization.h, partly spells out by hand. Keep it below the spec and status tables of
// the same kind.
CV_STANDARD_KIND_TABLES(ServiceAccount)

constexpr auto CvTable(record::Tag<model::ServiceAccountBindingSpec>, Form) {
  using T = model::ServiceAccountBindingSpec;
  // Numbering starts at 4, and numbers 1 to 3 have no field here. Protobuf identifies a field by
  // its number, so moving these two down to 1 and 2 would make data already encoded unreadable as
  // the same fields.
  return record::MakeTable<T>("ServiceAccountBindingSpec",
      CV_FIELD(ServiceAccountName, "serviceAccountName", kOmitEmpty, 4),
      CV_FIELD(PoolMemberRef, "poolMemberRef", kAlways, 5));
}

constexpr auto CvTable(record::Tag<model::ServiceAccountBindingStatus>, Form) {
  using T = model::ServiceAccountBindingStatus;
  return record::MakeTable<T>("ServiceAccountBindingStatus",
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 1));
}

CV_STANDARD_KIND_TABLES(ServiceAccountBinding)

constexpr auto CvTable(record::Tag<model::Subject>, Form) {
  using T = model::Subject;
  // The namespace is dropped when empty, which suits subjects that live outside a namespace. It
  // holds number 3, so apiGroup is 4 here but 3 in RoleRef, which has no namespace; the two tables
  // cannot be swapped.
  return record::MakeTable<T>("Subject",
      CV_FIELD(Kind, "kind", kAlways, 1),
      CV_FIELD(Name, "name", kAlways, 2),
      CV_FIELD(Namespace, "namespace", kOmitEmpty, 3),
      CV_FIELD(APIGroup, "apiGroup", kAlways, 4));
}

constexpr auto CvTable(record::Tag<model::RoleRef>, Form) {
  using T = model::RoleRef;
  return record::MakeTable<T>("RoleRef",
      CV_FIELD(Kind, "kind", kAlways, 1),
      CV_FIELD(Name, "name", kAlways, 2),
      CV_FIELD(APIGroup, "apiGroup", kAlways, 3));
}

constexpr auto CvTable(record::Tag<model::RoleBindingSpec>, Form) {
  using T = model::RoleBindingSpec;
  // Both keys are written even when empty, so a binding without subjects still shows a subjects
  // key.
  return record::MakeTable<T>("RoleBindingSpec",
      CV_FIELD(Subjects, "subjects", kAlways, 1),
      CV_FIELD(RoleRef, "roleRef", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::RoleBindingStatus>, Form) {
  using T = model::RoleBindingStatus;
  return record::MakeTable<T>("RoleBindingStatus",
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 1));
}

CV_STANDARD_KIND_TABLES(RoleBinding)

constexpr auto CvTable(record::Tag<model::ClusterRoleBindingSpec>, Form) {
  using T = model::ClusterRoleBindingSpec;
  // Same keys and numbers as RoleBindingSpec, but a separate record with its own table: a field
  // added to one does not appear in the other.
  return record::MakeTable<T>("ClusterRoleBindingSpec",
      CV_FIELD(Subjects, "subjects", kAlways, 1),
      CV_FIELD(RoleRef, "roleRef", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::ClusterRoleBindingStatus>, Form) {
  using T = model::ClusterRoleBindingStatus;
  return record::MakeTable<T>("ClusterRoleBindingStatus",
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 1));
}

CV_STANDARD_KIND_TABLES(ClusterRoleBinding)

constexpr auto CvTable(record::Tag<model::UserName>, Form) {
  using T = model::UserName;
  return record::MakeTable<T>("UserName",
      CV_FIELD(First, "first", kAlways, 1),
      CV_FIELD(Last, "last", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::Invitation>, Form) {
  using T = model::Invitation;
  return record::MakeTable<T>("Invitation",
      CV_FIELD(Expiration, "expiration", kAlways, 1),
      CV_FIELD(Decision, "decision", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::UserSpec>, Form) {
  using T = model::UserSpec;
  // Only email is always written. A user with just an email set writes that single key, and the
  // type, name and invitation keys are absent.
  return record::MakeTable<T>("UserSpec",
      CV_FIELD(Type, "type", kOmitEmpty, 1).Cast("UserType"),
      CV_FIELD(Email, "email", kAlways, 2).Cast("UserEmail"),
      CV_FIELD(Name, "name", kOmitEmpty, 3),
      CV_FIELD(Invitation, "invitation", kOmitEmpty, 4));
}

constexpr auto CvTable(record::Tag<model::UserStatus>, Form) {
  using T = model::UserStatus;
  return record::MakeTable<T>("UserStatus",
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 1));
}

CV_STANDARD_KIND_TABLES(User)

}  // namespace cv::apis::cloud::v1alpha1
