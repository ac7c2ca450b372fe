#pragma once
// Registration of authorization.corvane.io/v1alpha1: the served version's API
// entry and its registration chain in a scheme.

#include "pkg/apis/authorization/v1alpha1/form.h"
#include "platform/apiserver/registry.h"
#include "platform/base/error.h"
#include "platform/runtime/register.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::authorization::v1alpha1 {

inline const runtime::GroupVersion kSchemeGroupVersion{std::string(kGroupName), std::string(kVersion)};

// The served version's entry: the storage entries of IamAccount (internal),
// of its status (IamAccountStatusStrategy), and of the two reviews (their
// storage constructors), in this order; no scheme steps of its own.
const apiserver::VersionEntry& APIEntry();

// The registration chain, in this order, stopping at the first error: the
// API entry's scheme steps (none), RegisterDefaults, RegisterConversions,
// addKnownTypes (the three kinds, each followed by its list) and the standard
// metadata kinds under the group version.
const runtime::SchemeBuilder& SchemeBuilder();
Result<void> AddToScheme(runtime::Scheme& scheme);

// Registers no defaulting function.
Result<void> RegisterDefaults(runtime::Scheme& scheme);

}  // namespace cv::apis::authorization::v1alpha1
