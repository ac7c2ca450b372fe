/*
 * Defines both conversions of every record and the table that registers them, all expanded from
 * records.def. Each inclusion applies the current CV_RECORD, first to produce functions, then
 * table rows. RegisterGeneratedConversions hands the rows to a scheme, and InitConversions queues
 * that step.
 */
#include "pkg/apis/cloud/v1alpha1/zz_generated_conversion.h"

#include "pkg/apis/cloud/v1alpha1/register.h"
#include "pkg/apis/cloud/v1alpha1/tables.h"

namespace cv::apis::cloud::v1alpha1 {

// Both directions share one body because in and out have the same model type; the form keys in the
// table tell them apart.
#define CV_RECORD(Name, Unit)                                                                       \
  Result<void> Convert_v1alpha1_##Name##_To_cloud_##Name(const model::Name& in, model::Name* out, \
                                                         runtime::ConversionScope*) {             \
    runtime::ConvertShared<Form>(in, out);                                                         \
    return {};                                                                                     \
  }                                                                                                \
  Result<void> Convert_cloud_##Name##_To_v1alpha1_##Name(const model::Name& in, model::Name* out, \
                                                         runtime::ConversionScope*) {             \
    runtime::ConvertShared<Form>(in, out);                                                         \
    return {};                                                                                     \
  }
#include "pkg/apis/cloud/v1alpha1/records.def"

const std::vector<GeneratedConversion>& GeneratedConversions() {
  // Built on the first call and kept from then on, so the returned reference stays valid. A record
  // yields two rows, true marking served to internal.
  static const std::vector<GeneratedConversion> all = {
#define CV_RECORD(Name, Unit)                                                                  \
  {#Name, true, runtime::KeyOf<model::Name, Form>(), runtime::KeyOf<model::Name, cloud::Form>(),   \
   &runtime::UntypedConversion<model::Name, &Convert_v1alpha1_##Name##_To_cloud_##Name>},                            \
      {#Name, false, runtime::KeyOf<model::Name, cloud::Form>(), runtime::KeyOf<model::Name, Form>(), \
       &runtime::UntypedConversion<model::Name, &Convert_cloud_##Name##_To_v1alpha1_##Name>},
#include "pkg/apis/cloud/v1alpha1/records.def"
  };
  return all;
}

Result<void> RegisterGeneratedConversions(runtime::Scheme& scheme) {
  return runtime::AddGeneratedConversions(scheme, GeneratedConversions());
}

void InitConversions() {
  // The comma expression appends, then yields true to initialise the static; later calls skip it
  // and append nothing.
  static const bool once = (AppendConversionRegistration(&RegisterGeneratedConversions), true);
  (void)once;
}

}  // namespace cv::apis::cloud::v1alpha1
