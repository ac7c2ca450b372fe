// JSON entry points of the kinds and list kinds.
#include "pkg/apis/billing/v1alpha1/json.h"

#include "platform/record/json.h"

namespace cv::apis::billing::v1alpha1 {

// Callers need not name Form, since both functions fix it. The default for limits stays in the
// header, because C++ forbids repeating it here.
#define CV_JSON_ENTRY(T)                                                              \
  std::string ToJson(const T& v) { return record::ToJson<Form>(v); }                   \
  Result<void> FromJson(std::string_view text, T& out, record::DecodeLimits limits) { \
    return record::FromJson<Form>(text, out, limits);                                 \
  }
// Each kind expands twice, so Product also yields the ProductList pair.
#define CV_KIND(Name) CV_JSON_ENTRY(Name) CV_JSON_ENTRY(Name##List)
#include "pkg/apis/billing/v1alpha1/records.def"
#undef CV_JSON_ENTRY

}  // namespace cv::apis::billing::v1alpha1
