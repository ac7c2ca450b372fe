#include "pkg/apis/cloud/v1alpha2/register.h"

#include "pkg/apis/cloud/register.h"
#include "pkg/apis/cloud/strategy.h"
#include "pkg/apis/cloud/v1alpha2/defaults.h"
#include "pkg/apis/cloud/v1alpha2/json.h"
#include "pkg/apis/cloud/v1alpha2/tables.h"
#include "pkg/apis/cloud/v1alpha2/zz_generated_conversion.h"

namespace cv::apis::cloud::v1alpha2 {

namespace {

Result<void> addKnownTypes(runtime::Scheme& scheme) {
#define CV_KIND(Kind, ...) CV_ADD_KNOWN_KIND(scheme, kSchemeGroupVersion, Kind);
#include "pkg/apis/cloud/v1alpha2/kinds.def"
#undef CV_KIND
  return {};
}

// Per kind its internal resource builder, then its status builder.
void AddResources(VersionBuilder& b) {
#define CV_KIND(Kind, plural, namespaced)      \
  b.AddResource(cloud::Kind##StorageEntry()); \
  b.AddStatus<Kind, Kind##List, cloud::Kind##StatusStrategy>(cloud::Kind##StatusEntry());
#include "pkg/apis/cloud/v1alpha2/kinds.def"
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
  scheme.AddTypeDefaultingFunc<Form, BookKeeperSet>(&SetObjectDefaults_BookKeeperSet);
  scheme.AddTypeDefaultingFunc<Form, BookKeeperSetList>(&SetObjectDefaults_BookKeeperSetList);
  scheme.AddTypeDefaultingFunc<Form, MonitorSet>(&SetObjectDefaults_MonitorSet);
  scheme.AddTypeDefaultingFunc<Form, MonitorSetList>(&SetObjectDefaults_MonitorSetList);
  scheme.AddTypeDefaultingFunc<Form, ZooKeeperSet>(&SetObjectDefaults_ZooKeeperSet);
  scheme.AddTypeDefaultingFunc<Form, ZooKeeperSetList>(&SetObjectDefaults_ZooKeeperSetList);
  return {};
}

Result<void> AddToScheme(runtime::Scheme& scheme) { return Get().SchemeBuilder.AddToScheme(scheme); }

}  // namespace cv::apis::cloud::v1alpha2
