#pragma once
// Discovery of the server's API groups, resources and version. Its caches
// are in discovery_cache.h.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/rest/client.h"
#include "platform/rest/config.h"
#include "platform/runtime/discovery.h"

namespace cv::rest {

// The discovery records are the runtime's. These read them from the
// server's documents leniently: members of another type read as absent, and
// list elements of another type are left out. The records discovery hands
// out have their lists present and a preferred version set.
Result<runtime::VersionInfo> VersionInfoFromJSON(const nlohmann::json& j);
Result<runtime::APIResourceList> APIResourceListFromJSON(const nlohmann::json& j);
Result<std::vector<runtime::APIGroup>> APIGroupListFromJSON(const nlohmann::json& j);

// Some group versions failed while others were discovered; the results that
// came are still returned next to this error's detail.
struct GroupDiscoveryFailed : ErrorDetail {
  std::vector<std::pair<std::string, cv::Error>> groups;  // group version, its error
};
bool IsGroupDiscoveryFailedError(const cv::Error& e);

struct GroupsAndResources {
  std::vector<runtime::APIGroup> groups;
  std::vector<runtime::APIResourceList> resources;
  // Set when some group versions failed; the rest is still filled.
  std::optional<cv::Error> partial_error;
};

// The resources of each group's preferred version; a resource already given
// by an earlier list is not repeated.
struct PreferredResources {
  std::vector<runtime::APIResourceList> resources;
  // Set when some group versions failed; the rest is still filled.
  std::optional<cv::Error> partial_error;
};

// The groups, and their resources when the same answers carried them (the
// aggregated form of /api and /apis).
struct GroupsMaybeResources {
  std::vector<runtime::APIGroup> groups;
  std::optional<std::vector<runtime::APIResourceList>> resources;
  // Group versions the server listed but could not describe (stale ones).
  std::vector<std::pair<std::string, cv::Error>> failed;
};

class DiscoveryInterface {
 public:
  virtual ~DiscoveryInterface() = default;
  // The legacy group (from /api, named "") first, then /apis.
  virtual Result<std::vector<runtime::APIGroup>> ServerGroups() = 0;
  // The groups with their resources where the server gives both at once;
  // by default the groups alone.
  virtual Result<GroupsMaybeResources> GroupsAndMaybeResources();
  virtual Result<runtime::APIResourceList> ServerResourcesForGroupVersion(const std::string& gv) = 0;
  // Fails only when the groups cannot be had; see partial_error.
  virtual Result<GroupsAndResources> ServerGroupsAndResources() = 0;
  // Fails only when the groups cannot be had; see partial_error.
  virtual Result<PreferredResources> ServerPreferredResources();
  virtual Result<runtime::VersionInfo> ServerVersion() = 0;
  // Whether answers come from the server (not a cache) since the last Invalidate.
  virtual bool Fresh() const { return true; }
  // Drops cached answers.
  virtual void Invalidate() {}
  // Total HTTP requests made (for tests and benchmarks).
  virtual size_t RequestCount() const { return 0; }
};
using DiscoveryPtr = std::shared_ptr<DiscoveryInterface>;

// Discovery straight from the server: /api and /apis asked for in the
// aggregated form, else each group version fetched (in parallel).
Result<DiscoveryPtr> NewDiscoveryClientForConfig(const Config& config);

}  // namespace cv::rest
