#include "platform/rest/restmapper.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

#include "platform/base/text.h"
#include "platform/meta/status.h"

namespace cv::rest {

namespace {


cv::Error NoResource(const GroupVersionResource& partial) {
  auto d = std::make_shared<NoResourceMatch>();
  d->partial = partial;
  std::string name = partial.Resource;
  if (!partial.Group.empty()) name += "." + (partial.Version.empty() ? "" : partial.Version + ".") + partial.Group;
  return cv::Error(fmt::format("the server doesn't have a resource type \"{}\"", name),
                   std::shared_ptr<const ErrorDetail>(d));
}

cv::Error NoKind(const GroupKind& gk, const std::vector<std::string>& versions) {
  auto d = std::make_shared<NoKindMatch>();
  d->group_kind = gk;
  d->versions = versions;
  std::set<std::string> searched;
  for (const auto& v : versions) searched.insert(gk.Group.empty() ? v : gk.Group + "/" + v);
  std::string msg;
  if (searched.empty()) msg = fmt::format("no matches for kind \"{}\" in group \"{}\"", gk.Kind, gk.Group);
  else if (searched.size() == 1) msg = fmt::format("no matches for kind \"{}\" in version \"{}\"", gk.Kind, *searched.begin());
  else {
    std::vector<std::string> q;
    for (const auto& s : searched) q.push_back("\"" + s + "\"");
    msg = fmt::format("no matches for kind \"{}\" in versions [{}]", gk.Kind, fmt::join(q, " "));
  }
  return cv::Error(std::move(msg), std::shared_ptr<const ErrorDetail>(d));
}

struct Entry {
  GroupVersionResource gvr;
  GroupVersionKind gvk;
  std::string singular;
  bool namespaced;
  bool preferred;
};

// A mapper over one snapshot of discovery; entries in priority order (groups
// in discovery order, preferred version first).
class StaticMapper {
 public:
  explicit StaticMapper(const GroupsAndResources& all) {
    std::map<std::string, const runtime::APIResourceList*> by_gv;
    for (const auto& l : all.resources) by_gv[l.GroupVersion] = &l;
    for (const auto& g : all.groups) {
      const runtime::GroupVersionForDiscovery preferred = g.PreferredVersion.value_or({});
      std::vector<runtime::GroupVersionForDiscovery> order;
      if (!preferred.Version.empty()) order.push_back(preferred);
      for (const auto& v : g.Versions) {
        if (v.Version != preferred.Version) order.push_back(v);
      }
      for (const auto& v : order) {
        auto it = by_gv.find(v.GroupVersion);
        if (it == by_gv.end()) continue;
        versions_.push_back({g.Name, v.Version, "lists"});
        for (const auto& r : it->second->APIResources) {
          if (r.Name.find('/') != std::string::npos) continue;
          Entry e;
          e.gvr = {r.Group.empty() ? g.Name : r.Group, r.Version.empty() ? v.Version : r.Version, r.Name};
          e.gvk = {e.gvr.Group, e.gvr.Version, r.Kind};
          e.singular = r.SingularName.empty() ? AsciiLower(r.Kind) : r.SingularName;
          e.namespaced = r.Namespaced;
          e.preferred = v.Version == preferred.Version;
          entries_.push_back(std::move(e));
        }
      }
    }
  }

  // A group without a version matches a group that it begins when none is
  // its own ("pulsarclusters.cloud"), as kubectl's mapper matches it.
  std::vector<const Entry*> Match(const GroupVersionResource& partial) const {
    std::string res = AsciiLower(partial.Resource);
    std::vector<const Entry*> out;
    auto match = [&](bool group_prefix) {
      for (const auto& e : entries_) {
        if (!partial.Group.empty() && (group_prefix ? !e.gvr.Group.starts_with(partial.Group)
                                                    : e.gvr.Group != partial.Group)) {
          continue;
        }
        if (!partial.Version.empty() && e.gvr.Version != partial.Version) continue;
        if (e.gvr.Resource == res || e.singular == res || AsciiLower(e.gvk.Kind) == res) out.push_back(&e);
      }
    };
    match(false);
    if (out.empty() && !partial.Group.empty() && partial.Version.empty()) match(true);
    // Plural matches come before singular and kind matches.
    std::stable_partition(out.begin(), out.end(), [&](const Entry* e) { return e->gvr.Resource == res; });
    return out;
  }

