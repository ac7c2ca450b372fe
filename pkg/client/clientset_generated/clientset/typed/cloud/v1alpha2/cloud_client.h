#pragma once
// The typed clients of cloud.corvane.io/v1alpha2. The group's resources join as accessors when
// its model lands; until then the group client offers its REST interface.

#include <memory>

#include "platform/base/error.h"
#include "platform/rest/client.h"
#include "platform/rest/config.h"
#include "platform/rest/typed.h"

namespace cv::client::clientset::typed::cloud::v1alpha2 {

inline const rest::GroupVersion kSchemeGroupVersion{"cloud.corvane.io", "v1alpha2"};

class CloudV1alpha2Interface {
 public:
  virtual ~CloudV1alpha2Interface() = default;
  // The group version's REST interface; null when the group client is absent.
  virtual std::shared_ptr<rest::RESTClient> RESTClient() const = 0;
};

class CloudV1alpha2Client final : public CloudV1alpha2Interface {
 public:
  static Result<std::shared_ptr<CloudV1alpha2Client>> NewForConfig(const rest::Config& config);
  explicit CloudV1alpha2Client(std::shared_ptr<const rest::typed::GroupClient> group) : group_(std::move(group)) {}

  std::shared_ptr<rest::RESTClient> RESTClient() const override;

 private:
  std::shared_ptr<const rest::typed::GroupClient> group_;
};

}  // namespace cv::client::clientset::typed::cloud::v1alpha2
