/*
 * Builds one process-wide registry by expanding kinds.def several times under different CV_KIND
 * definitions. Get() creates it on first use and the entry accessors read from it, so their
 * references stay valid until static destruction. CV_KIND is redefined here without an #undef,
 * which relies on kinds.def to drop the macro at its end.
 */
#include "pkg/apis/cloud/register.h"

#include <fmt/format.h>

#include <map>

namespace cv::apis::cloud {

namespace {
template <class K>
constexpr std::string_view kKindName = {};
#define CV_KIND(Kind, ...) \
  template <>              \
  constexpr std::string_view kKindName<Kind> = #Kind;
#include "pkg/apis/cloud/kinds.def"
}  // namespace

template <class K>
const apiserver::Accessors& AccessorsOf() {
  // One object per K, built at the first call; SelfRegistration gets the names
  // cloud.SelfRegistrationSpec and cloud.SelfRegistrationStatus.
  static const apiserver::KindAccessors<K> a(fmt::format("cloud.{}Spec", kKindName<K>),
                                             fmt::format("cloud.{}Status", kKindName<K>));
  return a;
}

namespace {

struct Registry {
  apiserver::KindMap kinds;
  apiserver::GroupEntry group;
  std::vector<runtime::AddToSchemeFunc> scheme_steps;
};

// The initialiser must not reach Get() again, even through Lookup or an entry accessor:
// re-entering a static during its own initialisation is undefined, so the lambda works on its
// local r.
const Registry& Get() {
  static const Registry r = [] {
    Registry r;
    // SelfRegistration has no strategies: its storage is built by its constructor.
    using SelfRegistrationStrategy = void;
    using SelfRegistrationStatusStrategy = void;
#define CV_KIND(Kind, resource, namespaced, ...)                                       \
  apiserver::FillKindEntries<Kind, Kind##List, Kind##Strategy, Kind##StatusStrategy>( \
      r.kinds[#Kind], #Kind, #resource, {__VA_ARGS__}, AccessorsOf<Kind>(), &NewSelfRegistrationREST);
#include "pkg/apis/cloud/kinds.def"
    r.group.GroupVersion = {std::string(kGroupName), std::string(kVersion)};
// A second pass, so pointers are taken only once the entries exist. They point into r.kinds and
// must survive the return of r; a copied Registry would still point at the original's entries.
#define CV_KIND(Kind, ...)                                         \
  r.group.Resources.push_back(&r.kinds.find(#Kind)->second.Resource); \
  r.group.Resources.push_back(&r.kinds.find(#Kind)->second.Status);
#include "pkg/apis/cloud/kinds.def"
    r.scheme_steps = r.group.SchemeSteps;
    return r;
  }();
  return r;
}

}  // namespace

void Register() { (void)Get(); }

const KindRegistration* Lookup(std::string_view kind) { return apiserver::FindKind(Get().kinds, kind); }

// The find results need no end check because the same kinds.def filled the map. The explicit
// instantiation lets other source files link to AccessorsOf, whose body is here and not in the
// header.
#define CV_KIND(Kind, ...)                                                                              \
  const apiserver::ResourceEntry& Kind##ResourceEntry() { return Get().kinds.find(#Kind)->second.Resource; } \
  const apiserver::ResourceEntry& Kind##StatusEntry() { return Get().kinds.find(#Kind)->second.Status; }     \
  const apiserver::StorageEntry& Kind##StorageEntry() { return Get().kinds.find(#Kind)->second.Storage; }    \
  template const apiserver::Accessors& AccessorsOf<Kind>();
#include "pkg/apis/cloud/kinds.def"

const apiserver::GroupEntry& CloudGroupEntry() { return Get().group; }
const meta::GroupVersion& CloudGroupVersion() { return Get().group.GroupVersion; }
const std::vector<runtime::AddToSchemeFunc>& CloudSchemeSteps() { return Get().scheme_steps; }

// Does nothing and succeeds; AddToScheme needs a function to pass as its defaulting step.
Result<void> RegisterDefaults(runtime::Scheme&) { return {}; }

Result<void> AddToScheme(runtime::Scheme& scheme) {
  return apiserver::AddGroupToScheme(CloudGroupEntry(), scheme, &RegisterDefaults);
}

apiserver::Storage* NewSelfRegistrationREST(const apiserver::OptionsGetter* getter) {
  return SelfRegistrationREST::Construct(getter);
}

}  // namespace cv::apis::cloud
