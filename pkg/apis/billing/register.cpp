/*
 * Builds the billing group's registration tables once and hands out references into them. The kind
 * list in kinds.def is included several times, with CV_KIND defined differently before each
 * include, to make the name constants, the registry entries and the accessor instantiations. The
 * first call of Get() runs the whole build; Register() only forces that to happen at start-up, and
 * the lookup and entry functions read the same static registry. AddToScheme passes the group entry
 * on to the framework.
 */
#include "pkg/apis/billing/register.h"

#include <fmt/format.h>

#include <map>
#include <string>

namespace cv::apis::billing {

namespace {
// Empty unless specialised; the include below gives each listed kind its name as text.
template <class K>
constexpr std::string_view kKindName = {};
#define CV_KIND(Kind, ...) \
  template <>              \
  constexpr std::string_view kKindName<Kind> = #Kind;
#include "pkg/apis/billing/kinds.def"

// The storage constructor of a kind without strategies.
template <class K>
constexpr apiserver::StorageConstructor kStorageConstructor = nullptr;
// These specialisations must stand before Get() uses the template for the two kinds, since
// specialising after first use is ill-formed.
template <>
constexpr apiserver::StorageConstructor kStorageConstructor<CustomerPortalRequest> = &NewCustomerPortalRequestREST;
template <>
constexpr apiserver::StorageConstructor kStorageConstructor<SugerEntitlementReview> = &NewSugerEntitlementReviewREST;
}  // namespace

// One static object per kind, made on first use. For Product the type names are
// "billing.ProductSpec" and "billing.ProductStatus", which show up in type mismatch messages.
template <class K>
const apiserver::Accessors& AccessorsOf() {
  static const apiserver::KindAccessors<K> a(fmt::format("billing.{}Spec", kKindName<K>),
                                             fmt::format("billing.{}Status", kKindName<K>));
  return a;
}

namespace {

// The group and served entries hold pointers into kinds and status_storage, so those two own the
// data and must live as long as the entries. std::map keeps its nodes in place, so adding a later
// kind does not move an earlier status entry.
struct Registry {
  apiserver::KindMap kinds;
  // The served version's status resources, with the kinds' status strategies.
  std::map<std::string, apiserver::StorageEntry, std::less<>> status_storage;
  apiserver::GroupEntry group;
  std::vector<runtime::AddToSchemeFunc> scheme_steps;
  apiserver::VersionEntry served;
};

// A function-local static: the build runs once even with concurrent first callers, and later calls
// only return the reference.
const Registry& Get() {
  static const Registry r = [] {
    Registry r;
    // The create-only kinds have no strategies: their storage is built by its constructor.
    using CustomerPortalRequestStrategy = void;
    using CustomerPortalRequestStatusStrategy = void;
    using SugerEntitlementReviewStrategy = void;
    using SugerEntitlementReviewStatusStrategy = void;
// Pushes the resource before its status, so kind i of kinds.def sits at 2i and 2i+1 in the group.
// The served list gets the storage, then a status entry only where served_status is true: ten
// storages and eight statuses make 18. Setting Categories to nullptr leaves the list unset rather
// than empty.
#define CV_KIND(Kind, resource, namespaced, served_status)                                               \
  {                                                                                                      \
    KindRegistration& k = r.kinds[#Kind];                                                                \
    apiserver::FillKindEntries<Kind, Kind##List, Kind##Strategy, Kind##StatusStrategy>(                  \
        k, #Kind, #resource, {}, AccessorsOf<Kind>(), kStorageConstructor<Kind>);                        \
    k.Resource.Categories = nullptr;                                                                     \
    r.group.Resources.push_back(&k.Resource);                                                            \
    r.group.Resources.push_back(&k.Status);                                                              \
    r.served.Storage.push_back(&k.Storage);                                                              \
    if (served_status) {                                                                                 \
      apiserver::StorageEntry& s = r.status_storage[#Kind];                                              \
      s = {&k.Status, &apiserver::New<Kind>, &apiserver::New<Kind##List>, nullptr, k.StatusStrategy.get()}; \
      r.served.Storage.push_back(&s);                                                                    \
    }                                                                                                    \
  }
#include "pkg/apis/billing/kinds.def"
    r.group.GroupVersion = {std::string(kGroupName), std::string(kVersion)};
    // Copied after the loop over the kinds, so it reflects the finished group.
    r.scheme_steps = r.group.SchemeSteps;
    // The served entry has its own group version but points at the same resource entries as the
    // internal group.
    r.served.GroupVersion = {std::string(kGroupName), "v1alpha1"};
    return r;
  }();
  return r;
}

}  // namespace

void Register() { (void)Get(); }

const KindRegistration* Lookup(std::string_view kind) { return apiserver::FindKind(Get().kinds, kind); }

// The template's body is visible only here, so other sources can link against AccessorsOf only for
// the kinds instantiated by this include.
#define CV_KIND(Kind, ...) template const apiserver::Accessors& AccessorsOf<Kind>();
#include "pkg/apis/billing/kinds.def"

const apiserver::GroupEntry& BillingGroupEntry() { return Get().group; }
const meta::GroupVersion& BillingGroupVersion() { return Get().group.GroupVersion; }
const std::vector<runtime::AddToSchemeFunc>& BillingSchemeSteps() { return Get().scheme_steps; }
const apiserver::VersionEntry& ServedVersionEntry() { return Get().served; }

// Succeeds without touching the scheme; it exists to be passed as the defaulting step below.
Result<void> RegisterDefaults(runtime::Scheme&) { return {}; }

Result<void> AddToScheme(runtime::Scheme& scheme) {
  return apiserver::AddGroupToScheme(BillingGroupEntry(), scheme, &RegisterDefaults);
}

// Construct returns the one instance of this storage type; a second call yields the same pointer
// and replaces its options getter.
apiserver::Storage* NewCustomerPortalRequestREST(const apiserver::OptionsGetter* getter) {
  return CustomerPortalRequestREST::Construct(getter);
}

apiserver::Storage* NewSugerEntitlementReviewREST(const apiserver::OptionsGetter* getter) {
  return SugerEntitlementReviewREST::Construct(getter);
}

}  // namespace cv::apis::billing