  // A kind as discovered, or in lower case (as kubectl's mapper registers
  // every kind too).
  std::vector<const Entry*> ByKind(const GroupKind& gk) const {
    std::vector<const Entry*> out;
    for (const auto& e : entries_) {
      if (e.gvk.Group == gk.Group && (e.gvk.Kind == gk.Kind || AsciiLower(e.gvk.Kind) == gk.Kind)) out.push_back(&e);
    }
    return out;
  }

  // The list kinds kubectl's mapper guesses (as ManifestMappingFor tells),
  // in priority order.
  std::vector<RESTMapping> GuessedLists(const GroupKind& gk) const {
    std::vector<RESTMapping> out;
    const std::string resource = AsciiLower(gk.Kind) + "s";
    if (gk.Kind == "List") {
      for (const auto& gv : versions_) {
        if (gv.Group == gk.Group) out.push_back({gv, {gv.Group, gv.Version, gk.Kind}, false});
      }
    } else if (gk.Kind.ends_with("List")) {
      for (const auto& e : entries_) {
        if (e.gvk.Group == gk.Group && e.gvk.Kind + "List" == gk.Kind) {
          out.push_back({{e.gvk.Group, e.gvk.Version, resource}, {e.gvk.Group, e.gvk.Version, gk.Kind}, e.namespaced});
        }
      }
    }
    return out;
  }

 private:
  std::vector<Entry> entries_;
  // The group versions discovered, in priority order ("lists" of each).
  std::vector<GroupVersionResource> versions_;
};

class DeferredMapper final : public RESTMapper {
 public:
  explicit DeferredMapper(DiscoveryPtr d) : discovery_(std::move(d)) {}

  Result<std::vector<GroupVersionResource>> ResourcesFor(const GroupVersionResource& partial) override {
    return WithRetry<std::vector<GroupVersionResource>>([&](const StaticMapper& m) -> Result<std::vector<GroupVersionResource>> {
      auto found = m.Match(partial);
      if (found.empty()) return Fail(NoResource(partial));
      std::vector<GroupVersionResource> out;
      for (auto* e : found) out.push_back(e->gvr);
      return out;
    });
  }

  Result<std::vector<GroupVersionKind>> KindsFor(const GroupVersionResource& partial) override {
    return WithRetry<std::vector<GroupVersionKind>>([&](const StaticMapper& m) -> Result<std::vector<GroupVersionKind>> {
      auto found = m.Match(partial);
      if (found.empty()) return Fail(NoResource(partial));
      std::vector<GroupVersionKind> out;
      for (auto* e : found) out.push_back(e->gvk);
      return out;
    });
  }

  Result<RESTMapping> RESTMappingFor(const GroupKind& gk, const std::vector<std::string>& versions) override {
    CV_ASSIGN_OR_RETURN(auto all, RESTMappings(gk, versions));
    return all.front();
  }

  Result<std::vector<RESTMapping>> RESTMappings(const GroupKind& gk, const std::vector<std::string>& versions) override {
    return Mappings(gk, versions, false);
  }

  Result<RESTMapping> ManifestMappingFor(const GroupKind& gk, const std::vector<std::string>& versions) override {
    CV_ASSIGN_OR_RETURN(auto all, Mappings(gk, versions, true));
    return all.front();
  }

  Result<std::string> ResourceSingularizer(const std::string& resource) override {
    return WithRetry<std::string>([&](const StaticMapper& m) -> Result<std::string> {
      auto found = m.Match({"", "", resource});
      if (found.empty()) return Fail(NoResource({"", "", resource}));
      return found.front()->singular;
    });
  }

