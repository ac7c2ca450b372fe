/*
 * Builds and registers the conversions between the served and internal forms. Both forms use the
 * same C++ types, so a direction exists only in the pair of keys a conversion is registered under,
 * and the work in each case is one ConvertShared call. GeneratedConversions expands the record
 * list into a table, and RegisterConversions hands that table to the scheme.
 */
#include "pkg/apis/authorization/v1alpha1/zz_generated_conversion.h"

#include "pkg/apis/authorization/v1alpha1/tables.h"

namespace cv::apis::authorization::v1alpha1 {

Result<void> Convert_v1alpha1_IamAccount_To_authorization_IamAccount(const model::IamAccount& in,
                                                                     model::IamAccount* out,
                                                                     runtime::ConversionScope*) {
  runtime::ConvertShared<Form>(in, out);
  return {};
}

Result<void> Convert_authorization_IamAccount_To_v1alpha1_IamAccount(const model::IamAccount& in,
                                                                     model::IamAccount* out,
                                                                     runtime::ConversionScope*) {
  runtime::ConvertShared<Form>(in, out);
  return {};
}

namespace {

// Adapts the typed conversion to untyped pointers. Nothing checks the casts, so both pointers must
// really refer to a T, which depends on the table pairing each function with the right keys.
template <class T>
Result<void> Shared(const void* in, void* out) {
  runtime::ConvertShared<Form>(*static_cast<const T*>(in), static_cast<T*>(out));
  return {};
}

// These two templates choose the function for a record; a specialization replaces the shared
// default for one type.
template <class T>
constexpr auto kToInternal = &Shared<T>;
template <class T>
constexpr auto kToServed = &Shared<T>;
// The IamAccount pair goes through its named functions.
template <>
constexpr auto kToInternal<model::IamAccount> =
    &runtime::UntypedConversion<model::IamAccount, &Convert_v1alpha1_IamAccount_To_authorization_IamAccount>;
template <>
constexpr auto kToServed<model::IamAccount> =
    &runtime::UntypedConversion<model::IamAccount, &Convert_authorization_IamAccount_To_v1alpha1_IamAccount>;

}  // namespace

// Each record name expands to two entries with the keys swapped: IamAccount gives served to
// internal, marked true, then the reverse, marked false. The table is built on the first call, and
// the returned reference stays valid afterwards.
const std::vector<GeneratedConversion>& GeneratedConversions() {
  static const std::vector<GeneratedConversion> all = {
#define CV_RECORD(Name)                                                                                          \
  {#Name, true, runtime::KeyOf<model::Name, Form>(), runtime::KeyOf<model::Name, authorization::Form>(),         \
   kToInternal<model::Name>},                                                                                    \
      {#Name, false, runtime::KeyOf<model::Name, authorization::Form>(), runtime::KeyOf<model::Name, Form>(),    \
       kToServed<model::Name>},
#include "pkg/apis/authorization/v1alpha1/records.def"
  };
  return all;
}

Result<void> RegisterConversions(runtime::Scheme& scheme) {
  return runtime::AddGeneratedConversions(scheme, GeneratedConversions());
}

}  // namespace cv::apis::authorization::v1alpha1
