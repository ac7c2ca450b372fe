#include "platform/rest/discovery.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/base/text.h"
#include "platform/json/reader.h"
#include "platform/meta/status.h"
#include "platform/record/json.h"

namespace cv::rest {

using nlohmann::json;

using runtime::APIGroup;
using runtime::APIGroupList;
using runtime::APIResource;
using runtime::APIResourceList;
using runtime::GroupVersionForDiscovery;
using runtime::VersionInfo;

// ---- records ----

namespace {

std::string Str(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// The array at `key`, or an empty one when absent or of another type.
const json& Array(const json& j, const char* key) {
  static const json empty = json::array();
  auto it = j.find(key);
  return it != j.end() && it->is_array() ? *it : empty;
}

std::vector<std::string> Strs(const json& j, const char* key) {
  std::vector<std::string> out;
  for (const auto& e : Array(j, key)) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

// The record of a discovery document; `what` names it when it is not an object.
template <class T>
Result<T> Decode(const json& j, std::string_view what) {
  if (!j.is_object()) return Fail(fmt::format("{} is not an object", what));
  T out;
  CV_RETURN_IF_ERROR(record::FromDom<meta::Form>(j, out, {.lenient = true}));
  return out;
}

// A record as discovery keeps it: its lists present, the preferred version
// set, and what the disk cache does not hold left out.
void Keep(APIResource& r) {
  if (!r.Verbs.has_value()) r.Verbs = meta::List<std::string>::Empty();
  r.StorageVersionHash.clear();
}

void Keep(APIResourceList& l) {
  l.TypeMeta = {.Kind = "APIResourceList", .APIVersion = "v1"};
  if (!l.APIResources.has_value()) l.APIResources = meta::List<APIResource>::Empty();
  for (auto& r : l.APIResources) Keep(r);
}

void Keep(APIGroup& g) {
  g.TypeMeta = {};
  if (!g.Versions.has_value()) g.Versions = meta::List<GroupVersionForDiscovery>::Empty();
  g.PreferredVersion.ensure();
  g.ServerAddressByClientCIDRs = nullptr;
}

APIResourceList ResourceList(std::string gv) {
  APIResourceList l;
  l.GroupVersion = std::move(gv);
  Keep(l);
  return l;
}

// The compact JSON of a record with its keys in byte order; nullopt when it
// cannot be written.
template <class T>
std::optional<std::string> CacheText(const T& v) {
  json dom;
  if (!record::ToDom<meta::Form>(v, dom)) return std::nullopt;
  return dom.dump();
}

std::optional<std::string> GroupsCacheText(const std::vector<APIGroup>& groups) {
  APIGroupList l;
  l.TypeMeta = {.Kind = "APIGroupList", .APIVersion = "v1"};
  l.Groups = groups;
  return CacheText(l);
}

// Whether a group lists a version that is not an object.
bool HasOddVersions(const json& j) {
  for (const json& g : Array(j, "groups")) {
    for (const json& v : Array(g, "versions")) {
      if (!v.is_object()) return true;
    }
  }
  return false;
}

}  // namespace

Result<VersionInfo> VersionInfoFromJSON(const json& j) { return Decode<VersionInfo>(j, "version answer"); }

Result<APIResourceList> APIResourceListFromJSON(const json& j) {
  CV_ASSIGN_OR_RETURN(auto out, Decode<APIResourceList>(j, "resource list"));
  Keep(out);
  return out;
}

Result<std::vector<APIGroup>> APIGroupListFromJSON(const json& j) {
  Result<APIGroupList> list;
  if (HasOddVersions(j)) {
    // A version of another type is an empty one, not left out.
    json fixed = j;
    for (json& g : fixed["groups"]) {
      if (auto v = g.find("versions"); v != g.end() && v->is_array()) {
        for (json& e : *v) {
          if (!e.is_object()) e = json::object();
        }
      }
    }
    list = Decode<APIGroupList>(fixed, "group list");
  } else {
    list = Decode<APIGroupList>(j, "group list");
  }
  if (!list) return Fail(list.error());
  std::vector<APIGroup> out = std::move(list->Groups.vec());
  for (auto& g : out) Keep(g);
  return out;
}

bool IsGroupDiscoveryFailedError(const cv::Error& e) { return e.As<GroupDiscoveryFailed>() != nullptr; }

Result<GroupsMaybeResources> DiscoveryInterface::GroupsAndMaybeResources() {
  GroupsMaybeResources out;
  CV_ASSIGN_OR_RETURN(out.groups, ServerGroups());
  return out;
}

namespace {

// The error of the group versions that failed; nullopt when none did.
std::optional<cv::Error> PartialError(std::vector<std::pair<std::string, cv::Error>> groups) {
  if (groups.empty()) return std::nullopt;
  auto failed = std::make_shared<GroupDiscoveryFailed>();
  failed->groups = std::move(groups);
  auto sorted = failed->groups;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> parts;
  for (const auto& [gv, e] : sorted) parts.push_back(fmt::format("{}: {}", gv, e.message()));
  return cv::Error(fmt::format("unable to retrieve the complete list of server APIs: {}", fmt::join(parts, ", ")),
                   std::shared_ptr<const ErrorDetail>(failed));
}

// ---- aggregated discovery ----

// What /api and /apis are asked for: the aggregated form, else the legacy one.
constexpr const char* kAggregatedAccept =
    "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList,"
    "application/json;g=apidiscovery.k8s.io;v=v2beta1;as=APIGroupDiscoveryList,application/json";

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether an answer's Content-Type is the aggregated form (v2 or v2beta1).
bool IsAggregated(std::string_view content_type) {
  std::string_view media;
  std::map<std::string, std::string> params;
  for (size_t start = 0; start <= content_type.size();) {
    size_t semi = std::min(content_type.find(';', start), content_type.size());
    std::string_view part = TrimBlanks(content_type.substr(start, semi - start));
    if (start == 0) {
      media = part;
    } else if (size_t eq = part.find('='); eq != part.npos) {
      params[AsciiLower(TrimBlanks(part.substr(0, eq)))] = TrimBlanks(part.substr(eq + 1));
    }
    start = semi + 1;
  }
  return AsciiLower(media) == "application/json" && params["g"] == "apidiscovery.k8s.io" &&
         params["as"] == "APIGroupDiscoveryList" && (params["v"] == "v2" || params["v"] == "v2beta1");
}

// Appends the groups of an APIGroupDiscoveryList and each version's resources
// in the legacy form: subresources become "<resource>/<sub>" entries, the kind's
// group and version come from responseKind, and the first version that is not
// stale is the preferred one.
Result<void> AppendAggregated(const json& j, GroupsMaybeResources& out) {
  if (!j.is_object()) return Fail("aggregated discovery document is not an object");
  if (!out.resources) out.resources.emplace();
  for (const json& item : Array(j, "items")) {
    if (!item.is_object()) continue;
    APIGroup g;
    Keep(g);
    if (auto m = item.find("metadata"); m != item.end() && m->is_object()) g.Name = Str(*m, "name");
    for (const json& v : Array(item, "versions")) {
      if (!v.is_object() || Str(v, "version").empty()) continue;
      std::string version = Str(v, "version");
      GroupVersionForDiscovery gvd{g.Name.empty() ? version : g.Name + "/" + version, version};
      if (Str(v, "freshness") == "Stale") {
        out.failed.emplace_back(gvd.GroupVersion,
                                cv::Error(fmt::format("stale GroupVersion discovery: {}", gvd.GroupVersion)));
        continue;
      }
      if (g.Versions.empty()) g.PreferredVersion = gvd;
      g.Versions.push_back(gvd);
      APIResourceList list = ResourceList(gvd.GroupVersion);
      for (const json& r : Array(v, "resources")) {
        if (!r.is_object()) continue;
        APIResource a;
        a.Name = Str(r, "resource");
        a.SingularName = Str(r, "singularResource");
        a.Namespaced = Str(r, "scope") == "Namespaced";
        a.Verbs = Strs(r, "verbs");
        a.ShortNames = Strs(r, "shortNames");
        a.Categories = Strs(r, "categories");
        // Without a responseKind the resource is left out; its subresources still count.
        if (auto k = r.find("responseKind"); k != r.end() && k->is_object()) {
          a.Group = Str(*k, "group");
          a.Version = Str(*k, "version");
          a.Kind = Str(*k, "kind");
          list.APIResources.push_back(a);
        }
        for (const json& sub : Array(r, "subresources")) {
          auto k = sub.is_object() ? sub.find("responseKind") : sub.end();
          if (k == sub.end() || !k->is_object()) continue;
          APIResource s;
          s.Name = a.Name + "/" + Str(sub, "subresource");
          s.SingularName = a.SingularName;
          s.Namespaced = a.Namespaced;
          s.Group = Str(*k, "group");
          s.Version = Str(*k, "version");
          s.Kind = Str(*k, "kind");
          s.Verbs = Strs(sub, "verbs");
          list.APIResources.push_back(std::move(s));
        }
      }
      out.resources->push_back(std::move(list));
    }
    if (!g.Versions.empty()) out.groups.push_back(std::move(g));
  }
  return {};
}

}  // namespace

// ---- preferred resources (shared by every discovery client) ----

Result<PreferredResources> DiscoveryInterface::ServerPreferredResources() {
  CV_ASSIGN_OR_RETURN(GroupsAndResources all, ServerGroupsAndResources());
  std::map<std::string, const APIResourceList*> by_gv;
  for (const auto& l : all.resources) by_gv[l.GroupVersion] = &l;

  std::vector<APIResourceList> out;
  std::map<std::string, size_t> out_index;                 // group version -> index in out
  std::map<std::pair<std::string, std::string>, std::pair<size_t, size_t>> chosen;  // (group, resource) -> (list, pos)
  for (const auto& g : all.groups) {
    const std::string preferred = g.PreferredVersion ? g.PreferredVersion->Version : "";
    for (const auto& v : g.Versions) {
      auto it = by_gv.find(v.GroupVersion);
      if (it == by_gv.end()) continue;
      size_t li = out.size();
      out.push_back(ResourceList(v.GroupVersion));
      out_index[v.GroupVersion] = li;
      for (const auto& r : it->second->APIResources) {
        if (r.Name.find('/') != std::string::npos) continue;
        auto key = std::pair{g.Name, r.Name};
        auto c = chosen.find(key);
        if (c != chosen.end()) {
          if (v.Version != preferred) continue;
          // The preferred version takes the place of the earlier one.
          auto& old_list = out[c->second.first].APIResources;
          old_list[c->second.second].Name.clear();
        }
        chosen[key] = {li, out[li].APIResources.size()};
        out[li].APIResources.push_back(r);
      }
    }
  }
  for (auto& l : out) {
    std::erase_if(l.APIResources.vec(), [](const APIResource& r) { return r.Name.empty(); });
  }
  // Only the failures of versions that the groups list count: a version the
  // server marks stale is not one of its group's.
  std::vector<std::pair<std::string, cv::Error>> failed;
  if (const auto* partial = all.partial_error ? all.partial_error->As<GroupDiscoveryFailed>() : nullptr) {
    std::set<std::string> listed;
    for (const auto& g : all.groups) {
      for (const auto& v : g.Versions) listed.insert(v.GroupVersion);
    }
    for (const auto& f : partial->groups) {
      if (listed.contains(f.first)) failed.push_back(f);
    }
  }
  return PreferredResources{std::move(out), PartialError(std::move(failed))};
}

namespace {

// Limit on one discovery document.
constexpr size_t kMaxDocumentBytes = size_t{64} << 20;

// Counts the requests a discovery client sends.
class CountingRoundTripper final : public http::RoundTripper {
 public:
  CountingRoundTripper(http::RoundTripperPtr rt, std::shared_ptr<std::atomic<size_t>> n)
      : rt_(std::move(rt)), n_(std::move(n)) {}
  Result<http::Response> RoundTrip(http::Request req) override {
    ++*n_;
    return rt_->RoundTrip(std::move(req));
  }
  http::RoundTripperPtr Wrapped() const override { return rt_; }

 private:
  http::RoundTripperPtr rt_;
  std::shared_ptr<std::atomic<size_t>> n_;
};

class DiscoveryClient final : public DiscoveryInterface {
 public:
  static Result<DiscoveryPtr> Make(Config config) {
    auto counter = std::make_shared<std::atomic<size_t>>(0);
    auto prev = config.wrap_transport;
    config.wrap_transport = [prev, counter](http::RoundTripperPtr rt) {
      if (prev) rt = prev(std::move(rt));
      return http::RoundTripperPtr(std::make_shared<CountingRoundTripper>(std::move(rt), counter));
    };
    config.api_path.clear();
    config.group_version.reset();
    CV_ASSIGN_OR_RETURN(auto client, RESTClient::UnversionedFor(config));
    auto d = std::make_shared<DiscoveryClient>();
    d->client_ = client;
    d->count_ = counter;
    return DiscoveryPtr(d);
  }

  Result<std::vector<APIGroup>> ServerGroups() override {
    CV_ASSIGN_OR_RETURN(auto found, GroupsAndMaybeResources());
    return std::move(found.groups);
  }

  // /api then /apis, each in the aggregated form where the server offers it.
  // The resources are kept only when both answers carried them.
  Result<GroupsMaybeResources> GroupsAndMaybeResources() override {
    GroupsMaybeResources out;
    bool both_aggregated = true;
    for (const char* path : {"/api", "/apis"}) {
      Answer answer =
          client_->Get().AbsPath({path}).SetHeader("Accept", kAggregatedAccept).MaxBody(kMaxDocumentBytes).Do();
      auto dom = answer.Into();
      if (!dom) {
        if (!meta::IsNotFound(dom.error()) && !meta::IsForbidden(dom.error())) return Fail(dom.error());
        both_aggregated = false;
        continue;
      }
      if (IsAggregated(answer.ContentType())) {
        CV_RETURN_IF_ERROR(AppendAggregated(*dom, out));
        continue;
      }
      both_aggregated = false;
      if (std::string_view(path) == "/api") {
        std::vector<std::string> versions = dom->is_object() ? Strs(*dom, "versions") : std::vector<std::string>{};
        if (!versions.empty()) {
          APIGroup legacy;
          for (const auto& v : versions) legacy.Versions.push_back({v, v});
          legacy.PreferredVersion = legacy.Versions.front();
          out.groups.push_back(std::move(legacy));
        }
      } else {
        CV_ASSIGN_OR_RETURN(auto groups, APIGroupListFromJSON(*dom));
        for (auto& g : groups) out.groups.push_back(std::move(g));
      }
    }
    if (!both_aggregated) {
      out.resources.reset();
      out.failed.clear();
    }
    return out;
  }

  Result<APIResourceList> ServerResourcesForGroupVersion(const std::string& gv) override {
    auto path = gv == "v1" ? std::vector<std::string>{"/api", "v1"} : std::vector<std::string>{"/apis", gv};
    auto dom = client_->Get().AbsPath(path).MaxBody(kMaxDocumentBytes).Do().Into();
    if (!dom) {
      // An empty legacy group is answered with 404 by some servers.
      if (gv == "v1" && meta::IsNotFound(dom.error())) return ResourceList(gv);
      return Fail(dom.error());
    }
    CV_ASSIGN_OR_RETURN(auto list, APIResourceListFromJSON(*dom));
    if (list.GroupVersion.empty()) list.GroupVersion = gv;
    return list;
  }

  Result<GroupsAndResources> ServerGroupsAndResources() override {
    CV_ASSIGN_OR_RETURN(auto found, GroupsAndMaybeResources());
    GroupsAndResources out;
    out.groups = std::move(found.groups);
    if (found.resources) {
      out.resources = std::move(*found.resources);
      out.partial_error = PartialError(std::move(found.failed));
      return out;
    }
    std::vector<std::string> gvs;
    for (const auto& g : out.groups) {
      for (const auto& v : g.Versions) gvs.push_back(v.GroupVersion);
    }
    // Every group version at once.
    std::vector<std::future<Result<APIResourceList>>> futures;
    futures.reserve(gvs.size());
    for (const auto& gv : gvs) {
      futures.push_back(std::async(std::launch::async, [this, gv] { return ServerResourcesForGroupVersion(gv); }));
    }
    std::vector<std::pair<std::string, cv::Error>> failed;
    for (size_t i = 0; i < gvs.size(); ++i) {
      auto r = futures[i].get();
      if (r) out.resources.push_back(std::move(*r));
      else failed.emplace_back(gvs[i], r.error());
    }
    out.partial_error = PartialError(std::move(failed));
    return out;
  }

  Result<VersionInfo> ServerVersion() override {
    CV_ASSIGN_OR_RETURN(json dom, client_->Get().AbsPath({"/version"}).Do().Into());
    auto v = VersionInfoFromJSON(dom);
    if (!v) return Fail(fmt::format("unable to parse the server version: {}", v.error().message()));
    return v;
  }

  size_t RequestCount() const override { return *count_; }

 private:
  std::shared_ptr<RESTClient> client_;
  std::shared_ptr<std::atomic<size_t>> count_;
};

// ---- files ----

void MakeDirs0700(const std::string& dir) {
  // Every directory we create is private; existing ones are left as they are.
  std::filesystem::path p(dir);
  std::vector<std::filesystem::path> missing;
  for (auto cur = p; !cur.empty() && !std::filesystem::exists(cur); cur = cur.parent_path()) {
    missing.push_back(cur);
    if (cur == cur.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) mkdir(it->c_str(), 0700);
}

// Writes a cache entry. Entries are plain files of the cache's own: whatever
// else stands at the path (a symlink, a FIFO) is removed, not written through.
bool WriteCacheFile(const std::string& file, const std::string& data) {
  struct stat st {};
  if (lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) unlink(file.c_str());
  return file::ReplaceFile(file, data, 0600).has_value();
}

// ---- disk-cached discovery ----

// The cache files this process read or wrote, by path: each is read from
// disk at most once per process, whichever client asks.
class CacheMemo {
 public:
  static CacheMemo& Process() {
    static CacheMemo memo;
    return memo;
  }
  struct Entry {
    std::string data;
    TimePoint mtime;  // of the file when read or written
  };
  std::optional<Entry> Find(const std::string& file) {
    std::lock_guard l(mu_);
    auto it = files_.find(file);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  void Put(const std::string& file, Entry e) {
    std::lock_guard l(mu_);
    files_[file] = std::move(e);
  }
  void DropUnder(const std::string& dir) {
    std::lock_guard l(mu_);
    std::string prefix = dir + "/";
    for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix);) {
      it = files_.erase(it);
    }
  }

 private:
  std::mutex mu_;
  std::map<std::string, Entry> files_;
};

std::optional<TimePoint> ModTime(const std::string& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return std::nullopt;
  return TimePoint(std::chrono::seconds(st.st_mtim.tv_sec)) +
         std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

class CachedDiscoveryClient final : public DiscoveryInterface {
 public:
  CachedDiscoveryClient(DiscoveryPtr delegate, std::string dir, std::chrono::nanoseconds ttl, Clock& clock)
      : delegate_(std::move(delegate)), dir_(std::move(dir)), ttl_(ttl), clock_(clock) {}

  Result<std::vector<APIGroup>> ServerGroups() override {
    std::string file = path::Join(dir_, "servergroups.json");
    if (auto cached = ReadCached(file)) {
      if (auto dom = cv::json::Parse(*cached)) {
        if (auto groups = APIGroupListFromJSON(*dom)) return groups;
      }
    }
    CV_ASSIGN_OR_RETURN(auto found, delegate_->GroupsAndMaybeResources());
    WriteCached(file, GroupsCacheText(found.groups));
    if (found.resources) {
      // The answers carried every group version's resources: kept, and cached
      // as the per-version answers would have been.
      for (auto& list : *found.resources) {
        if (std::string f = CacheFile(list.GroupVersion); !f.empty()) WriteCached(f, CacheText(list));
        std::string gv = list.GroupVersion;
        std::lock_guard l(mu_);
        fetched_.insert_or_assign(std::move(gv), std::move(list));
      }
    }
    std::lock_guard l(mu_);
    stale_ = std::move(found.failed);
    return std::move(found.groups);
  }

  Result<APIResourceList> ServerResourcesForGroupVersion(const std::string& gv) override {
    if (auto list = Fetched(gv)) return std::move(*list);
    std::string file = CacheFile(gv);
    if (file.empty()) return delegate_->ServerResourcesForGroupVersion(gv);
    if (auto list = CachedResources(file)) return std::move(*list);
    CV_ASSIGN_OR_RETURN(auto list, delegate_->ServerResourcesForGroupVersion(gv));
    WriteCached(file, CacheText(list));
    return list;
  }

  Result<GroupsAndResources> ServerGroupsAndResources() override {
    {
      std::lock_guard l(mu_);
      if (all_) return *all_;
    }
    GroupsAndResources out;
    CV_ASSIGN_OR_RETURN(out.groups, ServerGroups());
    std::vector<std::string> gvs;
    for (const auto& g : out.groups) {
      for (const auto& v : g.Versions) gvs.push_back(v.GroupVersion);
    }
    // Cache hits are read here; only the misses go to the server, at once.
    std::vector<std::optional<Result<APIResourceList>>> results(gvs.size());
    std::vector<std::pair<size_t, std::future<Result<APIResourceList>>>> misses;
    for (size_t i = 0; i < gvs.size(); ++i) {
      if (auto list = Fetched(gvs[i])) {
        results[i] = std::move(*list);
      } else if (auto list = CachedResources(CacheFile(gvs[i]))) {
        results[i] = std::move(*list);
      } else {
        misses.emplace_back(i, std::async(std::launch::async,
                                          [this, gv = gvs[i]] { return ServerResourcesForGroupVersion(gv); }));
      }
    }
    for (auto& [i, f] : misses) results[i] = f.get();
    std::vector<std::pair<std::string, cv::Error>> failed;
    for (size_t i = 0; i < gvs.size(); ++i) {
      auto& r = *results[i];
      if (r) out.resources.push_back(std::move(*r));
      else failed.emplace_back(gvs[i], r.error());
    }
    std::lock_guard l(mu_);
    failed.insert(failed.end(), stale_.begin(), stale_.end());
    out.partial_error = PartialError(std::move(failed));
    if (!out.partial_error) all_ = out;
    return out;
  }

  Result<VersionInfo> ServerVersion() override { return delegate_->ServerVersion(); }

  bool Fresh() const override {
    std::lock_guard l(mu_);
    return fresh_;
  }

  void Invalidate() override {
    std::lock_guard l(mu_);
    our_files_.clear();
    all_.reset();
    fetched_.clear();
    stale_.clear();
    fresh_ = true;
    invalidated_ = true;
    CacheMemo::Process().DropUnder(dir_);
    delegate_->Invalidate();
  }

  size_t RequestCount() const override { return delegate_->RequestCount(); }

 private:
  // The resources of `gv` that this client's own group answers carried.
  std::optional<APIResourceList> Fetched(const std::string& gv) const {
    std::lock_guard l(mu_);
    auto it = fetched_.find(gv);
    if (it == fetched_.end()) return std::nullopt;
    return it->second;
  }

  std::optional<APIResourceList> CachedResources(const std::string& file) {
    if (file.empty()) return std::nullopt;
    auto cached = ReadCached(file);
    if (!cached) return std::nullopt;
    // The cache's own text is read straight into the record; anything but an
    // object of valid JSON is a miss.
    size_t start = cached->find_first_not_of(" \t\r\n");
    if (start == std::string::npos || (*cached)[start] != '{') return std::nullopt;
    APIResourceList list;
    if (!record::FromJson<meta::Form>(*cached, list, {.lenient = true})) return std::nullopt;
    Keep(list);
    return list;
  }

  std::optional<std::string> ReadCached(const std::string& file) {
    bool ours;
    {
      std::lock_guard l(mu_);
      ours = our_files_.contains(file);
      if (invalidated_ && !ours) return std::nullopt;
    }
    auto entry = CacheMemo::Process().Find(file);
    if (!entry) {
      auto mtime = ModTime(file);
      if (!mtime) return std::nullopt;
      // Anything but a regular file within the limit is a miss.
      auto data = file::ReadFile(file, kMaxDocumentBytes);
      if (!data) return std::nullopt;
      entry = CacheMemo::Entry{std::move(*data), *mtime};
      CacheMemo::Process().Put(file, *entry);
    }
    if (clock_.Now() > entry->mtime + std::chrono::duration_cast<TimePoint::duration>(ttl_)) return std::nullopt;
    std::lock_guard l(mu_);
    fresh_ = fresh_ && ours;
    return std::move(entry->data);
  }

  void WriteCached(const std::string& file, const std::optional<std::string>& data) {
    if (!data) return;
    MakeDirs0700(path::Dir(file));
    if (WriteCacheFile(file, *data)) {
      CacheMemo::Process().Put(file, {*data, ModTime(file).value_or(clock_.Now())});
      std::lock_guard l(mu_);
      our_files_.insert(file);
    }
  }

  // The cache file of a group version; "" when the server's names could
  // lead out of the cache directory (such a list is not cached).
  std::string CacheFile(const std::string& gv) const {
    auto usable = [](std::string_view n) {
      return !n.empty() && n != "." && n != ".." && n.find_first_of(std::string_view("/\\\0", 3)) == n.npos;
    };
    size_t slash = gv.find('/');
    if (slash == std::string::npos ? !usable(gv) : !usable(std::string_view(gv).substr(0, slash)) ||
                                                       !usable(std::string_view(gv).substr(slash + 1))) {
      return "";
    }
    std::string file = path::Join(dir_, gv, "serverresources.json");
    std::string root = path::Clean(dir_);
    if (!file.starts_with(root == "/" ? root : root + "/")) return "";
    return file;
  }

  DiscoveryPtr delegate_;
  std::string dir_;
  std::chrono::nanoseconds ttl_;
  Clock& clock_;
  mutable std::mutex mu_;
  std::set<std::string> our_files_;
  std::optional<GroupsAndResources> all_;
  std::map<std::string, APIResourceList> fetched_;        // group version -> resources
  std::vector<std::pair<std::string, cv::Error>> stale_;  // listed, not described
  bool fresh_ = true;
  bool invalidated_ = false;
};

// ---- HTTP cache ----

std::string CacheKey(const std::string& url) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : url) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return fmt::format("{:016x}", h);
}

class HTTPCacheRoundTripper final : public http::RoundTripper {
 public:
  HTTPCacheRoundTripper(std::string dir, http::RoundTripperPtr rt) : dir_(std::move(dir)), rt_(std::move(rt)) {}

  Result<http::Response> RoundTrip(http::Request req) override {
    if (req.method != "GET" || req.stream) return rt_->RoundTrip(std::move(req));
    std::string file = path::Join(dir_, CacheKey(req.url));
    std::optional<json> entry = Load(file, req.url);
    if (entry) {
      if (std::string etag = Str(*entry, "etag"); !etag.empty()) req.header.Set("If-None-Match", etag);
      if (std::string lm = Str(*entry, "lastModified"); !lm.empty()) req.header.Set("If-Modified-Since", lm);
    }
    CV_ASSIGN_OR_RETURN(http::Response resp, rt_->RoundTrip(req));
    if (resp.status == 304 && entry) {
      http::Response cached;
      cached.status = 200;
      cached.url = resp.url;
      cached.header.Set("Content-Type", Str(*entry, "contentType"));
      cached.header.Set("X-From-Cache", "1");
      cached.body = Str(*entry, "body");
      return cached;
    }
    std::string etag = resp.header.Get("ETag");
    std::string lm = resp.header.Get("Last-Modified");
    if (resp.status == 200 && (!etag.empty() || !lm.empty())) {
      json e = {{"url", req.url}, {"etag", etag}, {"lastModified", lm},
                {"contentType", resp.header.Get("Content-Type")}, {"body", resp.body}};
      MakeDirs0700(dir_);
      WriteCacheFile(file, e.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    return resp;
  }
  http::RoundTripperPtr Wrapped() const override { return rt_; }

 private:
  std::optional<json> Load(const std::string& file, const std::string& url) {
    // An entry holds one document, escaped, and a few headers; anything but
    // a regular file within that is a miss.
    auto data = file::ReadFile(file, 2 * kMaxDocumentBytes);
    if (!data) return std::nullopt;
    auto dom = cv::json::Parse(*data);
    if (!dom || !dom->is_object() || Str(*dom, "url") != url) return std::nullopt;
    return std::move(*dom);
  }

  std::string dir_;
  http::RoundTripperPtr rt_;
};

}  // namespace

http::RoundTripperPtr NewHTTPCacheRoundTripper(std::string dir, http::RoundTripperPtr rt) {
  return std::make_shared<HTTPCacheRoundTripper>(std::move(dir), std::move(rt));
}

Result<DiscoveryPtr> NewDiscoveryClientForConfig(const Config& config) { return DiscoveryClient::Make(config); }

Result<DiscoveryPtr> NewCachedDiscoveryClientForConfig(const Config& config, const std::string& discovery_dir,
                                                       const std::string& http_cache_dir,
                                                       std::chrono::nanoseconds ttl, Clock& clock) {
  Config c = config;
  if (!http_cache_dir.empty()) {
    auto prev = c.wrap_transport;
    c.wrap_transport = [prev, http_cache_dir](http::RoundTripperPtr rt) {
      if (prev) rt = prev(std::move(rt));
      return NewHTTPCacheRoundTripper(http_cache_dir, std::move(rt));
    };
  }
  CV_ASSIGN_OR_RETURN(DiscoveryPtr direct, DiscoveryClient::Make(c));
  return DiscoveryPtr(std::make_shared<CachedDiscoveryClient>(std::move(direct), discovery_dir, ttl, clock));
}

}  // namespace cv::rest
