/*
 * Builds the cloud v1alpha1 client on a group client made from the configuration, the group
 * version and the shared client scheme. Its resource accessors are generated: each record in
 * records.def expands, by its scope flag, to a definition that creates a new typed client over the
 * same group.
 */
#include "pkg/client/clientset_generated/clientset/typed/cloud/v1alpha1/cloud_client.h"

#include "pkg/apis/cloud/v1alpha1/register.h"
#include "pkg/client/clientset_generated/clientset/scheme/register.h"
#include "platform/rest/typed_impl.h"

namespace cv::client::clientset::typed::cloud::v1alpha1 {

void setConfigDefaults(rest::Config& config) { rest::typed::SetConfigDefaults(config, api::kSchemeGroupVersion); }

Result<std::shared_ptr<CloudV1alpha1Client>> CloudV1alpha1Client::NewForConfig(const rest::Config& config) {
  CV_ASSIGN_OR_RETURN(auto group, rest::typed::GroupClient::ForConfig(config, api::kSchemeGroupVersion, scheme::Scheme()));
  return std::make_shared<CloudV1alpha1Client>(std::move(group));
}

std::shared_ptr<rest::RESTClient> CloudV1alpha1Client::RESTClient() const {
  return group_ ? group_->RESTClient() : nullptr;
}

// Namespaced form. ns is copied into a string, so the caller's view need only last for the call;
// Pools("S") passes {"pools", true, "S"}.
#define CV_ACCESSOR_true(Kind, plural)                                                                    \
  std::unique_ptr<Kind##Interface> CloudV1alpha1Client::Kind##s(std::string_view ns) const {            \
    return rest::typed::NewResourceClient<api::Form, api::Kind, api::Kind##List>(group_,                \
                                                                                {#plural, true, std::string(ns)}); \
  }
#define CV_ACCESSOR_false(Kind, plural)                                                               \
  std::unique_ptr<Kind##Interface> CloudV1alpha1Client::Kind##s() const {                             \
    return rest::typed::NewResourceClient<api::Form, api::Kind, api::Kind##List>(group_, {#plural, false, ""}); \
  }
// Pastes the third column onto the macro name, so records must spell it as the bare word true or
// false.
#define CV_KIND(Kind, plural, namespaced) CV_ACCESSOR_##namespaced(Kind, plural)
#include "pkg/apis/cloud/v1alpha1/records.def"
#undef CV_KIND
#undef CV_ACCESSOR_true
#undef CV_ACCESSOR_false

}  // namespace cv::client::clientset::typed::cloud::v1alpha1
