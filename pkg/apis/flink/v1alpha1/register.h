#pragma once
// Registration of flink.corvane.io/v1alpha1: the served version's API entry
// and its registration chain in a scheme.

#include "pkg/apis/flink/v1alpha1/form.h"
#include "platform/apiserver/registry.h"
#include "platform/base/error.h"
#include "platform/runtime/register.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::flink::v1alpha1 {

inline const runtime::GroupVersion kSchemeGroupVersion{std::string(kGroupName), std::string(kVersion)};

// The served version's entry: the internal version's storage entry, then the
// status resource's with FlinkClusterStatusStrategy; no scheme steps of its own.
const apiserver::VersionEntry& APIEntry();

// The registration chain, in this order, stopping at the first error: the
// API entry's scheme steps (none), RegisterDefaults, RegisterConversions,
// addKnownTypes (FlinkCluster, FlinkClusterList) and the standard metadata
// kinds under the group version.
const runtime::SchemeBuilder& SchemeBuilder();
Result<void> AddToScheme(runtime::Scheme& scheme);

// Registers no defaulting function.
Result<void> RegisterDefaults(runtime::Scheme& scheme);

// The conversions to and from the internal form (zz_generated_conversion.h).
Result<void> RegisterConversions(runtime::Scheme& scheme);

}  // namespace cv::apis::flink::v1alpha1
