// The API object interface of the kinds of pool.h.
#include "pkg/apis/cloud/model/pool.h"

namespace cv::apis::cloud::model {

CV_META_OBJECT_KIND_DEFS(Pool)
CV_META_LIST_KIND_DEFS(PoolList)
CV_META_OBJECT_KIND_DEFS(PoolMember)
CV_META_LIST_KIND_DEFS(PoolMemberList)
CV_META_OBJECT_KIND_DEFS(PoolOption)
CV_META_LIST_KIND_DEFS(PoolOptionList)

}  // namespace cv::apis::cloud::model
