// The API object interface of the kinds of organization.h.
#include "pkg/apis/cloud/model/organization.h"

namespace cv::apis::cloud::model {

CV_META_OBJECT_KIND_DEFS(Organization)
CV_META_LIST_KIND_DEFS(OrganizationList)
CV_META_OBJECT_KIND_DEFS(Secret)
CV_META_LIST_KIND_DEFS(SecretList)
CV_META_OBJECT_KIND_DEFS(SelfRegistration)
CV_META_LIST_KIND_DEFS(SelfRegistrationList)
CV_META_OBJECT_KIND_DEFS(StripeSubscription)
CV_META_LIST_KIND_DEFS(StripeSubscriptionList)

}  // namespace cv::apis::cloud::model
