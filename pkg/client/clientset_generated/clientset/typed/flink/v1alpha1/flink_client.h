#pragma once
// The typed clients of flink.corvane.io/v1alpha1.

#include <memory>
#include <string_view>

#include "pkg/apis/flink/v1alpha1/types.h"
#include "platform/base/error.h"
#include "platform/rest/client.h"
#include "platform/rest/config.h"
#include "platform/rest/typed.h"

namespace cv::client::clientset::typed::flink::v1alpha1 {

namespace api = ::cv::apis::flink::v1alpha1;

using FlinkClusterInterface = rest::typed::ResourceInterface<api::FlinkCluster, api::FlinkClusterList>;

class FlinkV1alpha1Interface {
 public:
  virtual ~FlinkV1alpha1Interface() = default;
  virtual std::unique_ptr<FlinkClusterInterface> FlinkClusters(std::string_view ns) const = 0;
  // The group version's REST interface; null when the group client is absent.
  virtual std::shared_ptr<rest::RESTClient> RESTClient() const = 0;
};

class FlinkV1alpha1Client final : public FlinkV1alpha1Interface {
 public:
  // A client of a copy of `config` with the group's defaults (the caller's
  // configuration is unchanged); the REST client's error is returned as it is.
  static Result<std::shared_ptr<FlinkV1alpha1Client>> NewForConfig(const rest::Config& config);
  explicit FlinkV1alpha1Client(std::shared_ptr<const rest::typed::GroupClient> group) : group_(std::move(group)) {}

  std::unique_ptr<FlinkClusterInterface> FlinkClusters(std::string_view ns) const override;
  std::shared_ptr<rest::RESTClient> RESTClient() const override;

 private:
  std::shared_ptr<const rest::typed::GroupClient> group_;
};

// The configuration defaults of the group (SetConfigDefaults for flink.corvane.io/v1alpha1).
void setConfigDefaults(rest::Config& config);

}  // namespace cv::client::clientset::typed::flink::v1alpha1
