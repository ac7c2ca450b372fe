/*
 * Fills a version builder from the kind table and gives a scheme its defaulting functions. Both
 * functions are defined ahead of the platform's define.inc, which comes last, after version.def.
 */
#include "pkg/apis/cloud/v1alpha1/register.h"

#include "pkg/apis/cloud/register.h"
#include "pkg/apis/cloud/v1alpha1/defaults.h"
#include "pkg/apis/cloud/v1alpha1/families.h"

namespace cv::apis::cloud::v1alpha1 {

namespace {

// Fills the defaulter argument for kinds that have nothing to set, so they and their lists still
// go through AddDefaulters.
template <class K>
void Nothing(K*) {}

}  // namespace

void AddResources(VersionBuilder& b) {
  using SelfRegistrationStatusStrategy = void;  // served without its status resource
// The table is expanded inside the function body, so its rows can see both b and the local alias
// above.
#define CV_KIND CV_CLOUD_SERVED_KIND
#include "pkg/apis/cloud/v1alpha1/records.def"
}

Result<void> RegisterDefaults(runtime::Scheme& scheme) {
  runtime::AddDefaulters<Form, Organization, OrganizationList>(scheme, &Nothing<Organization>);
  runtime::AddDefaulters<Form, Pool, PoolList>(scheme, &SetDefaults_Pool);
  runtime::AddDefaulters<Form, PoolMember, PoolMemberList>(scheme, &SetDefaults_PoolMember);
  runtime::AddDefaulters<Form, PulsarCluster, PulsarClusterList>(scheme, &SetDefaults_PulsarCluster);
  runtime::AddDefaulters<Form, PulsarInstance, PulsarInstanceList>(scheme, &SetDefaults_PulsarInstance);
  runtime::AddDefaulters<Form, ServiceAccount, ServiceAccountList>(scheme, &Nothing<ServiceAccount>);
  runtime::AddDefaulters<Form, User, UserList>(scheme, &Nothing<User>);
  return {};
}

}  // namespace cv::apis::cloud::v1alpha1

#include "pkg/apis/cloud/v1alpha1/version.def"
#include "platform/served/define.inc"
