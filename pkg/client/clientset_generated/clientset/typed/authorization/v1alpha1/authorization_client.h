#pragma once
// The typed clients of authorization.corvane.io/v1alpha1. The group's resources join as accessors when
// its model lands; until then the group client offers its REST interface.

#include <memory>

#include "platform/base/error.h"
#include "platform/rest/client.h"
#include "platform/rest/config.h"
#include "platform/rest/typed.h"

namespace cv::client::clientset::typed::authorization::v1alpha1 {

inline const rest::GroupVersion kSchemeGroupVersion{"authorization.corvane.io", "v1alpha1"};

class AuthorizationV1alpha1Interface {
 public:
  virtual ~AuthorizationV1alpha1Interface() = default;
  // The group version's REST interface; null when the group client is absent.
  virtual std::shared_ptr<rest::RESTClient> RESTClient() const = 0;
};

class AuthorizationV1alpha1Client final : public AuthorizationV1alpha1Interface {
 public:
  static Result<std::shared_ptr<AuthorizationV1alpha1Client>> NewForConfig(const rest::Config& config);
  explicit AuthorizationV1alpha1Client(std::shared_ptr<const rest::typed::GroupClient> group) : group_(std::move(group)) {}

  std::shared_ptr<rest::RESTClient> RESTClient() const override;

 private:
  std::shared_ptr<const rest::typed::GroupClient> group_;
};

}  // namespace cv::client::clientset::typed::authorization::v1alpha1
