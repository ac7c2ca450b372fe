#pragma once
// Registration of billing.corvane.io/v1alpha1 in a scheme.

#include "pkg/apis/billing/v1alpha1/tables/form.h"
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/runtime/register.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::billing::v1alpha1 {

inline const runtime::GroupVersion kSchemeGroupVersion{std::string(kGroupName), std::string(kVersion)};

// In this order, stopping at the first error: the versioned API description's
// scheme functions (none), RegisterDefaults, RegisterConversions, the kinds
// and list kinds, and the standard metadata kinds under the group version.
Result<void> AddToScheme(runtime::Scheme& scheme);

// The defaulting functions, in this order, of Product, ProductList,
// Subscription, SubscriptionIntent, SubscriptionIntentList, SubscriptionList,
// TestClock and TestClockList (a list defaults each item, first to last). The
// test clocks are frozen at `clock`'s present.
Result<void> RegisterDefaults(runtime::Scheme& scheme, const Clock& clock = SystemClock());

// The conversions to and from the internal form: the functions appended by
// the conversion package run in order.
Result<void> RegisterConversions(runtime::Scheme& scheme);
// Appends a conversion registration; start-up only.
void AppendConversionRegistration(runtime::AddToSchemeFunc fn);

}  // namespace cv::apis::billing::v1alpha1
