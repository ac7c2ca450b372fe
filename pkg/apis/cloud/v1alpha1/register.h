#pragma once
// Start-up registration of cloud.corvane.io/v1alpha1: the versioned API
// description for the API-server builder framework and the scheme
// registration.

#include "pkg/apis/cloud/v1alpha1/tables/form.h"
#include "platform/apiserver/registry.h"
#include "platform/base/error.h"
#include "platform/runtime/register.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::cloud::v1alpha1 {

inline const runtime::GroupVersion kSchemeGroupVersion{std::string(kGroupName), std::string(kVersion)};

// The versioned API description: per kind, in registration order, the
// internal form's resource builder, unchanged, then (for every kind but
// SelfRegistration) the kind's status builder over records of this version.
using apiserver::VersionBuilder;

// Builds the description and the scheme builder once; start-up only, after
// the internal form's Register().
void Register();
const VersionBuilder& Builder();

// In this order, stopping at the first error: the versioned API description's
// scheme functions (none), RegisterDefaults, RegisterConversions, the kinds
// and list kinds, and the standard metadata kinds under the group version.
Result<void> AddToScheme(runtime::Scheme& scheme);

// The defaulting functions of Organization, Pool, PoolMember, PulsarCluster,
// PulsarInstance, ServiceAccount, User and their lists (a list defaults each
// item, first to last).
Result<void> RegisterDefaults(runtime::Scheme& scheme);

// The conversions to and from the internal form: the functions appended by
// the conversion package (none yet) run in order.
Result<void> RegisterConversions(runtime::Scheme& scheme);
// Appends a conversion registration; start-up only.
void AppendConversionRegistration(runtime::AddToSchemeFunc fn);

}  // namespace cv::apis::cloud::v1alpha1
