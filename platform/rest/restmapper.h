#pragma once
// REST mapping between resources and kinds from discovery: the deferred mapper
// (asks discovery only when first needed, once more on a miss while its data
// is from a cache), short-name expansion and categories.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/meta/types.h"
#include "platform/rest/discovery.h"

namespace cv::rest {

using meta::GroupResource;
using meta::GroupVersionKind;
using meta::GroupVersionResource;

struct GroupKind {
  std::string Group, Kind;
  std::string String() const { return Group.empty() ? Kind : Kind + "." + Group; }
  friend bool operator==(const GroupKind&, const GroupKind&) = default;
};
inline GroupKind GroupKindOf(const GroupVersionKind& gvk) { return {gvk.Group, gvk.Kind}; }
inline GroupResource GroupResourceOf(const GroupVersionResource& r) { return {r.Group, r.Resource}; }

// "res", "res.group", "res.version.group": the full form (when the middle part
// could be a version) and the group-resource form.
std::pair<std::optional<GroupVersionResource>, GroupResource> ParseResourceArg(
    const std::string& arg);
// "Kind", "Kind.group", "Kind.version.group".
std::pair<std::optional<GroupVersionKind>, GroupKind> ParseKindArg(const std::string& arg);

struct RESTMapping {
  GroupVersionResource resource;
  GroupVersionKind gvk;
  bool namespaced = false;
};

// The error of an unknown resource: "the server doesn't have a resource type %q".
struct NoResourceMatch : ErrorDetail {
  GroupVersionResource partial;
};
struct NoKindMatch : ErrorDetail {
  GroupKind group_kind;
  std::vector<std::string> versions;
};
bool IsNoMatchError(const cv::Error& e);

class RESTMapper {
 public:
  virtual ~RESTMapper() = default;
  virtual Result<std::vector<GroupVersionResource>> ResourcesFor(const GroupVersionResource& partial) = 0;
  virtual Result<std::vector<GroupVersionKind>> KindsFor(const GroupVersionResource& partial) = 0;
  virtual Result<GroupVersionResource> ResourceFor(const GroupVersionResource& partial);
  virtual Result<GroupVersionKind> KindFor(const GroupVersionResource& partial);
  // Versions empty = the preferred one.
  virtual Result<RESTMapping> RESTMappingFor(const GroupKind& gk, const std::vector<std::string>& versions) = 0;
  virtual Result<std::vector<RESTMapping>> RESTMappings(const GroupKind& gk,
                                                        const std::vector<std::string>& versions) = 0;
  // RESTMappingFor of a manifest's kind: where no kind matches, the list
  // kinds kubectl's mapper guesses, "List" in every group version discovered
  // (cluster-scoped) and "<Kind>List" beside each kind (of its scope), their
  // resources named by guess. Found so, a list asks discovery nothing more.
  virtual Result<RESTMapping> ManifestMappingFor(const GroupKind& gk, const std::vector<std::string>& versions) = 0;
  // Plural or short name -> singular.
  virtual Result<std::string> ResourceSingularizer(const std::string& resource) = 0;
  // Drops what was learnt (the next lookup asks discovery again).
  virtual void Reset() {}
};
using RESTMapperPtr = std::shared_ptr<RESTMapper>;

// A mapper over discovery, built on first use.
RESTMapperPtr NewDeferredDiscoveryRESTMapper(DiscoveryPtr discovery);
// Expands short names (and "all"-style categories are left to CategoryExpander).
RESTMapperPtr NewShortcutExpander(RESTMapperPtr delegate, DiscoveryPtr discovery);

// Categories from discovery: "all" -> the resources that list it.
class CategoryExpander {
 public:
  explicit CategoryExpander(DiscoveryPtr discovery) : discovery_(std::move(discovery)) {}
  // The group resources of `category`; false when no resource lists it.
  Result<std::pair<std::vector<GroupResource>, bool>> Expand(const std::string& category);

 private:
  DiscoveryPtr discovery_;
};

}  // namespace cv::rest
