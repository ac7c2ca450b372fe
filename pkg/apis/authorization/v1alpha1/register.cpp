/*
 * Supplies this version's resources and its defaults hook. AddResources passes the builder the
 * storage entries returned by the group package's entry functions, and RegisterDefaults reports
 * success without touching the scheme.
 */
#include "pkg/apis/authorization/v1alpha1/register.h"

#include "pkg/apis/authorization/register.h"
#include "pkg/apis/authorization/v1alpha1/families.h"

namespace cv::apis::authorization::v1alpha1 {

void AddResources(VersionBuilder& b) {
  const apiserver::KindEntries& account = authorization::IamAccountEntries();
  b.AddResource(account.Storage);
  // The strategy is dereferenced here, so StatusStrategy must already be set.
  b.AddStatus<IamAccount, IamAccountList>(account.Status, *account.StatusStrategy);
  b.AddResource(authorization::SelfSubjectUserReviewEntries().Storage);
  b.AddResource(authorization::SubjectRoleReviewEntries().Storage);
}

Result<void> RegisterDefaults(runtime::Scheme&) { return {}; }

}  // namespace cv::apis::authorization::v1alpha1

#include "pkg/apis/authorization/v1alpha1/version.def"
#include "platform/served/define.inc"
