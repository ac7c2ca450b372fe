/*
 * Fills unset fields of four kinds in place and keeps what is already set; an empty string or a
 * zero time counts as unset.
 */
#include "pkg/apis/billing/v1alpha1/defaults.h"

namespace cv::apis::billing::v1alpha1 {

void SetDefaults_Product(Product* obj) {
  for (auto& price : obj->Spec.Prices) {
    // Active is optional, so an explicit false is kept, and a price without a stripe part gets
    // none.
    if (price.Stripe && !price.Stripe->Active) price.Stripe->Active = true;
  }
}

void SetDefaults_Subscription(Subscription* obj) {
  if (obj->Spec.Type.empty()) obj->Spec.Type = "stripe";
}

void SetDefaults_SubscriptionIntent(SubscriptionIntent* obj) {
  auto& spec = obj->Spec;
  if (spec.Type.empty()) spec.Type = "stripe";
  // Without a reference there is nothing to fill in, and none is made.
  if (!spec.OfferRef) return;
  if (spec.OfferRef->Kind.empty()) spec.OfferRef->Kind = "PublicOffer";
  if (spec.OfferRef->Namespace.empty()) spec.OfferRef->Namespace = obj->ObjectMeta.Namespace;
}

void SetDefaults_TestClock(TestClock* obj, const Clock& clock) {
  auto& spec = obj->Spec;
  if (spec.Name.empty()) spec.Name = obj->ObjectMeta.Name;
  if (spec.FrozenTime.IsZero()) spec.FrozenTime = meta::Time::Now(clock);
}

}  // namespace cv::apis::billing::v1alpha1
