#pragma once
// The builder framework's registration records: resource entries, storage
// entries and the group entry of a group version. Made at start-up, read-only
// afterwards.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/apiserver/strategy.h"
#include "platform/base/error.h"
#include "platform/meta/options.h"
#include "platform/meta/types.h"
#include "platform/runtime/register.h"

namespace cv::apiserver {

using ObjectFactory = std::unique_ptr<meta::Object> (*)();

// A new empty T as an API object.
template <class T>
std::unique_ptr<meta::Object> New() {
  return std::make_unique<T>();
}

// One resource of a group: the kind's resource (empty path) or a
// subresource such as "status".
struct ResourceEntry {
  std::string Path;
  std::string Name;  // the plural, lower case
  std::string Kind;
  ObjectFactory NewObject = nullptr;
  ObjectFactory NewList = nullptr;
  bool RegistryStore = false;
  meta::List<std::string> ShortNames;
  meta::List<std::string> Categories;
  const Accessors* Access = nullptr;  // the kind's accessors
};

// The framework's source of storage options.
class OptionsGetter {
 public:
  virtual ~OptionsGetter() = default;
};

using ValidateObjectFunc = Result<void> (*)(const Context&, const meta::Object&);

// Storage built by a storage constructor instead of the registry store.
class Storage {
 public:
  virtual ~Storage() = default;
  virtual std::unique_ptr<meta::Object> New() const = 0;
  virtual bool NamespaceScoped() const = 0;
  virtual Result<std::unique_ptr<meta::Object>> Create(const Context& ctx, std::unique_ptr<meta::Object> obj,
                                                       ValidateObjectFunc validate,
                                                       const meta::CreateOptions& opts) = 0;
};

using StorageConstructor = Storage* (*)(const OptionsGetter* getter);

// A resource as a version serves it.
struct StorageEntry {
  const ResourceEntry* Resource = nullptr;
  ObjectFactory NewObject = nullptr;
  ObjectFactory NewList = nullptr;
  const void* TableConvertor = nullptr;  // none
  const StorageStrategy* Strategy = nullptr;
  StorageConstructor Constructor = nullptr;
  Storage* Built = nullptr;
};

// The entries of one kind: its resource, its status resource and its storage
// with the kind's strategies. Storage.Resource points into the record, which
// therefore stays where it was filled.
struct KindEntries {
  ResourceEntry Resource;
  ResourceEntry Status;
  StorageEntry Storage;
  std::unique_ptr<StorageStrategy> Strategy;        // null with a storage constructor
  std::unique_ptr<StorageStrategy> StatusStrategy;  // null with a storage constructor
};

// Fills the entries of kind K (list kind L): the strategies S and SS over the
// shared default strategy, or, when S is void, the storage constructor `ctor`.
template <class K, class L, class S, class SS>
void FillKindEntries(KindEntries& k, std::string_view kind, std::string_view resource,
                     std::vector<std::string> categories, const Accessors& access,
                     StorageConstructor ctor = nullptr) {
  k.Resource = {"", std::string(resource), std::string(kind), &New<K>, &New<L>, true,
                nullptr, meta::List<std::string>(std::move(categories)), &access};
  k.Status = {"status", std::string(resource), std::string(kind) + "Status", &New<K>, &New<L>, true,
              nullptr, nullptr, &access};
  k.Storage.Resource = &k.Resource;
  k.Storage.NewObject = &New<K>;
  k.Storage.NewList = &New<L>;
  if constexpr (std::is_void_v<S>) {
    k.Storage.Constructor = ctor;
  } else {
    k.Strategy = std::make_unique<S>(SharedDefaultStrategy());
    k.StatusStrategy = std::make_unique<SS>(SharedDefaultStrategy());
    k.Storage.Strategy = k.Strategy.get();
  }
}

// A group version's resources and its own scheme-registration steps.
struct GroupEntry {
  meta::GroupVersion GroupVersion;
  std::vector<const ResourceEntry*> Resources;
  std::vector<runtime::AddToSchemeFunc> SchemeSteps;
};

// A served version as the framework builds it: its group version, the
// storage entries it serves in order, and its own scheme-registration steps.
struct VersionEntry {
  meta::GroupVersion GroupVersion;
  std::vector<const StorageEntry*> Storage;
  std::vector<runtime::AddToSchemeFunc> SchemeSteps;
};

// A served version's API description: its group version, its resource
// builders in order (the internal form's storage entries, each followed by
// the kind's status builder where the version serves one) and its own
// scheme-registration steps. The status builders and their strategies are
// the description's own.
struct VersionBuilder {
  meta::GroupVersion GroupVersion;
  std::vector<const StorageEntry*> Resources;
  std::vector<runtime::AddToSchemeFunc> SchemeSteps;
  std::vector<std::unique_ptr<StorageStrategy>> StatusStrategies;
  std::vector<std::unique_ptr<StorageEntry>> StatusBuilders;

