#pragma once
// Conversions between billing.corvane.io/v1alpha1 and the internal form of the
// group: for every record with an internal twin one each way, field for field,
// sharing the source's optionals, lists and maps (runtime/conversion.h). None
// fails. PaymentIntentReference and SubscriptionReference have none.

#include <string_view>
#include <vector>

#include "pkg/apis/billing/form.h"
#include "pkg/apis/billing/v1alpha1/families.h"
#include "platform/base/error.h"
#include "platform/runtime/conversion.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::billing::v1alpha1 {

#define CV_RECORD(Name)                                                                               \
  Result<void> Convert_v1alpha1_##Name##_To_billing_##Name(const model::Name& in, model::Name* out, \
                                                           runtime::ConversionScope* s);            \
  Result<void> Convert_billing_##Name##_To_v1alpha1_##Name(const model::Name& in, model::Name* out, \
                                                           runtime::ConversionScope* s);
#include "pkg/apis/billing/records.def"

using runtime::GeneratedConversion;
// Every conversion in registration order: records in byte order of their
// names, served to internal before internal to served.
const std::vector<GeneratedConversion>& GeneratedConversions();

// Registers GeneratedConversions in order.
Result<void> RegisterGeneratedConversions(runtime::Scheme& scheme);

// Appends RegisterGeneratedConversions to the conversion registrations that
// AddToScheme runs; start-up only, once.
void InitConversions();

}  // namespace cv::apis::billing::v1alpha1
