#pragma once
// The client set: one group client per served group version and a discovery
// client, all built from one REST configuration.
//
//   CV_ASSIGN_OR_RETURN(auto cs, clientset::NewForConfig(config));
//   auto inst = cs->CloudV1alpha1()->PulsarInstances(ns)->Get(ctx, name, {});
//
// In tests, a configuration whose `transport` is a fake round tripper keeps
// every request in-process; commands may also take an Interface of their own.

#include <memory>

#include "pkg/client/clientset_generated/clientset/typed/authorization/v1alpha1/authorization_client.h"
#include "pkg/client/clientset_generated/clientset/typed/billing/v1alpha1/billing_client.h"
#include "pkg/client/clientset_generated/clientset/typed/cloud/v1alpha1/cloud_client.h"
#include "pkg/client/clientset_generated/clientset/typed/cloud/v1alpha2/cloud_client.h"
#include "pkg/client/clientset_generated/clientset/typed/flink/v1alpha1/flink_client.h"
#include "platform/base/error.h"
#include "platform/rest/config.h"
#include "platform/rest/discovery.h"

namespace cv::client::clientset {

class Interface {
 public:
  virtual ~Interface() = default;
  virtual typed::authorization::v1alpha1::AuthorizationV1alpha1Interface* AuthorizationV1alpha1() const = 0;
  virtual typed::billing::v1alpha1::BillingV1alpha1Interface* BillingV1alpha1() const = 0;
  virtual typed::cloud::v1alpha1::CloudV1alpha1Interface* CloudV1alpha1() const = 0;
  virtual typed::cloud::v1alpha2::CloudV1alpha2Interface* CloudV1alpha2() const = 0;
  virtual rest::DiscoveryInterface* Discovery() const = 0;
  virtual typed::flink::v1alpha1::FlinkV1alpha1Interface* FlinkV1alpha1() const = 0;
};

class Clientset final : public Interface {
 public:
  typed::authorization::v1alpha1::AuthorizationV1alpha1Interface* AuthorizationV1alpha1() const override {
    return authorization_v1alpha1_.get();
  }
  typed::billing::v1alpha1::BillingV1alpha1Interface* BillingV1alpha1() const override {
    return billing_v1alpha1_.get();
  }
  typed::cloud::v1alpha1::CloudV1alpha1Interface* CloudV1alpha1() const override { return cloud_v1alpha1_.get(); }
  typed::cloud::v1alpha2::CloudV1alpha2Interface* CloudV1alpha2() const override { return cloud_v1alpha2_.get(); }
  rest::DiscoveryInterface* Discovery() const override { return discovery_.get(); }
  typed::flink::v1alpha1::FlinkV1alpha1Interface* FlinkV1alpha1() const override { return flink_v1alpha1_.get(); }

 private:
  friend Result<std::shared_ptr<Clientset>> NewForConfig(const rest::Config& config);
  rest::DiscoveryPtr discovery_;
  std::shared_ptr<typed::authorization::v1alpha1::AuthorizationV1alpha1Client> authorization_v1alpha1_;
  std::shared_ptr<typed::billing::v1alpha1::BillingV1alpha1Client> billing_v1alpha1_;
  std::shared_ptr<typed::cloud::v1alpha1::CloudV1alpha1Client> cloud_v1alpha1_;
  std::shared_ptr<typed::cloud::v1alpha2::CloudV1alpha2Client> cloud_v1alpha2_;
  std::shared_ptr<typed::flink::v1alpha1::FlinkV1alpha1Client> flink_v1alpha1_;
};

// A client set over a copy of `config` (the caller's is unchanged). With a
// positive QPS and no rate limiter, one token bucket is shared by every
// client; a Burst of 0 or less then fails with "burst is required to be
// greater than 0 when RateLimiter is not set and QPS is set to greater than
// 0". The first client that cannot be built ends it with its error unchanged.
// Callers wrap failures as "NewForConfig: %v".
Result<std::shared_ptr<Clientset>> NewForConfig(const rest::Config& config);

}  // namespace cv::client::clientset
