// The API object interface of the authorization kinds, and their operations.
#include "pkg/apis/authorization/model/types.h"
#include "pkg/apis/common/condition.h"

namespace cv::apis::authorization::model {

CV_META_OBJECT_KIND_DEFS(IamAccount)
CV_META_LIST_KIND_DEFS(IamAccountList)
CV_META_OBJECT_KIND_DEFS(SelfSubjectUserReview)
CV_META_LIST_KIND_DEFS(SelfSubjectUserReviewList)
CV_META_OBJECT_KIND_DEFS(SubjectRoleReview)
CV_META_LIST_KIND_DEFS(SubjectRoleReviewList)

bool IamAccount::IsReady() const { return common::IsTrueFor(Status.Conditions, "Ready"); }

}  // namespace cv::apis::authorization::model
