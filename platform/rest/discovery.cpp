/*
 * Asks an API server for its groups, resources and version and turns the answers into the
 * runtime's records. One GET each to /api and /apis yields either the aggregated form, which
 * already carries resources, or the legacy form, after which the resources of each group version
 * are fetched in parallel. Both routes end in the same record shapes, because the Keep functions
 * fill absent lists and reset fields. Failures of single group versions are collected and returned
 * beside the results, while failing to get the groups fails the call. Choosing preferred resources
 * is built only on the interface's virtual methods, so cached clients share it.
 */
#include "platform/rest/discovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/base/text.h"
#include "platform/meta/status.h"
#include "platform/record/json.h"
#include "platform/rest/discovery_internal.h"

namespace cv::rest {

using nlohmann::json;

using runtime::APIGroup;
using runtime::APIGroupList;
using runtime::APIResource;
using runtime::APIResourceList;
using runtime::GroupVersionForDiscovery;
using runtime::VersionInfo;

using internal::Keep;
using internal::kMaxDocumentBytes;
using internal::PartialError;
using internal::Str;

// ---- records ----

namespace internal {

// A missing key, a value of another type and a `j` that is not an object all give "", so callers
// cannot tell these from an empty string.
std::string Str(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// Brings a list to the one shape discovery hands out, whatever the server sent: fixed type fields,
// present lists of resources and verbs, and no storage version hash.
void Keep(APIResourceList& l) {
  l.TypeMeta = {.Kind = "APIResourceList", .APIVersion = "v1"};
  if (!l.APIResources.has_value()) l.APIResources = meta::List<APIResource>::Empty();
  for (auto& r : l.APIResources) {
    if (!r.Verbs.has_value()) r.Verbs = meta::List<std::string>::Empty();
    r.StorageVersionHash.clear();
  }
}

// Does the same for a group. PreferredVersion is made present even if the server named none, so
// its Version may be empty.
void Keep(APIGroup& g) {
  g.TypeMeta = {};
  if (!g.Versions.has_value()) g.Versions = meta::List<GroupVersionForDiscovery>::Empty();
  g.PreferredVersion.ensure();
  g.ServerAddressByClientCIDRs = nullptr;
}

// The detail keeps the failures in the order given, and only a copy is sorted for the message.
// Failures of "b/v1" and then "a/v1" therefore read "a/v1: ..., b/v1: ...", the same text whatever
// order they came in. No failures means no error at all.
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

}  // namespace internal

namespace {

// The array at `key`, or an empty one when absent or of another type.
const json& Array(const json& j, const char* key) {
  // Static, because the function returns a reference and the fallback must outlive the call.
  static const json empty = json::array();
  auto it = j.find(key);
  return it != j.end() && it->is_array() ? *it : empty;
}

// Elements that are not strings are skipped, so ["get", 3, "list"] gives "get" and "list".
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
  // Checked before the lenient decoding, which is meant for odd members and not for a document of
  // the wrong kind altogether.
  if (!j.is_object()) return Fail(fmt::format("{} is not an object", what));
  T out;
  CV_RETURN_IF_ERROR(record::FromDom<meta::Form>(j, out, {.lenient = true}));
  return out;
}

// An empty list for `gv` in the shape Keep gives, ready to have resources appended.
APIResourceList ResourceList(std::string gv) {
  APIResourceList l;
  l.GroupVersion = std::move(gv);
  Keep(l);
  return l;
}

// Whether a group lists a version that is not an object.
bool HasOddVersions(const json& j) {
  // Array gives an empty array for a missing key or a group that is not an object, so odd
  // documents simply yield false here.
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
  // The document is copied and patched only when needed. With versions [{"version": "v1"}, 5] the
  // 5 becomes {}, which decodes to a version with empty fields and keeps its place in the list.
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

// Leaves `resources` unset, which tells the caller that resources have to be asked for separately;
// an empty list would mean that there are none.
Result<GroupsMaybeResources> DiscoveryInterface::GroupsAndMaybeResources() {
  GroupsMaybeResources out;
  CV_ASSIGN_OR_RETURN(out.groups, ServerGroups());
  return out;
}

namespace {

// ---- aggregated discovery ----

// The limit of each discovery request (all its tries), sent to the server as
// its timeout parameter, as kubectl's discovery client sends it.
constexpr std::chrono::seconds kDiscoveryTimeout{32};

// What /api and /apis are asked for: the aggregated form, else the legacy one.
constexpr const char* kAggregatedAccept =
    "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList,"
    "application/json;g=apidiscovery.k8s.io;v=v2beta1;as=APIGroupDiscoveryList,application/json";

// The result is a view into `s` and lives no longer than its text.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether an answer's Content-Type is the aggregated form (v2 or v2beta1).
bool IsAggregated(std::string_view content_type) {
  std::string_view media;
  std::map<std::string, std::string> params;
  // Splits at semicolons. The last part has no semicolon, so `semi` becomes the size and `start`
  // ends at size + 1, which stops the loop. "application/json;v=v2" gives the media type on the
  // first pass and v = "v2" on the second.
  for (size_t start = 0; start <= content_type.size();) {
    size_t semi = std::min(content_type.find(';', start), content_type.size());
    std::string_view part = TrimBlanks(content_type.substr(start, semi - start));
    if (start == 0) {
      media = part;
    } else if (size_t eq = part.find('='); eq != part.npos) {
      // Parameter names are compared in lower case, values exactly as sent; a repeated name keeps
      // its last value.
      params[AsciiLower(TrimBlanks(part.substr(0, eq)))] = TrimBlanks(part.substr(eq + 1));
    }
    start = semi + 1;
  }
  // Looking up an absent parameter inserts "", which matches none of the wanted values, so plain
  // "application/json" counts as the legacy form.
  return AsciiLower(media) == "application/json" && params["g"] == "apidiscovery.k8s.io" &&
         params["as"] == "APIGroupDiscoveryList" && (params["v"] == "v2" || params["v"] == "v2beta1");
}

// Appends the groups of an APIGroupDiscoveryList and each version's resources
// in the legacy form: subresources become "<resource>/<sub>" entries, the kind's
// group and version come from responseKind, and the first version that is not
// stale is the preferred one.
Result<void> AppendAggregated(const json& j, GroupsMaybeResources& out) {
  if (!j.is_object()) return Fail("aggregated discovery document is not an object");
  // Set even when the document has no items: present but empty resources differ from resources
  // that were not sent. The second of the two answers appends to what the first one left.
  if (!out.resources) out.resources.emplace();
  for (const json& item : Array(j, "items")) {
    if (!item.is_object()) continue;
    APIGroup g;
    Keep(g);
    if (auto m = item.find("metadata"); m != item.end() && m->is_object()) g.Name = Str(*m, "name");
    for (const json& v : Array(item, "versions")) {
      if (!v.is_object() || Str(v, "version").empty()) continue;
      std::string version = Str(v, "version");
      // The legacy group has no name, so its "v1" stays "v1", while "v1" of the group "apps"
      // becomes "apps/v1".
      GroupVersionForDiscovery gvd{g.Name.empty() ? version : g.Name + "/" + version, version};
      // A stale version is recorded as a failure and not added to the group, so it can be neither
      // listed nor preferred. With v2 stale and v1 current, v1 becomes the preferred version.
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
          // Copied, not moved, because the subresources below still read the name, singular name
          // and scope from `a`.
          list.APIResources.push_back(a);
        }
        for (const json& sub : Array(r, "subresources")) {
          auto k = sub.is_object() ? sub.find("responseKind") : sub.end();
          if (k == sub.end() || !k->is_object()) continue;
          APIResource s;
          // The parent's name comes first, so "log" under "pods" becomes "pods/log". The slash is
          // what ServerPreferredResources later uses to tell subresources apart.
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
    // A group whose versions were all stale is dropped here; its failures remain in `out.failed`.
    if (!g.Versions.empty()) out.groups.push_back(std::move(g));
  }
  return {};
}

}  // namespace

// ---- preferred resources (shared by every discovery client) ----

Result<PreferredResources> DiscoveryInterface::ServerPreferredResources() {
  // Walks the groups in server order and keeps one entry for each resource name of a group. Say g
  // prefers v2 and lists v1, then v2, both with "things": v1's entry is taken first, then blanked
  // when v2 brings its own. Were v2 listed first, v1's entry would be skipped. A resource found
  // only in v1 stays under v1.
  CV_ASSIGN_OR_RETURN(GroupsAndResources all, ServerGroupsAndResources());
  // Points into `all.resources`, which must not change while this map is in use.
  std::map<std::string, const APIResourceList*> by_gv;
  for (const auto& l : all.resources) by_gv[l.GroupVersion] = &l;

  std::vector<APIResourceList> out;
  std::map<std::string, size_t> out_index;                 // group version -> index in out
  std::map<std::pair<std::string, std::string>, std::pair<size_t, size_t>> chosen;  // (group, resource) -> (list, pos)
  for (const auto& g : all.groups) {
    const std::string preferred = g.PreferredVersion ? g.PreferredVersion->Version : "";
    for (const auto& v : g.Versions) {
      auto it = by_gv.find(v.GroupVersion);
      // A version without a list is one whose resources could not be fetched; its failure is in
      // the partial error.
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
          // Blanked, not erased, because `chosen` holds positions in this list and erasing would
          // shift the later ones. The blanks are removed once all groups are done.
          old_list[c->second.second].Name.clear();
        }
        // Taken before the push, so the current size is the index the new entry will get.
        chosen[key] = {li, out[li].APIResources.size()};
        out[li].APIResources.push_back(r);
      }
    }
  }
  for (auto& l : out) {
    // A list emptied this way still stays in the result.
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

// Counts the requests a discovery client sends.
class CountingRoundTripper final : public http::RoundTripper {
 public:
  // The counter is shared with the discovery client, which reads it while the transport adds to
  // it. It is atomic because resource lists are fetched from several threads.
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

// Holds no answers: each call goes to the server again. Create it through Make, which sets both
// members that the other methods rely on.
class DiscoveryClient final : public DiscoveryInterface {
 public:
  static Result<DiscoveryPtr> Make(Config config) {
    auto counter = std::make_shared<std::atomic<size_t>>(0);
    auto prev = config.wrap_transport;
    // The caller's own wrapper is applied first and the counter goes around it, so requests that
    // the caller's wrapper answers by itself are counted too.
    config.wrap_transport = [prev, counter](http::RoundTripperPtr rt) {
      if (prev) rt = prev(std::move(rt));
      return http::RoundTripperPtr(std::make_shared<CountingRoundTripper>(std::move(rt), counter));
    };
    // Discovery uses absolute paths such as /apis, so the API path and group version of the
    // caller's configuration are cleared from this copy.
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
    // The order matters: /api first puts the legacy group at the head of the result.
    for (const char* path : {"/api", "/apis"}) {
      Answer answer =
          client_->Get().AbsPath({path}).SetHeader("Accept", kAggregatedAccept).MaxBody(kMaxDocumentBytes)
              .Timeout(kDiscoveryTimeout).Do();
      auto dom = answer.Into();
      if (!dom) {
        // A server may lack one of the paths or refuse it, so 404 and 403 only skip that path. If
        // both are skipped, the result is an empty list of groups and not an error. Any other
        // failure ends the call.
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
        // The legacy /api answer is just a list of version names. They form one unnamed group that
        // prefers the first, and an answer without versions adds no group.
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
    // Resources from only one of the answers would look like the full set. Dropping them makes
    // ServerGroupsAndResources fetch each listed version instead.
    if (!both_aggregated) {
      out.resources.reset();
      out.failed.clear();
    }
    return out;
  }

  Result<APIResourceList> ServerResourcesForGroupVersion(const std::string& gv) override {
    // The legacy group lives under its own root: "v1" is read from /api/v1, "apps/v1" from
    // /apis/apps/v1.
    auto path = gv == "v1" ? std::vector<std::string>{"/api", "v1"} : std::vector<std::string>{"/apis", gv};
    auto dom = client_->Get().AbsPath(path).MaxBody(kMaxDocumentBytes).Timeout(kDiscoveryTimeout).Do().Into();
    if (!dom) {
      // An empty legacy group is answered with 404 by some servers.
      if (gv == "v1" && meta::IsNotFound(dom.error())) return ResourceList(gv);
      return Fail(dom.error());
    }
    CV_ASSIGN_OR_RETURN(auto list, APIResourceListFromJSON(*dom));
    // Callers match lists to versions by this field, so a document that leaves it out gets the
    // version it was asked for.
    if (list.GroupVersion.empty()) list.GroupVersion = gv;
    return list;
  }

  Result<GroupsAndResources> ServerGroupsAndResources() override {
    CV_ASSIGN_OR_RETURN(auto found, GroupsAndMaybeResources());
    GroupsAndResources out;
    out.groups = std::move(found.groups);
    // The aggregated answers already hold everything, so no further requests are made; stale
    // versions become the partial error.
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
      // Each task has its own copy of `gv`. The futures of std::async wait in their destructors,
      // so no task outlives this call and its use of `this` holds.
      futures.push_back(std::async(std::launch::async, [this, gv] { return ServerResourcesForGroupVersion(gv); }));
    }
    std::vector<std::pair<std::string, cv::Error>> failed;
    for (size_t i = 0; i < gvs.size(); ++i) {
      // Collected in the order of `gvs`, not of completion, so the result has the same order on
      // each run.
      auto r = futures[i].get();
      if (r) out.resources.push_back(std::move(*r));
      else failed.emplace_back(gvs[i], r.error());
    }
    out.partial_error = PartialError(std::move(failed));
    return out;
  }

  Result<VersionInfo> ServerVersion() override {
    CV_ASSIGN_OR_RETURN(json dom, client_->Get().AbsPath({"/version"}).Timeout(kDiscoveryTimeout).Do().Into());
    auto v = VersionInfoFromJSON(dom);
    // Only an answer that cannot be read as a version gets this prefix; a failed request is
    // returned above with its own error.
    if (!v) return Fail(fmt::format("unable to parse the server version: {}", v.error().message()));
    return v;
  }

  size_t RequestCount() const override { return *count_; }

 private:
  std::shared_ptr<RESTClient> client_;
  std::shared_ptr<std::atomic<size_t>> count_;
};

}  // namespace

Result<DiscoveryPtr> NewDiscoveryClientForConfig(const Config& config) { return DiscoveryClient::Make(config); }

}  // namespace cv::rest
