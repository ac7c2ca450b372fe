#pragma once
// The internal records of billing.corvane.io: the group's shared structs under
// the internal form's names (every served record except the two references
// that have no internal twin).

#include "pkg/apis/billing/form.h"
#include "pkg/apis/billing/model/catalog.h"
#include "pkg/apis/billing/model/purchase.h"
#include "pkg/apis/billing/model/requests.h"

namespace cv::apis::billing {

using record::List;
using record::Map;
using record::Opt;

// The named text types.
using model::PaymentIntentType;
using model::SetupIntentType;
using model::SubscriptionIntentType;
using model::SubscriptionType;

#define CV_RECORD(Name) using model::Name;
#include "pkg/apis/billing/records.def"

}  // namespace cv::apis::billing
