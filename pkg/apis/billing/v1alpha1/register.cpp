/*
 * Supplies what registration needs of this version: AddResources hands the internal form's storage
 * entries and scheme steps to the builder, and RegisterDefaults ties defaulting functions to four
 * kinds and their lists.
 */
#include "pkg/apis/billing/v1alpha1/register.h"

#include "pkg/apis/billing/register.h"
#include "pkg/apis/billing/v1alpha1/defaults.h"
#include "pkg/apis/billing/v1alpha1/families.h"

namespace cv::apis::billing::v1alpha1 {

void AddResources(VersionBuilder& b) {
  const apiserver::VersionEntry& served = billing::ServedVersionEntry();
  for (const apiserver::StorageEntry* e : served.Storage) b.AddResource(*e);
  b.SchemeSteps = served.SchemeSteps;
}

Result<void> RegisterDefaults(runtime::Scheme& scheme, const Clock& clock) {
  runtime::AddDefaulters<Form, Product, ProductList>(scheme, &SetDefaults_Product);
  runtime::AddDefaulters<Form, Subscription, SubscriptionList>(scheme, &SetDefaults_Subscription);
  runtime::AddDefaulters<Form, SubscriptionIntent, SubscriptionIntentList>(scheme, &SetDefaults_SubscriptionIntent);
  // The lambda holds the clock by reference, so the clock must live as long as the scheme may run
  // this defaulter.
  runtime::AddDefaulters<Form, TestClock, TestClockList>(
      scheme, [&clock](TestClock* obj) { SetDefaults_TestClock(obj, clock); });
  return {};
}

Result<void> RegisterDefaults(runtime::Scheme& scheme) { return RegisterDefaults(scheme, SystemClock()); }

}  // namespace cv::apis::billing::v1alpha1

#include "pkg/apis/billing/v1alpha1/version.def"
#include "platform/served/define.inc"
