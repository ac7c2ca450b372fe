#pragma once
// Conversions between flink.corvane.io/v1alpha1 and the internal form of the
// group: for every record but Taint one each way, field for field, sharing
// the source's optionals and lists (runtime/conversion.h). None fails.

#include <string_view>
#include <vector>

#include "pkg/apis/flink/form.h"
#include "pkg/apis/flink/v1alpha1/families.h"
#include "platform/base/error.h"
#include "platform/runtime/conversion.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::flink::v1alpha1 {

Result<void> autoConvert_v1alpha1_FlinkCluster_To_flink_FlinkCluster(const model::FlinkCluster& in,
                                                                     model::FlinkCluster* out,
                                                                     runtime::ConversionScope* s);
Result<void> autoConvert_flink_FlinkCluster_To_v1alpha1_FlinkCluster(const model::FlinkCluster& in,
                                                                     model::FlinkCluster* out,
                                                                     runtime::ConversionScope* s);

#define CV_CONVERSION_true(Name)                                                                    \
  Result<void> Convert_v1alpha1_##Name##_To_flink_##Name(const model::Name& in, model::Name* out, \
                                                         runtime::ConversionScope* s);            \
  Result<void> Convert_flink_##Name##_To_v1alpha1_##Name(const model::Name& in, model::Name* out, \
                                                         runtime::ConversionScope* s);
#define CV_CONVERSION_auto(Name) CV_CONVERSION_true(Name)
#define CV_CONVERSION_false(Name)
#define CV_RECORD(Name, Internal) CV_CONVERSION_##Internal(Name)
#include "pkg/apis/flink/v1alpha1/records.def"
#undef CV_CONVERSION_true
#undef CV_CONVERSION_false
#undef CV_CONVERSION_auto

using runtime::GeneratedConversion;
// Every conversion in registration order: records in byte order of their
// names, served to internal before internal to served.
const std::vector<GeneratedConversion>& GeneratedConversions();

// Registers them in that order.
Result<void> RegisterGeneratedConversions(runtime::Scheme& scheme);

}  // namespace cv::apis::flink::v1alpha1
