/*
 * Ties the version's kinds and defaults to the builder and the scheme. AddResources expands
 * records.def into builder entries, RegisterDefaults adds the typed defaulting functions, and the
 * include at the end supplies the shared registration code.
 */
#include "pkg/apis/cloud/v1alpha2/register.h"

#include "pkg/apis/cloud/register.h"
#include "pkg/apis/cloud/v1alpha2/defaults.h"
#include "pkg/apis/cloud/v1alpha2/families.h"

namespace cv::apis::cloud::v1alpha2 {

void AddResources(VersionBuilder& b) {
// The order of kinds in records.def becomes the order of the builder's resources, which the
// register test checks by index.
#define CV_KIND CV_CLOUD_SERVED_KIND
#include "pkg/apis/cloud/v1alpha2/records.def"
}

Result<void> RegisterDefaults(runtime::Scheme& scheme) {
  scheme.AddTypeDefaultingFunc<Form, BookKeeperSet>(&SetObjectDefaults_BookKeeperSet);
  scheme.AddTypeDefaultingFunc<Form, BookKeeperSetList>(&SetObjectDefaults_BookKeeperSetList);
  scheme.AddTypeDefaultingFunc<Form, MonitorSet>(&SetObjectDefaults_MonitorSet);
  scheme.AddTypeDefaultingFunc<Form, MonitorSetList>(&SetObjectDefaults_MonitorSetList);
  scheme.AddTypeDefaultingFunc<Form, ZooKeeperSet>(&SetObjectDefaults_ZooKeeperSet);
  scheme.AddTypeDefaultingFunc<Form, ZooKeeperSetList>(&SetObjectDefaults_ZooKeeperSetList);
  return {};
}

}  // namespace cv::apis::cloud::v1alpha2

#include "pkg/apis/cloud/v1alpha2/version.def"
#include "platform/served/define.inc"
