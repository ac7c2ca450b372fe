/*
 * Fetches single objects by namespace and name through a REST client and decodes their JSON.
 * ForConfig fixes the API path and group version, so each getter adds just its resource plural and
 * result type, and GetObject does the rest.
 */
#include "pkg/util/cloud.h"

#include "pkg/apis/cloud/v1alpha1/json.h"

namespace cv::util {

namespace v1alpha1 = apis::cloud::v1alpha1;

Result<CloudClient> CloudClient::ForConfig(rest::Config config) {
  // These settings replace what the config held; it is a copy, so the caller's own stays as it
  // was.
  config.api_path = "/apis";
  config.group_version = rest::GroupVersion{"cloud.corvane.io", "v1alpha1"};
  CV_ASSIGN_OR_RETURN(auto client, rest::RESTClient::For(config));
  CloudClient c;
  c.client_ = std::move(client);
  return c;
}

namespace {

template <class T>
Result<T> GetObject(const rest::RESTClient& client, const std::string& ns, const std::string& resource,
                    const std::string& name) {
  auto body = client.Get().Namespace(ns).Resource(resource).Name(name).Do().Raw();
  // A failed request returns before decoding, so its error is not hidden behind a JSON one.
  if (!body) return Fail(body.error());
  T out;
  CV_RETURN_IF_ERROR(v1alpha1::FromJson(*body, out));
  return out;
}

}  // namespace

Result<v1alpha1::PulsarCluster> CloudClient::GetPulsarCluster(const std::string& ns, const std::string& name) const {
  return GetObject<v1alpha1::PulsarCluster>(*client_, ns, "pulsarclusters", name);
}

Result<v1alpha1::PulsarInstance> CloudClient::GetPulsarInstance(const std::string& ns,
                                                                const std::string& name) const {
  return GetObject<v1alpha1::PulsarInstance>(*client_, ns, "pulsarinstances", name);
}

}  // namespace cv::util
