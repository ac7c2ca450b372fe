#pragma once
// Defaulting of the billing.corvane.io/v1alpha1 kinds. Each fills defaults in
// place; RegisterDefaults (register.h) puts them into a scheme.

#include "pkg/apis/billing/v1alpha1/types.h"
#include "platform/base/clock.h"

namespace cv::apis::billing::v1alpha1 {

// Each price's stripe part is active unless said otherwise.
void SetDefaults_Product(Product* obj);
// Billed by "stripe" unless said otherwise.
void SetDefaults_Subscription(Subscription* obj);
// Billed by "stripe"; the offer reference points to a public offer in the
// intent's own namespace unless said otherwise.
void SetDefaults_SubscriptionIntent(SubscriptionIntent* obj);
// Named after the object and frozen at `clock`'s present unless said otherwise.
void SetDefaults_TestClock(TestClock* obj, const Clock& clock = SystemClock());

}  // namespace cv::apis::billing::v1alpha1
