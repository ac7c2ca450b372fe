// JSON entry points of the kinds of this file group.
#include "pkg/apis/cloud/v1alpha1/json.h"

#include "pkg/apis/cloud/v1alpha1/tables_identity.h"
#include "platform/record/json.h"

namespace cv::apis::cloud::v1alpha1 {

// The record:: qualifier is required: unqualified, the name would find the overloads of json.h,
// which are not templates and cannot take Form. Form names the set of field tables to encode with.
std::string ToJson(const ServiceAccount& v) { return record::ToJson<Form>(v); }
// Errors and limits pass through unchanged. Nothing here clears out before or after the call, so a
// caller that reuses an object should hand in a fresh one.
Result<void> FromJson(std::string_view text, ServiceAccount& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const ServiceAccountList& v) { return record::ToJson<Form>(v); }
// The list type goes to the template as a whole; its items are not decoded one at a time here.
Result<void> FromJson(std::string_view text, ServiceAccountList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const ServiceAccountBinding& v) { return record::ToJson<Form>(v); }
// The overload is chosen by the type of out. This function does not compare a kind named in the
// text with that type.
Result<void> FromJson(std::string_view text, ServiceAccountBinding& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const ServiceAccountBindingList& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, ServiceAccountBindingList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

// No defaults are applied before encoding; the record is written as it stands.
std::string ToJson(const RoleBinding& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, RoleBinding& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const RoleBindingList& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, RoleBindingList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const ClusterRoleBinding& v) { return record::ToJson<Form>(v); }
// Has the same body as the RoleBinding overload, but the type of out makes it a separate
// instantiation.
Result<void> FromJson(std::string_view text, ClusterRoleBinding& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const ClusterRoleBindingList& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, ClusterRoleBindingList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const User& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, User& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const UserList& v) { return record::ToJson<Form>(v); }
// The limits cover the single call that reads the whole list, not each user separately.
Result<void> FromJson(std::string_view text, UserList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

}  // namespace cv::apis::cloud::v1alpha1
