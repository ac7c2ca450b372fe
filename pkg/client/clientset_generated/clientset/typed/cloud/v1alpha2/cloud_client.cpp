/*
 * Builds the cloud v1alpha2 group client from a configuration and gives access to its REST client.
 * A group client that cannot be made ends the construction with that error, before any object
 * exists.
 */
#include "pkg/client/clientset_generated/clientset/typed/cloud/v1alpha2/cloud_client.h"

#include "pkg/client/clientset_generated/clientset/scheme/register.h"

namespace cv::client::clientset::typed::cloud::v1alpha2 {

Result<std::shared_ptr<CloudV1alpha2Client>> CloudV1alpha2Client::NewForConfig(const rest::Config& config) {
  CV_ASSIGN_OR_RETURN(auto group, rest::typed::GroupClient::ForConfig(config, kSchemeGroupVersion, scheme::Scheme()));
  return std::make_shared<CloudV1alpha2Client>(std::move(group));
}

// The constructor takes a null group, so the pointer is tested before use.
std::shared_ptr<rest::RESTClient> CloudV1alpha2Client::RESTClient() const { return group_ ? group_->RESTClient() : nullptr; }

}  // namespace cv::client::clientset::typed::cloud::v1alpha2
