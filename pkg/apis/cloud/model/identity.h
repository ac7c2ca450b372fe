/*
 * Defines the identity kinds of the cloud group: service accounts and their bindings, role
 * bindings and users. Each kind joins type and object metadata with a Spec and a Status, and has a
 * list kind whose Items hold whole objects. The object interface is declared here by macros and
 * defined in kinds_identity.cpp, while the annotation and readiness methods are defined in
 * operations.cpp. Those methods read Status.Conditions or ObjectMeta.Annotations and keep no state
 * of their own.
 */
#pragma once
// Service accounts, bindings and users.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/apis/cloud/model/common.h"
#include "platform/meta/duration.h"
#include "platform/meta/quantity.h"
#include "platform/meta/time.h"
#include "platform/meta/types.h"
#include "platform/record/holders.h"

namespace cv::apis::cloud::model {

using ServiceAccountPrivateKeyType = std::string;
using UserType = std::string;
using UserEmail = std::string;

// Has no fields, so any two values compare equal; the type keeps the Spec and Status layout
// uniform.
struct ServiceAccountSpec {
  friend bool operator==(const ServiceAccountSpec&, const ServiceAccountSpec&) = default;
};

struct ServiceAccountStatus {
  ServiceAccountPrivateKeyType PrivateKeyType;
  std::string PrivateKeyData;
  // IsReady of the account reads the first "Ready" entry here, so the order of entries matters.
  List<model::Condition> Conditions;
  friend bool operator==(const ServiceAccountStatus&, const ServiceAccountStatus&) = default;
};

// Final, with meta::Object as its base, so it can be handled through a base pointer and recovered
// with dynamic_cast.
struct ServiceAccount final : meta::Object {
  // The type is qualified because the member has the same name; without the qualifier the name
  // would change meaning inside the struct.
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::ServiceAccountSpec Spec;
  model::ServiceAccountStatus Status;

  // Declares the object interface. A kind added here also needs its matching DEFS line in
  // kinds_identity.cpp, or its members stay undefined at link time.
  CV_META_OBJECT_KIND(ServiceAccount)
  bool IsReady() const;
  // True only for the exact value "true"; "True" does not count.
  bool IsAllowedOriginAnnotationSet() const;
  // Creates the annotation map if it is absent and overwrites an earlier value.
  void SetAllowedOriginAnnotation();
  friend bool operator==(const ServiceAccount&, const ServiceAccount&) = default;
};

struct ServiceAccountList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  // Absent and empty are different states of a List, and deep copies keep them apart.
  List<model::ServiceAccount> Items;

  CV_META_LIST_KIND(ServiceAccountList)
  friend bool operator==(const ServiceAccountList&, const ServiceAccountList&) = default;
};

struct ServiceAccountBindingSpec {
  std::string ServiceAccountName;
  // Carries its own Namespace, so the pool member is not tied to the namespace of the binding.
  model::PoolMemberReference PoolMemberRef;
  friend bool operator==(const ServiceAccountBindingSpec&, const ServiceAccountBindingSpec&) = default;
};

struct ServiceAccountBindingStatus {
  List<model::Condition> Conditions;
  friend bool operator==(const ServiceAccountBindingStatus&, const ServiceAccountBindingStatus&) = default;
};

struct ServiceAccountBinding final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::ServiceAccountBindingSpec Spec;
  model::ServiceAccountBindingStatus Status;

  CV_META_OBJECT_KIND(ServiceAccountBinding)
  friend bool operator==(const ServiceAccountBinding&, const ServiceAccountBinding&) = default;
};

struct ServiceAccountBindingList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::ServiceAccountBinding> Items;

  CV_META_LIST_KIND(ServiceAccountBindingList)
  friend bool operator==(const ServiceAccountBindingList&, const ServiceAccountBindingList&) = default;
};

// Names one party of a binding by plain strings; nothing here checks that the party exists.
struct Subject {
  std::string Kind;
  std::string Name;
  std::string Namespace;
  std::string APIGroup;
  friend bool operator==(const Subject&, const Subject&) = default;
};

