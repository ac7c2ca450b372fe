// The API object interface of the kinds of identity.h.
#include "pkg/apis/cloud/model/identity.h"

namespace cv::apis::cloud::model {

CV_META_OBJECT_KIND_DEFS(ServiceAccount)
CV_META_LIST_KIND_DEFS(ServiceAccountList)
CV_META_OBJECT_KIND_DEFS(ServiceAccountBinding)
CV_META_LIST_KIND_DEFS(ServiceAccountBindingList)
CV_META_OBJECT_KIND_DEFS(RoleBinding)
CV_META_LIST_KIND_DEFS(RoleBindingList)
CV_META_OBJECT_KIND_DEFS(ClusterRoleBinding)
CV_META_LIST_KIND_DEFS(ClusterRoleBindingList)
CV_META_OBJECT_KIND_DEFS(User)
CV_META_LIST_KIND_DEFS(UserList)

}  // namespace cv::apis::cloud::model
