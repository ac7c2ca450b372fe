// JSON entry points and the API object interface of the Flink kinds.
#include "pkg/apis/flink/v1alpha1/json.h"

#include "pkg/apis/common/common.h"
#include "pkg/apis/flink/v1alpha1/tables.h"
#include "platform/record/json.h"

namespace cv::apis::flink::v1alpha1 {

CV_META_OBJECT_KIND_DEFS(FlinkCluster)
CV_META_LIST_KIND_DEFS(FlinkClusterList)

bool FlinkCluster::IsReady() const { return common::IsTrueFor(Status.Conditions, "Ready"); }

std::string ToJson(const FlinkCluster& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, FlinkCluster& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const FlinkClusterList& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, FlinkClusterList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

}  // namespace cv::apis::flink::v1alpha1
