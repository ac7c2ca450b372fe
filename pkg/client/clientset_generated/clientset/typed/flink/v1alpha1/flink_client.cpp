/*
 * Builds the flink v1alpha1 group client and, from it, typed clients for Flink clusters in a given
 * namespace. NewForConfig makes the group client once, and each FlinkClusters call passes that
 * same one to a new resource client.
 */
#include "pkg/client/clientset_generated/clientset/typed/flink/v1alpha1/flink_client.h"

#include "pkg/apis/flink/v1alpha1/register.h"
#include "pkg/client/clientset_generated/clientset/scheme/register.h"
#include "platform/rest/typed_impl.h"

namespace cv::client::clientset::typed::flink::v1alpha1 {

void setConfigDefaults(rest::Config& config) { rest::typed::SetConfigDefaults(config, api::kSchemeGroupVersion); }

Result<std::shared_ptr<FlinkV1alpha1Client>> FlinkV1alpha1Client::NewForConfig(const rest::Config& config) {
  CV_ASSIGN_OR_RETURN(auto group, rest::typed::GroupClient::ForConfig(config, api::kSchemeGroupVersion, scheme::Scheme()));
  return std::make_shared<FlinkV1alpha1Client>(std::move(group));
}

std::unique_ptr<FlinkClusterInterface> FlinkV1alpha1Client::FlinkClusters(std::string_view ns) const {
  // The namespace is copied into a string, so the caller's buffer need not outlive this call.
  return rest::typed::NewResourceClient<api::Form, api::FlinkCluster, api::FlinkClusterList>(
      group_, {"flinkclusters", true, std::string(ns)});
}

std::shared_ptr<rest::RESTClient> FlinkV1alpha1Client::RESTClient() const { return group_ ? group_->RESTClient() : nullptr; }

}  // namespace cv::client::clientset::typed::flink::v1alpha1