  void Reset() override {
    std::lock_guard l(mu_);
    mapper_.reset();
    discovery_->Invalidate();
  }

 private:
  Result<std::shared_ptr<const StaticMapper>> Get() {
    std::lock_guard l(mu_);
    if (mapper_) return mapper_;
    CV_ASSIGN_OR_RETURN(GroupsAndResources all, discovery_->ServerGroupsAndResources());
    // A partial answer still maps what was discovered, unless a group failed
    // for want of credentials: that is the failure to report, not a missing type.
    if (all.partial_error) {
      if (const auto* failed = all.partial_error->As<GroupDiscoveryFailed>()) {
        for (const auto& [gv, e] : failed->groups) {
          const auto* t = e.As<http::TransportError>();
          if (meta::IsUnauthorized(e) || (t != nullptr && t->kind == http::TransportError::Kind::kOther)) {
            return Fail(e);
          }
        }
      }
    }
    mapper_ = std::make_shared<const StaticMapper>(all);
    return mapper_;
  }

  // A miss on cached data asks discovery once more.
  template <class T, class F>
  Result<T> WithRetry(F fn) {
    CV_ASSIGN_OR_RETURN(auto m, Get());
    auto r = fn(*m);
    if (r || !IsNoMatchError(r.error()) || discovery_->Fresh()) return r;
    Reset();
    CV_ASSIGN_OR_RETURN(m, Get());
    return fn(*m);
  }

  // The mappings of a kind in the versions asked for (all of them when none
  // is), with the guessed list kinds where no kind matches and `lists`.
  Result<std::vector<RESTMapping>> Mappings(const GroupKind& gk, const std::vector<std::string>& versions, bool lists) {
    return WithRetry<std::vector<RESTMapping>>([&](const StaticMapper& m) -> Result<std::vector<RESTMapping>> {
      std::vector<std::string> wanted;
      for (const auto& v : versions) {
        if (!v.empty()) wanted.push_back(v);
      }
      auto in_wanted = [&](std::vector<RESTMapping> found) {
        if (wanted.empty()) return found;
        std::vector<RESTMapping> out;
        for (const auto& v : wanted) {
          for (const auto& f : found) {
            if (f.gvk.Version == v) out.push_back(f);
          }
        }
        return out;
      };
      // The mapping names the kind as it was asked for.
      std::vector<RESTMapping> found;
      for (const Entry* e : m.ByKind(gk)) found.push_back({e->gvr, {e->gvk.Group, e->gvk.Version, gk.Kind}, e->namespaced});
      auto out = in_wanted(std::move(found));
      if (out.empty() && lists) out = in_wanted(m.GuessedLists(gk));
      if (out.empty()) return Fail(NoKind(gk, wanted));
      return out;
    });
  }

  DiscoveryPtr discovery_;
  std::mutex mu_;
  std::shared_ptr<const StaticMapper> mapper_;
};

class ShortcutExpander final : public RESTMapper {
 public:
  ShortcutExpander(RESTMapperPtr d, DiscoveryPtr disc) : delegate_(std::move(d)), discovery_(std::move(disc)) {}

  Result<std::vector<GroupVersionResource>> ResourcesFor(const GroupVersionResource& p) override {
    return delegate_->ResourcesFor(Expand(p));
  }
  Result<std::vector<GroupVersionKind>> KindsFor(const GroupVersionResource& p) override {
    return delegate_->KindsFor(Expand(p));
  }
  Result<RESTMapping> RESTMappingFor(const GroupKind& gk, const std::vector<std::string>& v) override {
    return delegate_->RESTMappingFor(gk, v);
  }
  Result<std::vector<RESTMapping>> RESTMappings(const GroupKind& gk, const std::vector<std::string>& v) override {
    return delegate_->RESTMappings(gk, v);
  }
  Result<RESTMapping> ManifestMappingFor(const GroupKind& gk, const std::vector<std::string>& v) override {
    return delegate_->ManifestMappingFor(gk, v);
  }
  Result<std::string> ResourceSingularizer(const std::string& r) override {
    return delegate_->ResourceSingularizer(Expand({"", "", r}).Resource);
  }
  void Reset() override { delegate_->Reset(); }

