/*
 * Builds the group's registry entries once and hands out references to them. Get() fills the
 * entries of three kinds and the group entry that lists their resources; the public functions
 * below are views of that one static object, so whichever is called first builds it. IamAccount is
 * registered with strategies, among them the validation below, while the two reviews bring their
 * own storage constructors. AddToScheme goes through the group's scheme steps and ends with the
 * defaults.
 */
#include "pkg/apis/authorization/register.h"

#include <fmt/format.h>

#include "platform/base/log.h"

namespace cv::apis::authorization {

namespace {

// A kind without a specialization still compiles, but gets an empty name, and AccessorsOf would
// then build "authorization.Spec" for it.
template <class K>
constexpr std::string_view kKindName = {};
template <>
constexpr std::string_view kKindName<IamAccount> = "IamAccount";
template <>
constexpr std::string_view kKindName<SelfSubjectUserReview> = "SelfSubjectUserReview";
template <>
constexpr std::string_view kKindName<SubjectRoleReview> = "SubjectRoleReview";

struct Registry {
  apiserver::KindEntries account;
  apiserver::KindEntries user_review;
  apiserver::KindEntries role_review;
  apiserver::GroupEntry group;
};

const Registry& Get() {
  // A function-local static: the language runs this once, even when several threads make the first
  // call together.
  static const Registry r = [] {
    Registry r;
    apiserver::FillKindEntries<IamAccount, IamAccountList, IamAccountStrategy, IamAccountStatusStrategy>(
        r.account, "IamAccount", "iamaccounts", {"internal"}, AccessorsOf<IamAccount>());
    // The two void arguments stand where IamAccount passes its strategies; the constructor
    // function at the end is given instead.
    apiserver::FillKindEntries<SelfSubjectUserReview, SelfSubjectUserReviewList, void, void>(
        r.user_review, "SelfSubjectUserReview", "selfsubjectuserreviews", {}, AccessorsOf<SelfSubjectUserReview>(),
        &NewSelfSubjectUserReviewREST);
    apiserver::FillKindEntries<SubjectRoleReview, SubjectRoleReviewList, void, void>(
        r.role_review, "SubjectRoleReview", "subjectrolereviews", {}, AccessorsOf<SubjectRoleReview>(),
        &NewSubjectRoleReviewREST);
    // The reviews' resources have no categories at all (not an empty list).
    r.user_review.Resource.Categories = nullptr;
    r.role_review.Resource.Categories = nullptr;
    r.group.GroupVersion = {std::string(kGroupName), std::string(kVersion)};
    r.group.Resources = {&r.account.Resource,     &r.account.Status,     &r.user_review.Resource,
                         &r.user_review.Status, &r.role_review.Resource, &r.role_review.Status};
    return r;
  }();
  return r;
}

}  // namespace

// Keeps one static object for each K, so the names are formatted once. For IamAccount they are
// authorization.IamAccountSpec and authorization.IamAccountStatus.
template <class K>
const apiserver::Accessors& AccessorsOf() {
  static const apiserver::KindAccessors<K> a(fmt::format("authorization.{}Spec", kKindName<K>),
                                             fmt::format("authorization.{}Status", kKindName<K>));
  return a;
}
// The template's body is in this source file, so other files can link only to the kinds
// instantiated here; a new kind needs its own line.
template const apiserver::Accessors& AccessorsOf<IamAccount>();
template const apiserver::Accessors& AccessorsOf<SelfSubjectUserReview>();
template const apiserver::Accessors& AccessorsOf<SubjectRoleReview>();

// The cast is unchecked: obj must be an IamAccount. Validation stops at the first gap, so it
// returns at most one error.
apiserver::field::ErrorList IamAccountStrategy::Validate(const apiserver::Context&, const meta::Object& obj) const {
  const auto& account = static_cast<const IamAccount&>(obj);
  // The level is asked first so that the message is not formatted when it would not be logged.
  if (log::Enabled(5)) log::V(5, fmt::format("Validating fields for IamAccount {}", account.ObjectMeta.Name));
  const apiserver::field::Path ref = apiserver::field::Path("spec").Child("poolMemberRef");
  if (!account.Spec.PoolMemberRef) return {apiserver::field::Required(ref, "")};
  // A reference without a name is reported at spec.poolMemberRef.name, a missing one at
  // spec.poolMemberRef. An empty Namespace passes.
  if (account.Spec.PoolMemberRef->Name.empty()) return {apiserver::field::Required(ref.Child("name"), "")};
  return {};
}

apiserver::Storage* NewSelfSubjectUserReviewREST(const apiserver::OptionsGetter* getter) {
  return SelfSubjectUserReviewREST::Construct(getter);
}
apiserver::Storage* NewSubjectRoleReviewREST(const apiserver::OptionsGetter* getter) {
  return SubjectRoleReviewREST::Construct(getter);
}

// Forces the registry to be built now rather than on first use; further calls change nothing.
void Register() { (void)Get(); }

const apiserver::KindEntries& IamAccountEntries() { return Get().account; }
const apiserver::KindEntries& SelfSubjectUserReviewEntries() { return Get().user_review; }
const apiserver::KindEntries& SubjectRoleReviewEntries() { return Get().role_review; }

const apiserver::GroupEntry& AuthorizationGroupEntry() { return Get().group; }
const meta::GroupVersion& AuthorizationGroupVersion() { return Get().group.GroupVersion; }

// There are no defaults to add, so this succeeds and leaves the scheme as it is.
Result<void> RegisterDefaults(runtime::Scheme&) { return {}; }

Result<void> AddToScheme(runtime::Scheme& scheme) {
  // The first failing step ends the function with its error; nothing here undoes the steps before
  // it.
  for (const auto& step : AuthorizationGroupEntry().SchemeSteps) CV_RETURN_IF_ERROR(step(scheme));
  return RegisterDefaults(scheme);
}

}  // namespace cv::apis::authorization
