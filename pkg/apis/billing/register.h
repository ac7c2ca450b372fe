#pragma once
// The billing group's registration with the API-server builder framework: per
// kind of the internal form its resource, status and storage entries (the
// storage with the kind's strategy, or its create-only storage), the group
// entry of the internal form, and the 18 resources that v1alpha1 serves.
// Built once by Register() at start-up.

#include <string_view>
#include <vector>

#include "pkg/apis/billing/strategy.h"
#include "pkg/apis/billing/types.h"
#include "platform/apiserver/create_only.h"
#include "platform/apiserver/registry.h"
#include "platform/base/error.h"
#include "platform/runtime/register.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::billing {

// Builds the entries; start-up only, before the served version registers.
void Register();

using KindRegistration = apiserver::KindEntries;
// The kind's entries, or nullptr for a name that is none of the ten kinds.
const KindRegistration* Lookup(std::string_view kind);

// The group entry: billing.corvane.io/__internal with the 20 resource and
// status entries, each kind's resource before its status.
const apiserver::GroupEntry& BillingGroupEntry();
const meta::GroupVersion& BillingGroupVersion();
// A copy of BillingGroupEntry's scheme-registration steps (none).
const std::vector<runtime::AddToSchemeFunc>& BillingSchemeSteps();

// The versioned API description of billing.corvane.io/v1alpha1: each kind's
// storage, then its status resource (with the kind's status strategy) for the
// eight kinds that have one; no scheme steps of its own.
const apiserver::VersionEntry& ServedVersionEntry();

// Runs BillingGroupEntry's steps in order, then RegisterDefaults; the first
// failure stops it.
Result<void> AddToScheme(runtime::Scheme& scheme);
// Registers no defaulting function.
Result<void> RegisterDefaults(runtime::Scheme& scheme);

// The accessors of a kind's spec and status.
template <class K>
const apiserver::Accessors& AccessorsOf();

// The create-only storages: one instance each; the posted object is handed
// back as it came (not servable as they stand).
using CustomerPortalRequestREST = apiserver::CreateOnlyStorage<CustomerPortalRequest, true>;
using SugerEntitlementReviewREST = apiserver::CreateOnlyStorage<SugerEntitlementReview, false>;
apiserver::Storage* NewCustomerPortalRequestREST(const apiserver::OptionsGetter* getter);
apiserver::Storage* NewSugerEntitlementReviewREST(const apiserver::OptionsGetter* getter);

}  // namespace cv::apis::billing
