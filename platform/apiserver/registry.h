#pragma once
// The builder framework's registration records: resource entries, storage
// entries and the group entry of a group version. Made at start-up, read-only
// afterwards.

#include <memory>
#include <string>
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

// A group version's resources and its own scheme-registration steps.
struct GroupEntry {
  meta::GroupVersion GroupVersion;
  std::vector<const ResourceEntry*> Resources;
  std::vector<runtime::AddToSchemeFunc> SchemeSteps;
};

}  // namespace cv::apiserver
