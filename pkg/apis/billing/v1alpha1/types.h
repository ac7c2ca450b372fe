#pragma once
// The served records of billing.corvane.io/v1alpha1: aliases of the billing model,
// with the holders and their deep copies (served/types.inc).

#include "pkg/apis/billing/model/catalog.h"
#include "pkg/apis/billing/model/deepcopy.h"
#include "pkg/apis/billing/model/purchase.h"
#include "pkg/apis/billing/model/requests.h"

#include "pkg/apis/billing/v1alpha1/version.def"
#include "platform/served/types.inc"

namespace cv::apis::billing::v1alpha1 {

using model::PaymentIntentType;
using model::SetupIntentType;
using model::SubscriptionIntentType;
using model::SubscriptionType;

}  // namespace cv::apis::billing::v1alpha1
