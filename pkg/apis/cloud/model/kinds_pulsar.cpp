// The API object interface of the kinds of pulsar.h.
#include "pkg/apis/cloud/model/pulsar.h"

namespace cv::apis::cloud::model {

CV_META_OBJECT_KIND_DEFS(PulsarInstance)
CV_META_LIST_KIND_DEFS(PulsarInstanceList)
CV_META_OBJECT_KIND_DEFS(PulsarCluster)
CV_META_LIST_KIND_DEFS(PulsarClusterList)

}  // namespace cv::apis::cloud::model
