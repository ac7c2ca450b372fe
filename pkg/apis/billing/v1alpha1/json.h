/*
 * Declares a ToJson and FromJson overload for each kind and its list by expanding records.def.
 * json.cpp expands the same list to define them, so a kind added there gets both.
 */
#pragma once
// JSON forms of the billing.corvane.io/v1alpha1 kinds and list kinds.

#include <string>
#include <string_view>

#include "pkg/apis/billing/v1alpha1/families.h"
#include "pkg/apis/billing/v1alpha1/types.h"
#include "platform/base/error.h"
#include "platform/record/json_decoder.h"

namespace cv::apis::billing::v1alpha1 {

#define CV_JSON_ENTRY(T)        \
  std::string ToJson(const T& v); \
  Result<void> FromJson(std::string_view text, T& out, record::DecodeLimits limits = {});
#define CV_KIND(Name) CV_JSON_ENTRY(Name) CV_JSON_ENTRY(Name##List)
#include "pkg/apis/billing/v1alpha1/records.def"
#undef CV_JSON_ENTRY

}  // namespace cv::apis::billing::v1alpha1