 private:
  GroupVersionResource Expand(GroupVersionResource p) {
    // The groups that were discovered expand even when others failed.
    auto lists = discovery_->ServerPreferredResources();
    if (!lists) return p;
    std::string want = AsciiLower(p.Resource);
    for (const auto& l : lists->resources) {
      auto gv = meta::GroupVersion::Parse(l.GroupVersion);
      if (!p.Group.empty() && gv.Group != p.Group) continue;
      for (const auto& r : l.APIResources) {
        for (const auto& s : r.ShortNames) {
          if (s == want) {
            p.Resource = r.Name;
            p.Group = gv.Group;
            return p;
          }
        }
      }
    }
    return p;
  }

  RESTMapperPtr delegate_;
  DiscoveryPtr discovery_;
};

}  // namespace

bool IsNoMatchError(const cv::Error& e) { return e.As<NoResourceMatch>() != nullptr || e.As<NoKindMatch>() != nullptr; }

Result<GroupVersionResource> RESTMapper::ResourceFor(const GroupVersionResource& partial) {
  CV_ASSIGN_OR_RETURN(auto all, ResourcesFor(partial));
  return all.front();
}

Result<GroupVersionKind> RESTMapper::KindFor(const GroupVersionResource& partial) {
  CV_ASSIGN_OR_RETURN(auto all, KindsFor(partial));
  return all.front();
}

RESTMapperPtr NewDeferredDiscoveryRESTMapper(DiscoveryPtr discovery) {
  return std::make_shared<DeferredMapper>(std::move(discovery));
}

RESTMapperPtr NewShortcutExpander(RESTMapperPtr delegate, DiscoveryPtr discovery) {
  return std::make_shared<ShortcutExpander>(std::move(delegate), std::move(discovery));
}

std::pair<std::optional<GroupVersionResource>, GroupResource> ParseResourceArg(const std::string& arg) {
  std::optional<GroupVersionResource> full;
  auto first = arg.find('.');
  if (first != std::string::npos) {
    auto second = arg.find('.', first + 1);
    if (second != std::string::npos) {
      full = GroupVersionResource{arg.substr(second + 1), arg.substr(first + 1, second - first - 1),
                                  arg.substr(0, first)};
    }
  }
  GroupResource gr = first == std::string::npos ? GroupResource{"", arg}
                                                : GroupResource{arg.substr(first + 1), arg.substr(0, first)};
  return {full, gr};
}

std::pair<std::optional<GroupVersionKind>, GroupKind> ParseKindArg(const std::string& arg) {
  auto [gvr, gr] = ParseResourceArg(arg);
  std::optional<GroupVersionKind> full;
  if (gvr) full = GroupVersionKind{gvr->Group, gvr->Version, gvr->Resource};
  return {full, GroupKind{gr.Group, gr.Resource}};
}

Result<std::pair<std::vector<GroupResource>, bool>> CategoryExpander::Expand(const std::string& category) {
  // The groups that were discovered expand even when others failed.
  CV_ASSIGN_OR_RETURN(auto lists, discovery_->ServerPreferredResources());
  std::vector<GroupResource> out;
  for (const auto& l : lists.resources) {
    auto gv = meta::GroupVersion::Parse(l.GroupVersion);
    for (const auto& r : l.APIResources) {
      if (std::find(r.Categories.begin(), r.Categories.end(), category) == r.Categories.end()) continue;
      GroupResource gr{gv.Group, r.Name};
      if (std::find(out.begin(), out.end(), gr) == out.end()) out.push_back(gr);
    }
  }
  bool found = !out.empty();
  return std::pair{std::move(out), found};
}

}  // namespace cv::rest
