#include "pkg/apis/authorization/v1alpha1/register.h"

#include "pkg/apis/authorization/register.h"
#include "pkg/apis/authorization/v1alpha1/json.h"
#include "pkg/apis/authorization/v1alpha1/tables.h"
#include "pkg/apis/authorization/v1alpha1/zz_generated_conversion.h"

namespace cv::apis::authorization::v1alpha1 {

namespace {

Result<void> addKnownTypes(runtime::Scheme& scheme) {
#define CV_KIND(Name, ...) CV_ADD_KNOWN_KIND(scheme, kSchemeGroupVersion, Name);
#include "pkg/apis/authorization/v1alpha1/records.def"
  return {};
}

// The internal resource builder of IamAccount, its status builder with the
// internal status strategy, then the reviews' storage entries.
void AddResources(apiserver::VersionBuilder& b) {
  const apiserver::KindEntries& account = authorization::IamAccountEntries();
  b.AddResource(account.Storage);
  b.AddStatus<IamAccount, IamAccountList>(account.Status, *account.StatusStrategy);
  b.AddResource(authorization::SelfSubjectUserReviewEntries().Storage);
  b.AddResource(authorization::SubjectRoleReviewEntries().Storage);
}

const apiserver::ServedVersion& Get() {
  static const apiserver::ServedVersion v = apiserver::MakeServedVersion(
      kSchemeGroupVersion, &AddResources, &RegisterDefaults, &RegisterConversions, &addKnownTypes);
  return v;
}

}  // namespace

const apiserver::VersionEntry& APIEntry() { return Get().Entry; }

Result<void> RegisterDefaults(runtime::Scheme&) { return {}; }

const runtime::SchemeBuilder& SchemeBuilder() { return Get().SchemeBuilder; }

Result<void> AddToScheme(runtime::Scheme& scheme) { return SchemeBuilder().AddToScheme(scheme); }

}  // namespace cv::apis::authorization::v1alpha1
