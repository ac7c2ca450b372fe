/*
 * Takes both resources from the internal group's one set of kind entries, storage first and status
 * second; registering defaults adds nothing to the scheme and returns success.
 */
#include "pkg/apis/flink/v1alpha1/register.h"

#include "pkg/apis/flink/register.h"
#include "pkg/apis/flink/v1alpha1/families.h"

namespace cv::apis::flink::v1alpha1 {

void AddResources(VersionBuilder& b) {
  const apiserver::KindEntries& k = flink::FlinkClusterEntries();
  b.AddResource(k.Storage);
  b.AddStatus<FlinkCluster, FlinkClusterList>(k.Status, *k.StatusStrategy);
}

Result<void> RegisterDefaults(runtime::Scheme&) { return {}; }

}  // namespace cv::apis::flink::v1alpha1

#include "pkg/apis/flink/v1alpha1/version.def"
#include "platform/served/define.inc"
