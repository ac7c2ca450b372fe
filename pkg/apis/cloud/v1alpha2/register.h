#pragma once
// Start-up registration of cloud.corvane.io/v1alpha2: the version builder
// for the API-server builder framework and the scheme registration.

#include "pkg/apis/cloud/v1alpha2/form.h"
#include "platform/apiserver/registry.h"
#include "platform/base/error.h"
#include "platform/runtime/register.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::cloud::v1alpha2 {

inline const runtime::GroupVersion kSchemeGroupVersion{std::string(kGroupName), std::string(kVersion)};

// The version as the builder framework sees it: per kind (AWSSubscription,
// BookKeeperSet, BookKeeperSetOption, MonitorSet, ZooKeeperSet,
// ZooKeeperSetOption) the internal form's resource builder, unchanged, then
// the kind's status builder over records of this version.
using apiserver::VersionBuilder;

// Builds the version builder and the scheme builder once; start-up only,
// after the internal form's Register().
void Register();
const VersionBuilder& Builder();

// In this order, stopping at the first error: the version builder's own
// steps (none), RegisterDefaults, RegisterConversions, addKnownTypes (the
// kinds and list kinds; no status kinds) and the standard metadata kinds
// under the group version.
Result<void> AddToScheme(runtime::Scheme& scheme);

// SetObjectDefaults_* of BookKeeperSet, BookKeeperSetList, MonitorSet,
// MonitorSetList, ZooKeeperSet and ZooKeeperSetList, in that order.
Result<void> RegisterDefaults(runtime::Scheme& scheme);

}  // namespace cv::apis::cloud::v1alpha2
