/*
 * Defines the conversions between the served and the internal form and lists them for the scheme.
 * Both forms use the same model types, so a conversion is a shared field-by-field copy and the
 * functions differ only in name and direction. The record list is included twice, once to define
 * the functions and once to build the table of their addresses, with the same macro names given
 * new bodies in between. A record's Internal column picks the body in both passes.
 */
#include "pkg/apis/flink/v1alpha1/zz_generated_conversion.h"

#include "pkg/apis/flink/v1alpha1/tables.h"

namespace cv::apis::flink::v1alpha1 {

// The generated half of the pair for FlinkCluster; the Convert_ function that gets registered only
// forwards here.
Result<void> autoConvert_v1alpha1_FlinkCluster_To_flink_FlinkCluster(const model::FlinkCluster& in,
                                                                     model::FlinkCluster* out,
                                                                     runtime::ConversionScope*) {
  // The output shares the source's optionals and lists, so code that needs independent data has to
  // deep copy it.
  runtime::ConvertShared<Form>(in, out);
  return {};
}

Result<void> autoConvert_flink_FlinkCluster_To_v1alpha1_FlinkCluster(const model::FlinkCluster& in,
                                                                     model::FlinkCluster* out,
                                                                     runtime::ConversionScope*) {
  runtime::ConvertShared<Form>(in, out);
  return {};
}

// For records marked true, the Convert_ functions do the copy themselves, one for each direction,
// and ignore the scope.
#define CV_CONVERSION_true(Name)                                                                    \
  Result<void> Convert_v1alpha1_##Name##_To_flink_##Name(const model::Name& in, model::Name* out, \
                                                         runtime::ConversionScope*) {             \
    runtime::ConvertShared<Form>(in, out);                                                         \
    return {};                                                                                     \
  }                                                                                                \
  Result<void> Convert_flink_##Name##_To_v1alpha1_##Name(const model::Name& in, model::Name* out, \
                                                         runtime::ConversionScope*) {             \
    runtime::ConvertShared<Form>(in, out);                                                         \
    return {};                                                                                     \
  }
// For records marked auto, the Convert_ functions pass the scope on to an autoConvert_ pair, which
// has to be written out by hand above; marking another record auto without adding that pair would
// not compile.
#define CV_CONVERSION_auto(Name)                                                                    \
  Result<void> Convert_v1alpha1_##Name##_To_flink_##Name(const model::Name& in, model::Name* out, \
                                                         runtime::ConversionScope* s) {           \
    return autoConvert_v1alpha1_##Name##_To_flink_##Name(in, out, s);                              \
  }                                                                                                \
  Result<void> Convert_flink_##Name##_To_v1alpha1_##Name(const model::Name& in, model::Name* out, \
                                                         runtime::ConversionScope* s) {           \
    return autoConvert_flink_##Name##_To_v1alpha1_##Name(in, out, s);                              \
  }
// Records marked false expand to nothing, here and in the table, so they get neither functions nor
// entries.
#define CV_CONVERSION_false(Name)
// Pastes the Internal column onto the macro name: a record marked auto becomes
// CV_CONVERSION_auto(Name).
#define CV_RECORD(Name, Internal) CV_CONVERSION_##Internal(Name)
#include "pkg/apis/flink/v1alpha1/records.def"
#undef CV_CONVERSION_true
#undef CV_CONVERSION_auto
#undef CV_CONVERSION_false

// Built on first use and kept for the life of the program. Each converted record adds two entries,
// served to internal first. The source and target keys include the form, since the model type
// alone is the same on both sides. Here auto can reuse the true body because both kinds define the
// same Convert_ names.
const std::vector<GeneratedConversion>& GeneratedConversions() {
  static const std::vector<GeneratedConversion> all = {
#define CV_CONVERSION_true(Name)                                                                         \
  {#Name, true, runtime::KeyOf<model::Name, Form>(), runtime::KeyOf<model::Name, flink::Form>(),           \
   &runtime::UntypedConversion<model::Name, &Convert_v1alpha1_##Name##_To_flink_##Name>},                                    \
      {#Name, false, runtime::KeyOf<model::Name, flink::Form>(), runtime::KeyOf<model::Name, Form>(),      \
       &runtime::UntypedConversion<model::Name, &Convert_flink_##Name##_To_v1alpha1_##Name>},
#define CV_CONVERSION_auto(Name) CV_CONVERSION_true(Name)
#define CV_CONVERSION_false(Name)
#define CV_RECORD(Name, Internal) CV_CONVERSION_##Internal(Name)
#include "pkg/apis/flink/v1alpha1/records.def"
#undef CV_CONVERSION_true
#undef CV_CONVERSION_auto
#undef CV_CONVERSION_false
  };
  return all;
}

Result<void> RegisterGeneratedConversions(runtime::Scheme& scheme) {
  return runtime::AddGeneratedConversions(scheme, GeneratedConversions());
}

}  // namespace cv::apis::flink::v1alpha1
