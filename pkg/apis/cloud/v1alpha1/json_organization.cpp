// JSON entry points of the kinds of this file group.
#include "pkg/apis/cloud/v1alpha1/json.h"

#include "pkg/apis/cloud/v1alpha1/tables_organization.h"
#include "platform/record/json.h"

namespace cv::apis::cloud::v1alpha1 {

// This group differs from the others only in the table header it includes; Form must be visible
// here for the template to instantiate.
std::string ToJson(const Organization& v) { return record::ToJson<Form>(v); }
// The limits have no default at this point because the declaration in json.h already supplies it.
Result<void> FromJson(std::string_view text, Organization& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const OrganizationList& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, OrganizationList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const Secret& v) { return record::ToJson<Form>(v); }
// Returns the decoder's Result as it is, so the caller sees its message without added context.
Result<void> FromJson(std::string_view text, Secret& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

// Encodes the secrets of the list along with it; no field is masked in this function, so treat the
// returned string like the secrets themselves.
std::string ToJson(const SecretList& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, SecretList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const SelfRegistration& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, SelfRegistration& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const SelfRegistrationList& v) { return record::ToJson<Form>(v); }
// Takes the text as a view and keeps no copy of it in this function.
Result<void> FromJson(std::string_view text, SelfRegistrationList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const StripeSubscription& v) { return record::ToJson<Form>(v); }
// Decoding does not run any defaulting; a caller that wants it must do so afterwards.
Result<void> FromJson(std::string_view text, StripeSubscription& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const StripeSubscriptionList& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, StripeSubscriptionList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

}  // namespace cv::apis::cloud::v1alpha1
