/*
 * Defines the conversions between the served and the internal form of every record, and registers
 * them with a scheme. Both forms use the same model type, so a conversion is one ConvertShared
 * call, and the direction shows only in the function's name and in the registration keys.
 * records.def is expanded twice, once for the functions and once for the table that points at
 * them, which keeps the two in step.
 */
#include "pkg/apis/cloud/v1alpha2/zz_generated_conversion.h"

#include "pkg/apis/cloud/v1alpha2/tables.h"

namespace cv::apis::cloud::v1alpha2 {

// Since the result shares optionals and lists with the source, a caller that needs an independent
// record has to deep-copy it. A record that needs special handling would get it in its Convert
// function, which is the one the table registers.
#define CV_RECORD(Name, Unit)                                                                           \
  Result<void> autoConvert_v1alpha2_##Name##_To_cloud_##Name(const model::Name& in, model::Name* out,  \
                                                             runtime::ConversionScope*) {              \
    runtime::ConvertShared<Form>(in, out);                                                              \
    return {};                                                                                          \
  }                                                                                                     \
  Result<void> Convert_v1alpha2_##Name##_To_cloud_##Name(const model::Name& in, model::Name* out,      \
                                                         runtime::ConversionScope* s) {                \
    return autoConvert_v1alpha2_##Name##_To_cloud_##Name(in, out, s);                                   \
  }                                                                                                     \
  Result<void> autoConvert_cloud_##Name##_To_v1alpha2_##Name(const model::Name& in, model::Name* out,  \
                                                             runtime::ConversionScope*) {              \
    runtime::ConvertShared<Form>(in, out);                                                              \
    return {};                                                                                          \
  }                                                                                                     \
  Result<void> Convert_cloud_##Name##_To_v1alpha2_##Name(const model::Name& in, model::Name* out,      \
                                                         runtime::ConversionScope* s) {                \
    return autoConvert_cloud_##Name##_To_v1alpha2_##Name(in, out, s);                                   \
  }
#include "pkg/apis/cloud/v1alpha2/records.def"

// The table is built on the first call and then kept, so the reference stays valid for later
// callers.
const std::vector<GeneratedConversion>& GeneratedConversions() {
  // Each record adds two entries, and true marks served to internal. The C++ type is the same on
  // both sides, so only the Form in each key tells source from target.
  static const std::vector<GeneratedConversion> all = {
#define CV_RECORD(Name, Unit)                                                                  \
  {#Name, true, runtime::KeyOf<model::Name, Form>(), runtime::KeyOf<model::Name, cloud::Form>(),   \
   &runtime::UntypedConversion<model::Name, &Convert_v1alpha2_##Name##_To_cloud_##Name>},                            \
      {#Name, false, runtime::KeyOf<model::Name, cloud::Form>(), runtime::KeyOf<model::Name, Form>(), \
       &runtime::UntypedConversion<model::Name, &Convert_cloud_##Name##_To_v1alpha2_##Name>},
#include "pkg/apis/cloud/v1alpha2/records.def"
  };
  return all;
}

// Passes on the result of the registration, which the caller has to check.
Result<void> RegisterConversions(runtime::Scheme& scheme) {
  return runtime::AddGeneratedConversions(scheme, GeneratedConversions());
}

}  // namespace cv::apis::cloud::v1alpha2
