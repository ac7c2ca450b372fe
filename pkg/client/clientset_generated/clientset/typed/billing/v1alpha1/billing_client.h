#pragma once
// The typed clients of billing.corvane.io/v1alpha1.

#include <memory>
#include <string_view>

#include "pkg/apis/billing/v1alpha1/types.h"
#include "platform/base/error.h"
#include "platform/rest/client.h"
#include "platform/rest/config.h"
#include "platform/rest/typed.h"

namespace cv::client::clientset::typed::billing::v1alpha1 {

namespace api = ::cv::apis::billing::v1alpha1;

#define CV_KIND(Kind, plural, namespaced) \
  using Kind##Interface = rest::typed::ResourceInterface<api::Kind, api::Kind##List>;
#include "pkg/apis/billing/v1alpha1/records.def"
#undef CV_KIND

// Public offers, entitlement reviews and test clocks are served at cluster
// scope, so their accessors take no namespace.
class BillingV1alpha1Interface {
 public:
  virtual ~BillingV1alpha1Interface() = default;
  virtual std::unique_ptr<CustomerPortalRequestInterface> CustomerPortalRequests(std::string_view ns) const = 0;
  virtual std::unique_ptr<PaymentIntentInterface> PaymentIntents(std::string_view ns) const = 0;
  virtual std::unique_ptr<PrivateOfferInterface> PrivateOffers(std::string_view ns) const = 0;
  virtual std::unique_ptr<ProductInterface> Products(std::string_view ns) const = 0;
  virtual std::unique_ptr<PublicOfferInterface> PublicOffers() const = 0;
  // The group version's REST interface; null when the group client is absent.
  virtual std::shared_ptr<rest::RESTClient> RESTClient() const = 0;
  virtual std::unique_ptr<SetupIntentInterface> SetupIntents(std::string_view ns) const = 0;
  virtual std::unique_ptr<SubscriptionIntentInterface> SubscriptionIntents(std::string_view ns) const = 0;
  virtual std::unique_ptr<SubscriptionInterface> Subscriptions(std::string_view ns) const = 0;
  virtual std::unique_ptr<SugerEntitlementReviewInterface> SugerEntitlementReviews() const = 0;
  virtual std::unique_ptr<TestClockInterface> TestClocks() const = 0;
};

class BillingV1alpha1Client final : public BillingV1alpha1Interface {
 public:
  // A client of a copy of `config` with the group's defaults (the caller's
  // configuration is unchanged); the REST client's error is returned as it is.
  static Result<std::shared_ptr<BillingV1alpha1Client>> NewForConfig(const rest::Config& config);
  explicit BillingV1alpha1Client(std::shared_ptr<const rest::typed::GroupClient> group) : group_(std::move(group)) {}

  std::unique_ptr<CustomerPortalRequestInterface> CustomerPortalRequests(std::string_view ns) const override;
  std::unique_ptr<PaymentIntentInterface> PaymentIntents(std::string_view ns) const override;
  std::unique_ptr<PrivateOfferInterface> PrivateOffers(std::string_view ns) const override;
  std::unique_ptr<ProductInterface> Products(std::string_view ns) const override;
  std::unique_ptr<PublicOfferInterface> PublicOffers() const override;
  std::shared_ptr<rest::RESTClient> RESTClient() const override;
  std::unique_ptr<SetupIntentInterface> SetupIntents(std::string_view ns) const override;
  std::unique_ptr<SubscriptionIntentInterface> SubscriptionIntents(std::string_view ns) const override;
  std::unique_ptr<SubscriptionInterface> Subscriptions(std::string_view ns) const override;
  std::unique_ptr<SugerEntitlementReviewInterface> SugerEntitlementReviews() const override;
  std::unique_ptr<TestClockInterface> TestClocks() const override;

 private:
  std::shared_ptr<const rest::typed::GroupClient> group_;
};

// The configuration defaults of the group (SetConfigDefaults for billing.corvane.io/v1alpha1).
void setConfigDefaults(rest::Config& config);

}  // namespace cv::client::clientset::typed::billing::v1alpha1
