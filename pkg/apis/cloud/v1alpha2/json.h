/*
 * Declares a ToJson and FromJson pair for the kinds in records.def and their lists, by expanding
 * that table with CV_KIND; a kind added to the table gets its declarations here without further
 * edits.
 */
#pragma once
// JSON forms of the cloud.corvane.io/v1alpha2 kinds and list kinds.

#include <string>
#include <string_view>

#include "pkg/apis/cloud/v1alpha2/families.h"
#include "pkg/apis/cloud/v1alpha2/types.h"
#include "platform/base/error.h"
#include "platform/record/json_decoder.h"

namespace cv::apis::cloud::v1alpha2 {

#define CV_JSON_ENTRY(T)        \
  std::string ToJson(const T& v); \
  Result<void> FromJson(std::string_view text, T& out, record::DecodeLimits limits = {});
#define CV_KIND(Name) CV_JSON_ENTRY(Name) CV_JSON_ENTRY(Name##List)
#include "pkg/apis/cloud/v1alpha2/records.def"
#undef CV_JSON_ENTRY

}  // namespace cv::apis::cloud::v1alpha2
