// The API object interface of the kinds of sets.h.
#include "pkg/apis/cloud/model/sets.h"

namespace cv::apis::cloud::model {

#define CV_SET_KIND_DEFS(Kind)     \
  CV_META_OBJECT_KIND_DEFS(Kind) \
  CV_META_LIST_KIND_DEFS(Kind##List)
CV_SET_KIND_DEFS(AWSSubscription)
CV_SET_KIND_DEFS(BookKeeperSet)
CV_SET_KIND_DEFS(BookKeeperSetOption)
CV_SET_KIND_DEFS(MonitorSet)
CV_SET_KIND_DEFS(ZooKeeperSet)
CV_SET_KIND_DEFS(ZooKeeperSetOption)
#undef CV_SET_KIND_DEFS

}  // namespace cv::apis::cloud::model
