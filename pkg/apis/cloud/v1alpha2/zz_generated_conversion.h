#pragma once
// Conversions between cloud.corvane.io/v1alpha2 and the internal form of the
// group: for every record one each way, field for field, sharing the
// source's optionals and lists (runtime/conversion.h). None fails.

#include <string_view>
#include <vector>

#include "pkg/apis/cloud/form.h"
#include "pkg/apis/cloud/v1alpha2/families.h"
#include "platform/base/error.h"
#include "platform/runtime/conversion.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::cloud::v1alpha2 {

// Convert_* delegates to autoConvert_*, which does the work.
#define CV_RECORD(Name, Unit)                                                                           \
  Result<void> autoConvert_v1alpha2_##Name##_To_cloud_##Name(const model::Name& in, model::Name* out,  \
                                                             runtime::ConversionScope* s);             \
  Result<void> Convert_v1alpha2_##Name##_To_cloud_##Name(const model::Name& in, model::Name* out,      \
                                                         runtime::ConversionScope* s);                 \
  Result<void> autoConvert_cloud_##Name##_To_v1alpha2_##Name(const model::Name& in, model::Name* out,  \
                                                             runtime::ConversionScope* s);             \
  Result<void> Convert_cloud_##Name##_To_v1alpha2_##Name(const model::Name& in, model::Name* out,      \
                                                         runtime::ConversionScope* s);
#include "pkg/apis/cloud/v1alpha2/records.def"

using runtime::GeneratedConversion;
// Every conversion in registration order: records in byte order of their
// names, served to internal before internal to served.
const std::vector<GeneratedConversion>& GeneratedConversions();

// Registers the conversions in the order of GeneratedConversions.
Result<void> RegisterConversions(runtime::Scheme& scheme);

}  // namespace cv::apis::cloud::v1alpha2
