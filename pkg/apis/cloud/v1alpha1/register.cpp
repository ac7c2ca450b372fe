#include "pkg/apis/cloud/v1alpha1/register.h"

#include <vector>

#include "pkg/apis/cloud/register.h"
#include "pkg/apis/cloud/strategy.h"
#include "pkg/apis/cloud/v1alpha1/defaults.h"
#include "pkg/apis/cloud/v1alpha1/json.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_identity.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_organization.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_pool.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_pulsar.h"

namespace cv::apis::cloud::v1alpha1 {

namespace {

Result<void> addKnownTypes(runtime::Scheme& scheme) {
#define CV_KIND(Kind, ...) CV_ADD_KNOWN_KIND(scheme, kSchemeGroupVersion, Kind);
#include "pkg/apis/cloud/v1alpha1/kinds.def"
#undef CV_KIND
  return {};
}

template <class K>
void Nothing(K*) {}

std::vector<runtime::AddToSchemeFunc>& ConversionRegistrations() {
  static std::vector<runtime::AddToSchemeFunc> fns;
  return fns;
}

// Per kind its internal resource builder, then its status builder.
void AddResources(VersionBuilder& b) {
  // SelfRegistration is served without its status resource.
  using SelfRegistrationStatusStrategy = void;
#define CV_KIND(Kind, plural, namespaced)      \
  b.AddResource(cloud::Kind##StorageEntry()); \
  b.AddStatus<Kind, Kind##List, Kind##StatusStrategy>(cloud::Kind##StatusEntry());
#include "pkg/apis/cloud/v1alpha1/kinds.def"
#undef CV_KIND
}

const apiserver::ServedVersion& Get() {
  static const apiserver::ServedVersion v = apiserver::MakeServedVersion(
      kSchemeGroupVersion, &AddResources, &RegisterDefaults, &RegisterConversions, &addKnownTypes);
  return v;
}

}  // namespace

void Register() { (void)Get(); }
const VersionBuilder& Builder() { return Get().Builder; }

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

void AppendConversionRegistration(runtime::AddToSchemeFunc fn) { ConversionRegistrations().push_back(std::move(fn)); }

Result<void> RegisterConversions(runtime::Scheme& scheme) {
  for (const auto& fn : ConversionRegistrations()) CV_RETURN_IF_ERROR(fn(scheme));
  return {};
}

Result<void> AddToScheme(runtime::Scheme& scheme) { return Get().SchemeBuilder.AddToScheme(scheme); }

}  // namespace cv::apis::cloud::v1alpha1
