#pragma once
// Reads of single cloud.corvane.io/v1alpha1 objects for the commands that
// need a Pulsar cluster or instance by name.

#include <memory>
#include <string>

#include "pkg/apis/cloud/v1alpha1/types.h"
#include "platform/base/error.h"
#include "platform/rest/client.h"
#include "platform/rest/config.h"

namespace cv::util {

class CloudClient {
 public:
  // A client of /apis/cloud.corvane.io/v1alpha1 over `config`.
  static Result<CloudClient> ForConfig(rest::Config config);

  // GET .../namespaces/<ns>/pulsarclusters/<name>; a server failure is its
  // status error (reason NotFound for a missing object).
  Result<apis::cloud::v1alpha1::PulsarCluster> GetPulsarCluster(const std::string& ns, const std::string& name) const;
  Result<apis::cloud::v1alpha1::PulsarInstance> GetPulsarInstance(const std::string& ns,
                                                                  const std::string& name) const;

 private:
  std::shared_ptr<rest::RESTClient> client_;
};

}  // namespace cv::util
