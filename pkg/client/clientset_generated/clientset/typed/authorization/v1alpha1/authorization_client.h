#pragma once
// The typed clients of authorization.corvane.io/v1alpha1: IAM accounts
// (namespaced) and the two reviews (cluster-scoped).

#include <memory>
#include <string_view>

#include "pkg/apis/authorization/v1alpha1/types.h"
#include "platform/base/error.h"
#include "platform/rest/client.h"
#include "platform/rest/config.h"
#include "platform/rest/typed.h"

namespace cv::client::clientset::typed::authorization::v1alpha1 {

namespace api = ::cv::apis::authorization::v1alpha1;

using IamAccountInterface = rest::typed::ResourceInterface<api::IamAccount, api::IamAccountList>;
using SelfSubjectUserReviewInterface =
    rest::typed::ResourceInterface<api::SelfSubjectUserReview, api::SelfSubjectUserReviewList>;
using SubjectRoleReviewInterface = rest::typed::ResourceInterface<api::SubjectRoleReview, api::SubjectRoleReviewList>;

class AuthorizationV1alpha1Interface {
 public:
  virtual ~AuthorizationV1alpha1Interface() = default;
  virtual std::unique_ptr<IamAccountInterface> IamAccounts(std::string_view ns) const = 0;
  // The group version's REST interface; null when the group client is absent.
  virtual std::shared_ptr<rest::RESTClient> RESTClient() const = 0;
  virtual std::unique_ptr<SelfSubjectUserReviewInterface> SelfSubjectUserReviews() const = 0;
  virtual std::unique_ptr<SubjectRoleReviewInterface> SubjectRoleReviews() const = 0;
};

class AuthorizationV1alpha1Client final : public AuthorizationV1alpha1Interface {
 public:
  // A client of a copy of `config` with the group's defaults (the caller's
  // configuration is unchanged); the REST client's error is returned as it is.
  static Result<std::shared_ptr<AuthorizationV1alpha1Client>> NewForConfig(const rest::Config& config);
  explicit AuthorizationV1alpha1Client(std::shared_ptr<const rest::typed::GroupClient> group)
      : group_(std::move(group)) {}

  std::unique_ptr<IamAccountInterface> IamAccounts(std::string_view ns) const override;
  std::shared_ptr<rest::RESTClient> RESTClient() const override;
  std::unique_ptr<SelfSubjectUserReviewInterface> SelfSubjectUserReviews() const override;
  std::unique_ptr<SubjectRoleReviewInterface> SubjectRoleReviews() const override;

 private:
  std::shared_ptr<const rest::typed::GroupClient> group_;
};

// The configuration defaults of the group (SetConfigDefaults for authorization.corvane.io/v1alpha1).
void setConfigDefaults(rest::Config& config);

}  // namespace cv::client::clientset::typed::authorization::v1alpha1
