/*
 * Expands one record list twice, first into conversion functions between the v1alpha1 and internal
 * forms, then into a table that points at them. At start-up control runs the other way:
 * InitConversions queues RegisterGeneratedConversions, which hands the table to a scheme when it
 * is run. A record added to the list thus gains its functions and its table entries together.
 */
#include "pkg/apis/billing/v1alpha1/zz_generated_conversion.h"

#include "pkg/apis/billing/v1alpha1/register.h"
#include "pkg/apis/billing/v1alpha1/tables.h"

namespace cv::apis::billing::v1alpha1 {

// Both directions take the same C++ type, so the compiler cannot catch a swapped pair; the
// function names and the key order in the table carry the direction. The scope is passed along for
// the common signature, but the copy does not use it.
#define CV_RECORD(Name)                                                                               \
  Result<void> autoConvert_v1alpha1_##Name##_To_billing_##Name(const model::Name& in, model::Name* out, \
                                                               runtime::ConversionScope*) {             \
    runtime::ConvertShared<Form>(in, out);                                                               \
    return {};                                                                                           \
  }                                                                                                      \
  Result<void> Convert_v1alpha1_##Name##_To_billing_##Name(const model::Name& in, model::Name* out,     \
                                                           runtime::ConversionScope* s) {               \
    return autoConvert_v1alpha1_##Name##_To_billing_##Name(in, out, s);                                  \
  }                                                                                                      \
  Result<void> autoConvert_billing_##Name##_To_v1alpha1_##Name(const model::Name& in, model::Name* out, \
                                                               runtime::ConversionScope*) {             \
    runtime::ConvertShared<Form>(in, out);                                                               \
    return {};                                                                                           \
  }                                                                                                      \
  Result<void> Convert_billing_##Name##_To_v1alpha1_##Name(const model::Name& in, model::Name* out,     \
                                                           runtime::ConversionScope* s) {               \
    return autoConvert_billing_##Name##_To_v1alpha1_##Name(in, out, s);                                  \
  }
#include "pkg/apis/billing/records.def"

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<GeneratedConversion>& GeneratedConversions() {
  // Form here means v1alpha1::Form, so the two entries of a record hold the same keys in opposite
  // order. Redefining CV_RECORD relies on records.def undefining it after use.
  static const std::vector<GeneratedConversion> all = {
#define CV_RECORD(Name)                                                                                      \
  {#Name, true, runtime::KeyOf<model::Name, Form>(), runtime::KeyOf<model::Name, billing::Form>(),           \
   &runtime::UntypedConversion<model::Name, &Convert_v1alpha1_##Name##_To_billing_##Name>},                                       \
      {#Name, false, runtime::KeyOf<model::Name, billing::Form>(), runtime::KeyOf<model::Name, Form>(),      \
       &runtime::UntypedConversion<model::Name, &Convert_billing_##Name##_To_v1alpha1_##Name>},
#include "pkg/apis/billing/records.def"
  };
  return all;
}

Result<void> RegisterGeneratedConversions(runtime::Scheme& scheme) {
  return runtime::AddGeneratedConversions(scheme, GeneratedConversions());
}

void InitConversions() {
  // The append sits in the initialiser of a static, so a repeated call adds nothing.
  static const bool once = (AppendConversionRegistration(&RegisterGeneratedConversions), true);
  (void)once;
}

}  // namespace cv::apis::billing::v1alpha1
