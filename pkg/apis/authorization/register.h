#pragma once
// Registration of the internal form of authorization.corvane.io with the
// API-server builder framework: the resource entries of the three kinds and
// of their status subresources, the IamAccount strategies, the two review
// storages and the storage entries A (IamAccount), C and D (the reviews) that
// the served version lists. Built once by Register() at start-up.

#include "pkg/apis/authorization/types.h"
#include "platform/apiserver/create_only.h"
#include "platform/apiserver/field.h"
#include "platform/apiserver/registry.h"
#include "platform/apiserver/strategy.h"
#include "platform/base/error.h"
#include "platform/runtime/register.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::authorization {

// The default strategy, namespace-scoped, with the one rule of the group: an
// IamAccount names a pool member. Updates are not validated.
class IamAccountStrategy : public apiserver::StorageStrategy {
 public:
  explicit IamAccountStrategy(const apiserver::DefaultStrategyRefs& d) : StorageStrategy(d) {}
  // Traces the name at verbosity 5; at most one error: spec.poolMemberRef,
  // else spec.poolMemberRef.name, required.
  apiserver::field::ErrorList Validate(const apiserver::Context& ctx, const meta::Object& obj) const override;
};

class IamAccountStatusStrategy : public apiserver::StatusStrategy {
 public:
  explicit IamAccountStatusStrategy(const apiserver::DefaultStrategyRefs& d) : StatusStrategy(d) {}
};

// The storage of a cluster-scoped review kind K. Create answers the posted
// object itself and stores nothing: it computes no review, so this storage
// cannot be served as it stands (a server must compute the review from the
// authenticated caller).
template <class K>
using ReviewREST = apiserver::CreateOnlyStorage<K, false>;

using SelfSubjectUserReviewREST = ReviewREST<SelfSubjectUserReview>;
using SubjectRoleReviewREST = ReviewREST<SubjectRoleReview>;

// Store `getter` in the one storage object of the kind and return it.
apiserver::Storage* NewSelfSubjectUserReviewREST(const apiserver::OptionsGetter* getter);
apiserver::Storage* NewSubjectRoleReviewREST(const apiserver::OptionsGetter* getter);

// Builds the entries; start-up only, before the served version registers.
void Register();

// Each kind's resource entry, status entry and storage entry (the reviews'
// with their storage constructors).
const apiserver::KindEntries& IamAccountEntries();
const apiserver::KindEntries& SelfSubjectUserReviewEntries();
const apiserver::KindEntries& SubjectRoleReviewEntries();

// The accessors of a kind's spec and status.
template <class K>
const apiserver::Accessors& AccessorsOf();

// The group entry: authorization.corvane.io/__internal with the six resource
// entries, each kind's resource before its status.
const apiserver::GroupEntry& AuthorizationGroupEntry();
const meta::GroupVersion& AuthorizationGroupVersion();

// The internal registration chain: the group entry's steps (none), then
// RegisterDefaults; the first failure stops it. Nothing runs it.
Result<void> AddToScheme(runtime::Scheme& scheme);
// Registers no defaulting function.
Result<void> RegisterDefaults(runtime::Scheme& scheme);

}  // namespace cv::apis::authorization
