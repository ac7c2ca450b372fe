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
  using runtime::EachItem;
  std::function<void(TestClock*)> test_clock = [&clock](TestClock* obj) { SetDefaults_TestClock(obj, clock); };
  scheme.AddTypeDefaultingFunc<Form, Product>(&SetDefaults_Product);
  scheme.AddTypeDefaultingFunc<Form, ProductList>(EachItem<ProductList, Product>(&SetDefaults_Product));
  scheme.AddTypeDefaultingFunc<Form, Subscription>(&SetDefaults_Subscription);
  scheme.AddTypeDefaultingFunc<Form, SubscriptionIntent>(&SetDefaults_SubscriptionIntent);
  scheme.AddTypeDefaultingFunc<Form, SubscriptionIntentList>(
      EachItem<SubscriptionIntentList, SubscriptionIntent>(&SetDefaults_SubscriptionIntent));
  scheme.AddTypeDefaultingFunc<Form, SubscriptionList>(
      EachItem<SubscriptionList, Subscription>(&SetDefaults_Subscription));
  scheme.AddTypeDefaultingFunc<Form, TestClock>(test_clock);
  scheme.AddTypeDefaultingFunc<Form, TestClockList>(EachItem<TestClockList, TestClock>(test_clock));
  return {};
}

Result<void> RegisterDefaults(runtime::Scheme& scheme) { return RegisterDefaults(scheme, SystemClock()); }

}  // namespace cv::apis::billing::v1alpha1

#include "pkg/apis/billing/v1alpha1/version.def"
#include "platform/served/define.inc"
