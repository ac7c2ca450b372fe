/*
 * Builds the billing client on a group client made from the configuration, the group version and
 * the shared client scheme, and gives out that group's REST client, or null when there is no group
 * client.
 */
#include "pkg/client/clientset_generated/clientset/typed/billing/v1alpha1/billing_client.h"

#include "pkg/client/clientset_generated/clientset/scheme/register.h"

namespace cv::client::clientset::typed::billing::v1alpha1 {

Result<std::shared_ptr<BillingV1alpha1Client>> BillingV1alpha1Client::NewForConfig(const rest::Config& config) {
  CV_ASSIGN_OR_RETURN(auto group, rest::typed::GroupClient::ForConfig(config, kSchemeGroupVersion, scheme::Scheme()));
  return std::make_shared<BillingV1alpha1Client>(std::move(group));
}

std::shared_ptr<rest::RESTClient> BillingV1alpha1Client::RESTClient() const { return group_ ? group_->RESTClient() : nullptr; }

}  // namespace cv::client::clientset::typed::billing::v1alpha1
