/*
 * Lets callers encode and decode clusters and cluster lists without naming a form tag or a
 * template.
 */
#pragma once
// JSON forms of the flink.corvane.io/v1alpha1 kind and list kind.

#include <string>
#include <string_view>

#include "pkg/apis/flink/v1alpha1/families.h"
#include "pkg/apis/flink/v1alpha1/types.h"
#include "platform/base/error.h"
#include "platform/record/json_decoder.h"

namespace cv::apis::flink::v1alpha1 {

std::string ToJson(const FlinkCluster& v);
// The decoded value goes to out and a failure to the Result, so test the Result first.
Result<void> FromJson(std::string_view text, FlinkCluster& out, record::DecodeLimits limits = {});
std::string ToJson(const FlinkClusterList& v);
Result<void> FromJson(std::string_view text, FlinkClusterList& out, record::DecodeLimits limits = {});

}  // namespace cv::apis::flink::v1alpha1
