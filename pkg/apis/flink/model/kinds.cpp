// The API object interface of the Flink kinds.
#include "pkg/apis/common/condition.h"
#include "pkg/apis/flink/model/flink.h"

namespace cv::apis::flink::model {

CV_META_OBJECT_KIND_DEFS(FlinkCluster)
CV_META_LIST_KIND_DEFS(FlinkClusterList)

bool FlinkCluster::IsReady() const { return common::IsTrueFor(Status.Conditions, "Ready"); }

}  // namespace cv::apis::flink::model
