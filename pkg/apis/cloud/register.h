#pragma once
// Registration of the internal form of cloud.corvane.io with the API-server
// builder framework: for each of the 20 kinds its resource entry, its storage
// entry (with the kind's strategy, or NewSelfRegistrationREST) and its status
// entry, listed in CloudGroupEntry. Built once by Register() at start-up.

#include <string_view>
#include <vector>

#include "pkg/apis/cloud/strategy.h"
#include "pkg/apis/cloud/types.h"
#include "platform/apiserver/create_only.h"
#include "platform/apiserver/registry.h"
#include "platform/base/error.h"
#include "platform/runtime/register.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::cloud {

// Builds the entries; start-up only, before the served versions register.
void Register();

using KindRegistration = apiserver::KindEntries;
// The kind's entries, or nullptr for a name that is none of the 20 kinds.
const KindRegistration* Lookup(std::string_view kind);

// <Kind>ResourceEntry(), <Kind>StatusEntry(), <Kind>StorageEntry().
#define CV_KIND(Kind, ...)                                   \
  const apiserver::ResourceEntry& Kind##ResourceEntry();   \
  const apiserver::ResourceEntry& Kind##StatusEntry();     \
  const apiserver::StorageEntry& Kind##StorageEntry();
#include "pkg/apis/cloud/kinds.def"

// One kind's resources in a served version's AddResources (VersionBuilder b),
// as records.def's CV_KIND: the internal storage entry, then the status entry
// over records of the version with Kind##StatusStrategy as found where it
// expands (void: the kind is served without its status resource).
#define CV_CLOUD_SERVED_KIND(Kind, plural, namespaced)    \
  b.AddResource(::cv::apis::cloud::Kind##StorageEntry()); \
  b.AddStatus<Kind, Kind##List, Kind##StatusStrategy>(::cv::apis::cloud::Kind##StatusEntry());

// The group entry: cloud.corvane.io/__internal with the 40 resource and
// status entries, each kind's resource before its status.
const apiserver::GroupEntry& CloudGroupEntry();
const meta::GroupVersion& CloudGroupVersion();
// A copy of CloudGroupEntry's scheme-registration steps (none).
const std::vector<runtime::AddToSchemeFunc>& CloudSchemeSteps();

// Runs CloudGroupEntry's steps in order, then RegisterDefaults; the first
// failure stops it.
Result<void> AddToScheme(runtime::Scheme& scheme);
// Registers no defaulting function.
Result<void> RegisterDefaults(runtime::Scheme& scheme);

// The accessors of a kind's spec and status.
template <class K>
const apiserver::Accessors& AccessorsOf();

// The storage of SelfRegistration: accepts a create and nothing else, handing
// the posted object back as it came (not servable as it stands).
using SelfRegistrationREST = apiserver::CreateOnlyStorage<SelfRegistration, false>;
// The one SelfRegistrationREST of the process.
inline SelfRegistrationREST& SelfRegistrationStorage() { return SelfRegistrationREST::Instance(); }
// Stores `getter` in SelfRegistrationStorage (replacing the one before) and
// returns it.
apiserver::Storage* NewSelfRegistrationREST(const apiserver::OptionsGetter* getter);

// "instance-<name>".
inline std::string StripeSubscriptionName(const PulsarInstance& instance) { return instance.StripeSubscriptionName(); }

}  // namespace cv::apis::cloud
