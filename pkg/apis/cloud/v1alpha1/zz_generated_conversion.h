#pragma once
// Conversions between cloud.corvane.io/v1alpha1 and the internal form of the
// group: for every record one each way, field for field, sharing the
// source's optionals, lists and maps (runtime/conversion.h). None fails.

#include "pkg/apis/cloud/form.h"
#include "pkg/apis/cloud/v1alpha1/families.h"
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/runtime/conversion.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::cloud::v1alpha1 {

#define CV_RECORD(Name, Unit)                                                                       \
  Result<void> Convert_v1alpha1_##Name##_To_cloud_##Name(const model::Name& in, model::Name* out, \
                                                         runtime::ConversionScope* s);            \
  Result<void> Convert_cloud_##Name##_To_v1alpha1_##Name(const model::Name& in, model::Name* out, \
                                                         runtime::ConversionScope* s);
#include "pkg/apis/cloud/v1alpha1/records.def"

using runtime::GeneratedConversion;
// Every conversion in registration order: records in byte order of their
// names, served to internal before internal to served.
const std::vector<GeneratedConversion>& GeneratedConversions();

// Registers the conversions of every record in byte order of its name,
// served to internal before internal to served.
Result<void> RegisterGeneratedConversions(runtime::Scheme& scheme);

// Appends RegisterGeneratedConversions to the conversion registrations that
// AddToScheme runs; start-up only, once.
void InitConversions();

}  // namespace cv::apis::cloud::v1alpha1
