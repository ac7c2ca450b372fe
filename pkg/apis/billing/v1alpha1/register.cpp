#include "pkg/apis/billing/v1alpha1/register.h"

#include <vector>

#include "pkg/apis/billing/register.h"
#include "pkg/apis/billing/v1alpha1/defaults.h"
#include "pkg/apis/billing/v1alpha1/json.h"
#include "pkg/apis/billing/v1alpha1/tables.h"

namespace cv::apis::billing::v1alpha1 {

namespace {

Result<void> addKnownTypes(runtime::Scheme& scheme) {
#define CV_KIND(Kind, ...) CV_ADD_KNOWN_KIND(scheme, kSchemeGroupVersion, Kind);
#include "pkg/apis/billing/v1alpha1/kinds.def"
#undef CV_KIND
  return {};
}

using runtime::EachItem;

std::vector<runtime::AddToSchemeFunc>& ConversionRegistrations() {
  static std::vector<runtime::AddToSchemeFunc> fns;
  return fns;
}

// The versioned API description's resource builders and its own steps.
void AddResources(apiserver::VersionBuilder& b) {
  const apiserver::VersionEntry& served = billing::ServedVersionEntry();
  for (const apiserver::StorageEntry* e : served.Storage) b.AddResource(*e);
  b.SchemeSteps = served.SchemeSteps;
}

const apiserver::ServedVersion& Get() {
  static const apiserver::ServedVersion v = apiserver::MakeServedVersion(
      kSchemeGroupVersion, &AddResources, [](runtime::Scheme& s) { return RegisterDefaults(s); },
      &RegisterConversions, &addKnownTypes);
  return v;
}

}  // namespace

Result<void> RegisterDefaults(runtime::Scheme& scheme, const Clock& clock) {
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

void AppendConversionRegistration(runtime::AddToSchemeFunc fn) { ConversionRegistrations().push_back(std::move(fn)); }

Result<void> RegisterConversions(runtime::Scheme& scheme) {
  for (const auto& fn : ConversionRegistrations()) CV_RETURN_IF_ERROR(fn(scheme));
  return {};
}

Result<void> AddToScheme(runtime::Scheme& scheme) { return Get().SchemeBuilder.AddToScheme(scheme); }

}  // namespace cv::apis::billing::v1alpha1
