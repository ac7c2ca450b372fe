/*
 * Plain value records that hold the group's data and carry almost no behaviour. Three kinds, each
 * with a list type, derive from meta::Object and pair a Spec with a Status; smaller records nest
 * inside those two. Equality is memberwise all the way down, so a field added to a record joins
 * the comparison without further code. The object interface is declared here by macros and defined
 * in kinds.cpp, so a new kind needs a line in both places.
 */
#pragma once
// The records of authorization.corvane.io, shared by the served version and
// the internal form: IAM accounts, self-subject user reviews and subject role
// reviews. The group keeps its own Condition and PoolMemberReference; its
// RoleRef and Organization are not the cloud group's records of those names.

#include <string>

#include "pkg/apis/common/condition.h"
#include "pkg/apis/common/deepcopy.h"
#include "platform/meta/time.h"
#include "platform/meta/types.h"
#include "platform/record/holders.h"

namespace cv::apis::authorization::model {

// Deep copies of the records, found with them (common/deepcopy.h).
using common::DeepCopy;
using common::DeepCopyInto;
using common::DeepCopyObject;

using record::List;
using record::Opt;

using ConditionType = std::string;
using ConditionReason = std::string;

// Type and Reason are plain strings under other names, so the compiler accepts any text for them.
// Equality takes in LastTransitionTime: two conditions that differ only in their time are unequal.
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
  // Namespace goes first; both are strings, so swapping them would still compile. The result is
  // returned by value.
  meta::NamespacedName ToNamespacedName() const { return {Namespace, Name}; }
  friend bool operator==(const PoolMemberReference&, const PoolMemberReference&) = default;
};

struct IamAccountSpec {
  // Being optional, it keeps a missing reference apart from one with an empty name.
  // IamAccountStrategy::Validate refuses both, but reports them at different field paths.
  Opt<model::PoolMemberReference> PoolMemberRef;
  // The initializer matters: without it a default-made spec would hold an indeterminate bool,
  // which operator== would then read.
  bool DisableIamRoleCreation = false;
  friend bool operator==(const IamAccountSpec&, const IamAccountSpec&) = default;
};

struct IamAccountStatus {
  // IamAccount::IsReady searches this list, so the order counts when a type appears more than
  // once.
  List<model::Condition> Conditions;
  friend bool operator==(const IamAccountStatus&, const IamAccountStatus&) = default;
};

struct IamAccount final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::IamAccountSpec Spec;
  model::IamAccountStatus Status;

  CV_META_OBJECT_KIND(IamAccount)
  // The first condition of type "Ready" decides; none: not ready.
  bool IsReady() const;
  friend bool operator==(const IamAccount&, const IamAccount&) = default;
};

struct IamAccountList final : meta::Object {
  meta::TypeMeta TypeMeta;
  // A list carries ListMeta where a single object has ObjectMeta, and so uses the list macro
  // below.
  meta::ListMeta ListMeta;
  List<model::IamAccount> Items;

  CV_META_LIST_KIND(IamAccountList)
  friend bool operator==(const IamAccountList&, const IamAccountList&) = default;
};

struct Organization {
  std::string DisplayName;
  friend bool operator==(const Organization&, const Organization&) = default;
};

struct UserRef {
  std::string Kind;
  std::string Name;
  std::string Namespace;
  std::string APIGroup;
  // The member has the same name as its type, so the type is written with model::; a bare name
  // would change its meaning within the struct.
  model::Organization Organization;
  friend bool operator==(const UserRef&, const UserRef&) = default;
};

// With no members, any two of these compare equal; a review's content beyond its metadata is in
// Status.Users.
struct SelfSubjectUserReviewSpec {
  friend bool operator==(const SelfSubjectUserReviewSpec&, const SelfSubjectUserReviewSpec&) = default;
};

struct SelfSubjectUserReviewStatus {
  List<model::UserRef> Users;
  friend bool operator==(const SelfSubjectUserReviewStatus&, const SelfSubjectUserReviewStatus&) = default;
};

struct SelfSubjectUserReview final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::SelfSubjectUserReviewSpec Spec;
  model::SelfSubjectUserReviewStatus Status;

  CV_META_OBJECT_KIND(SelfSubjectUserReview)
  friend bool operator==(const SelfSubjectUserReview&, const SelfSubjectUserReview&) = default;
};

struct SelfSubjectUserReviewList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::SelfSubjectUserReview> Items;

  CV_META_LIST_KIND(SelfSubjectUserReviewList)
  friend bool operator==(const SelfSubjectUserReviewList&, const SelfSubjectUserReviewList&) = default;
};

// Names a role by four strings and holds no pointer to it; nothing in the record says whether that
// role exists.
struct RoleRef {
  std::string Kind;
  std::string Name;
  std::string Namespace;
  std::string APIGroup;
  friend bool operator==(const RoleRef&, const RoleRef&) = default;
};

struct SubjectRoleReviewSpec {
  // Empty by default, and the record itself does not refuse an empty user.
  std::string User;
  friend bool operator==(const SubjectRoleReviewSpec&, const SubjectRoleReviewSpec&) = default;
};

struct SubjectRoleReviewStatus {
  List<model::RoleRef> Roles;
  friend bool operator==(const SubjectRoleReviewStatus&, const SubjectRoleReviewStatus&) = default;
};

struct SubjectRoleReview final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::SubjectRoleReviewSpec Spec;
  model::SubjectRoleReviewStatus Status;

  CV_META_OBJECT_KIND(SubjectRoleReview)
  friend bool operator==(const SubjectRoleReview&, const SubjectRoleReview&) = default;
};

struct SubjectRoleReviewList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::SubjectRoleReview> Items;

  CV_META_LIST_KIND(SubjectRoleReviewList)
  friend bool operator==(const SubjectRoleReviewList&, const SubjectRoleReviewList&) = default;
};

}  // namespace cv::apis::authorization::model
