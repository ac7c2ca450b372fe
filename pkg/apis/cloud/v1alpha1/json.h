/*
 * Declares one ToJson and one FromJson overload for each of fourteen kinds and their list kinds.
 * The static type of the argument selects the overload, so a caller must know the kind before
 * decoding; nothing here picks a type from the text. The definitions are split over several source
 * files by group of kinds, and those files alone include the field tables and the encoder
 * templates. Callers therefore depend only on the record types, the error type and the decoder
 * limits.
 */
#pragma once
// JSON forms of the cloud.corvane.io/v1alpha1 kinds and list kinds.

#include <string>
#include <string_view>

#include "pkg/apis/cloud/v1alpha1/types.h"
#include "platform/base/error.h"
#include "platform/record/json_decoder.h"

namespace cv::apis::cloud::v1alpha1 {

// Takes the record by const reference and returns a new string that the caller owns.
std::string ToJson(const PulsarInstance& v);
// The outcome is in the returned Result, so test it before using out. The text is a view: its
// buffer must stay alive for the call, and it needs no terminating null. The default for limits
// belongs to this declaration; the definitions must not repeat it, since C++ allows a default
// argument only once per scope.
Result<void> FromJson(std::string_view text, PulsarInstance& out, record::DecodeLimits limits = {});
// A list kind is a record of its own with its own pair of overloads; callers do not loop over
// items to encode a list.
std::string ToJson(const PulsarInstanceList& v);
Result<void> FromJson(std::string_view text, PulsarInstanceList& out, record::DecodeLimits limits = {});
std::string ToJson(const PulsarCluster& v);
Result<void> FromJson(std::string_view text, PulsarCluster& out, record::DecodeLimits limits = {});
std::string ToJson(const PulsarClusterList& v);
Result<void> FromJson(std::string_view text, PulsarClusterList& out, record::DecodeLimits limits = {});
std::string ToJson(const Pool& v);
Result<void> FromJson(std::string_view text, Pool& out, record::DecodeLimits limits = {});
std::string ToJson(const PoolList& v);
Result<void> FromJson(std::string_view text, PoolList& out, record::DecodeLimits limits = {});
std::string ToJson(const PoolMember& v);
Result<void> FromJson(std::string_view text, PoolMember& out, record::DecodeLimits limits = {});
std::string ToJson(const PoolMemberList& v);
Result<void> FromJson(std::string_view text, PoolMemberList& out, record::DecodeLimits limits = {});
std::string ToJson(const PoolOption& v);
// Passing {} for limits means a value-initialized DecodeLimits, so the bounds are whatever that
// type sets for itself. Callers reading larger or less predictable input can pass their own.
Result<void> FromJson(std::string_view text, PoolOption& out, record::DecodeLimits limits = {});
std::string ToJson(const PoolOptionList& v);
Result<void> FromJson(std::string_view text, PoolOptionList& out, record::DecodeLimits limits = {});
std::string ToJson(const ServiceAccount& v);
Result<void> FromJson(std::string_view text, ServiceAccount& out, record::DecodeLimits limits = {});
std::string ToJson(const ServiceAccountList& v);
Result<void> FromJson(std::string_view text, ServiceAccountList& out, record::DecodeLimits limits = {});
std::string ToJson(const ServiceAccountBinding& v);
Result<void> FromJson(std::string_view text, ServiceAccountBinding& out, record::DecodeLimits limits = {});
std::string ToJson(const ServiceAccountBindingList& v);
Result<void> FromJson(std::string_view text, ServiceAccountBindingList& out, record::DecodeLimits limits = {});
std::string ToJson(const RoleBinding& v);
Result<void> FromJson(std::string_view text, RoleBinding& out, record::DecodeLimits limits = {});
std::string ToJson(const RoleBindingList& v);
Result<void> FromJson(std::string_view text, RoleBindingList& out, record::DecodeLimits limits = {});
// ClusterRoleBinding and RoleBinding are unrelated types to overload resolution, so each needs its
// own pair.
std::string ToJson(const ClusterRoleBinding& v);
Result<void> FromJson(std::string_view text, ClusterRoleBinding& out, record::DecodeLimits limits = {});
std::string ToJson(const ClusterRoleBindingList& v);
Result<void> FromJson(std::string_view text, ClusterRoleBindingList& out, record::DecodeLimits limits = {});
std::string ToJson(const User& v);
Result<void> FromJson(std::string_view text, User& out, record::DecodeLimits limits = {});
std::string ToJson(const UserList& v);
Result<void> FromJson(std::string_view text, UserList& out, record::DecodeLimits limits = {});
std::string ToJson(const Organization& v);
Result<void> FromJson(std::string_view text, Organization& out, record::DecodeLimits limits = {});
std::string ToJson(const OrganizationList& v);
Result<void> FromJson(std::string_view text, OrganizationList& out, record::DecodeLimits limits = {});
std::string ToJson(const Secret& v);
Result<void> FromJson(std::string_view text, Secret& out, record::DecodeLimits limits = {});
std::string ToJson(const SecretList& v);
Result<void> FromJson(std::string_view text, SecretList& out, record::DecodeLimits limits = {});
std::string ToJson(const SelfRegistration& v);
Result<void> FromJson(std::string_view text, SelfRegistration& out, record::DecodeLimits limits = {});
std::string ToJson(const SelfRegistrationList& v);
Result<void> FromJson(std::string_view text, SelfRegistrationList& out, record::DecodeLimits limits = {});
std::string ToJson(const StripeSubscription& v);
Result<void> FromJson(std::string_view text, StripeSubscription& out, record::DecodeLimits limits = {});
std::string ToJson(const StripeSubscriptionList& v);
// A kind added to this header needs all four declarations, plus definitions in one of the group
// files; a missing definition shows up only at link time.
Result<void> FromJson(std::string_view text, StripeSubscriptionList& out, record::DecodeLimits limits = {});

}  // namespace cv::apis::cloud::v1alpha1
