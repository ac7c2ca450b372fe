#pragma once
// Registration of billing.corvane.io/v1alpha1 (platform/served). Its
// resources: the storage entries and scheme steps of the internal form's
// served description (billing::ServedVersionEntry); its conversions join
// through InitConversions.

#include "pkg/apis/billing/v1alpha1/tables/form.h"
#include "platform/base/clock.h"

#include "pkg/apis/billing/v1alpha1/version.def"
#include "platform/served/register.inc"

namespace cv::apis::billing::v1alpha1 {

// The defaulting functions of Product, Subscription, SubscriptionIntent,
// TestClock and their lists (a list defaults each item, first to last). The
// test clocks are frozen at `clock`'s present; RegisterDefaults(scheme) takes
// SystemClock().
Result<void> RegisterDefaults(runtime::Scheme& scheme, const Clock& clock);

}  // namespace cv::apis::billing::v1alpha1
