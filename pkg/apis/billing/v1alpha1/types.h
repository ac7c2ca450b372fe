#pragma once
// The served records of billing.corvane.io/v1alpha1: aliases of the billing
// model, with their deep copies.

#include "pkg/apis/billing/model/catalog.h"
#include "pkg/apis/billing/model/deepcopy.h"
#include "pkg/apis/billing/model/purchase.h"
#include "pkg/apis/billing/model/requests.h"

namespace cv::apis::billing::v1alpha1 {

using model::DeepCopy;
using model::DeepCopyInto;
using model::DeepCopyObject;
using record::List;
using record::Map;
using record::Opt;

using model::PaymentIntentType;
using model::SetupIntentType;
using model::SubscriptionIntentType;
using model::SubscriptionType;

#define CV_RECORD(Name, Unit, Internal) using model::Name;
#include "pkg/apis/billing/v1alpha1/records.def"

}  // namespace cv::apis::billing::v1alpha1