struct RoleRef {
  std::string Kind;
  std::string Name;
  std::string APIGroup;
  friend bool operator==(const RoleRef&, const RoleRef&) = default;
};

// Many subjects can be listed, but there is exactly one role, held by value and therefore present
// even when its fields are empty.
struct RoleBindingSpec {
  List<model::Subject> Subjects;
  model::RoleRef RoleRef;
  friend bool operator==(const RoleBindingSpec&, const RoleBindingSpec&) = default;
};

struct RoleBindingStatus {
  List<model::Condition> Conditions;
  friend bool operator==(const RoleBindingStatus&, const RoleBindingStatus&) = default;
};

struct RoleBinding final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::RoleBindingSpec Spec;
  model::RoleBindingStatus Status;

  CV_META_OBJECT_KIND(RoleBinding)
  friend bool operator==(const RoleBinding&, const RoleBinding&) = default;
};

struct RoleBindingList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::RoleBinding> Items;

  CV_META_LIST_KIND(RoleBindingList)
  friend bool operator==(const RoleBindingList&, const RoleBindingList&) = default;
};

// Same fields as RoleBindingSpec, yet a separate type, so a field added to one must be added to
// the other by hand if both need it.
struct ClusterRoleBindingSpec {
  List<model::Subject> Subjects;
  model::RoleRef RoleRef;
  friend bool operator==(const ClusterRoleBindingSpec&, const ClusterRoleBindingSpec&) = default;
};

struct ClusterRoleBindingStatus {
  List<model::Condition> Conditions;
  friend bool operator==(const ClusterRoleBindingStatus&, const ClusterRoleBindingStatus&) = default;
};

struct ClusterRoleBinding final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::ClusterRoleBindingSpec Spec;
  model::ClusterRoleBindingStatus Status;

  CV_META_OBJECT_KIND(ClusterRoleBinding)
  friend bool operator==(const ClusterRoleBinding&, const ClusterRoleBinding&) = default;
};

struct ClusterRoleBindingList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::ClusterRoleBinding> Items;

  CV_META_LIST_KIND(ClusterRoleBindingList)
  friend bool operator==(const ClusterRoleBindingList&, const ClusterRoleBindingList&) = default;
};

struct UserName {
  std::string First;
  std::string Last;
  friend bool operator==(const UserName&, const UserName&) = default;
};

struct Invitation {
  meta::Time Expiration;
  std::string Decision;
  friend bool operator==(const Invitation&, const Invitation&) = default;
};

// Name and Invitation can be absent, which differs from present with empty fields; test for a
// value before reading them.
struct UserSpec {
  UserType Type;
  UserEmail Email;
  Opt<model::UserName> Name;
  // Separate from the invitation annotations: IsInvited looks at the annotations and does not read
  // this field.
  Opt<model::Invitation> Invitation;
  friend bool operator==(const UserSpec&, const UserSpec&) = default;
};

struct UserStatus {
  List<model::Condition> Conditions;
  friend bool operator==(const UserStatus&, const UserStatus&) = default;
};

// Invitation state for the methods below lives in the annotations of ObjectMeta, not in Spec or
// Status.
struct User final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::UserSpec Spec;
  model::UserStatus Status;

  CV_META_OBJECT_KIND(User)
  bool IsInvited() const;
  // Works by removing the invitation link annotation, after which IsInvited is false. It writes no
  // marker.
  void SetInvitationSent();
  // Looks for the older invitation-sent key with the exact value "true".
  bool IsInvitedByOldAnnotation() const;
  // Removes both invitation keys and leaves other annotations alone, so afterwards both invitation
  // checks are false.
  void ConvertOldAnnotation();
  friend bool operator==(const User&, const User&) = default;
};

struct UserList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::User> Items;

  CV_META_LIST_KIND(UserList)
  friend bool operator==(const UserList&, const UserList&) = default;
};

// IsReady of a service account that may be absent (false when it is).
bool IsReady(const ServiceAccount* sa);

}  // namespace cv::apis::cloud::model
