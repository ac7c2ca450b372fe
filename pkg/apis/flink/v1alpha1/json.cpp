// JSON entry points of the kind and the list kind.
#include "pkg/apis/flink/v1alpha1/json.h"

#include "platform/record/json.h"

namespace cv::apis::flink::v1alpha1 {

std::string ToJson(const FlinkCluster& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, FlinkCluster& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const FlinkClusterList& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, FlinkClusterList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

}  // namespace cv::apis::flink::v1alpha1
