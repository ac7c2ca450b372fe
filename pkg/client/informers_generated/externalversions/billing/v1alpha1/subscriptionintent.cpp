/*
 * Joins the list and watch calls of the billing client to a shared informer for subscription
 * intents, limited to one namespace and adjusted by an optional hook.
 */
#include "pkg/client/informers_generated/externalversions/billing/v1alpha1/subscriptionintent.h"

namespace cv::client::informers::billing::v1alpha1 {

namespace api = apis::billing::v1alpha1;

std::unique_ptr<rest::cache::SharedIndexInformer> NewFilteredSubscriptionIntentInformer(
    std::shared_ptr<clientset::Interface> client, std::string ns, std::chrono::milliseconds resync,
    rest::cache::Indexers indexers, TweakListOptionsFunc tweak) {
  // The callback owns the client set pointer and the namespace, so both last as long as it does.
  // It looks up the billing client when called, not here.
  auto lw = rest::cache::NewListWatch<api::SubscriptionIntent, api::SubscriptionIntentList>(
      [client = std::move(client), ns = std::move(ns)] { return client->BillingV1alpha1()->SubscriptionIntents(ns); },
      std::move(tweak));
  return std::make_unique<rest::cache::SharedIndexInformer>(std::move(lw), std::make_shared<api::SubscriptionIntent>(),
                                                            resync, std::move(indexers));
}

}  // namespace cv::client::informers::billing::v1alpha1