  // Appends the internal form's resource builder of a kind.
  void AddResource(const StorageEntry& storage) { Resources.push_back(&storage); }

  // Appends the status builder of `status`: new empty K and L of the version,
  // and a new SS over the shared default strategy. SS void: the version
  // serves the kind without its status resource, and nothing is appended.
  template <class K, class L, class SS>
  void AddStatus(const ResourceEntry& status) {
    if constexpr (!std::is_void_v<SS>) {
      StatusStrategies.push_back(std::make_unique<SS>(SharedDefaultStrategy()));
      AddStatus<K, L>(status, *StatusStrategies.back());
    }
  }

  // Appends the status builder of `status` with new empty K and L of the
  // version and the given strategy (the internal kind's own).
  template <class K, class L>
  void AddStatus(const ResourceEntry& status, const StorageStrategy& strategy) {
    auto builder = std::make_unique<StorageEntry>();
    builder->Resource = &status;
    builder->NewObject = &New<K>;
    builder->NewList = &New<L>;
    builder->Strategy = &strategy;
    Resources.push_back(builder.get());
    StatusBuilders.push_back(std::move(builder));
  }

  // The version's scheme builder, in this order, stopping at the first
  // error: a copy of its own steps, then `defaults`, `conversions`,
  // `known_types` and the standard metadata kinds under its group version.
  runtime::SchemeBuilder SchemeBuilder(runtime::AddToSchemeFunc defaults, runtime::AddToSchemeFunc conversions,
                                       runtime::AddToSchemeFunc known_types) const {
    return {
        [steps = SchemeSteps](runtime::Scheme& s) -> Result<void> {
          for (const auto& step : steps) CV_RETURN_IF_ERROR(step(s));
          return {};
        },
        std::move(defaults),
        std::move(conversions),
        std::move(known_types),
        [gv = GroupVersion](runtime::Scheme& s) { return runtime::AddToGroupVersion(s, gv); },
    };
  }
};

// A served version: its API description, the same as the framework's
// versioned entry, and its scheme builder.
struct ServedVersion {
  VersionBuilder Builder;
  VersionEntry Entry;
  runtime::SchemeBuilder SchemeBuilder;
};

// The description of `gv` with the resource builders `add_resources`
// appends, and its scheme builder (VersionBuilder::SchemeBuilder).
inline ServedVersion MakeServedVersion(const meta::GroupVersion& gv, void (*add_resources)(VersionBuilder&),
                                       runtime::AddToSchemeFunc defaults, runtime::AddToSchemeFunc conversions,
                                       runtime::AddToSchemeFunc known_types) {
  ServedVersion v;
  v.Builder.GroupVersion = gv;
  add_resources(v.Builder);
  v.Entry = {gv, v.Builder.Resources, v.Builder.SchemeSteps};
  v.SchemeBuilder = v.Builder.SchemeBuilder(std::move(defaults), std::move(conversions), std::move(known_types));
  return v;
}

// A group's kinds with their entries, by kind name.
using KindMap = std::map<std::string, KindEntries, std::less<>>;

// The entries of `kind`, or nullptr for a kind of no entries.
inline const KindEntries* FindKind(const KindMap& kinds, std::string_view kind) {
  auto it = kinds.find(kind);
  return it == kinds.end() ? nullptr : &it->second;
}

// Runs the group's own scheme steps in order (as they stand at the call),
// then `defaults`; the first failure stops it.
inline Result<void> AddGroupToScheme(const GroupEntry& group, runtime::Scheme& scheme,
                                     Result<void> (*defaults)(runtime::Scheme&)) {
  for (const auto& step : group.SchemeSteps) CV_RETURN_IF_ERROR(step(scheme));
  return defaults(scheme);
}

}  // namespace cv::apiserver
