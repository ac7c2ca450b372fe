/*
 * Keeps discovery answers on disk in two independent layers. The upper one stores groups and
 * resource lists as JSON files that count for a set time after their modification, with a
 * process-wide memo in front of the disk. The lower one sits in the transport chain and stores
 * whole GET answers with their validators, so the server can reply 304 instead of sending the body
 * again. A request passes the upper layer first and reaches the lower one only on a miss. Writing
 * to either cache is best-effort: a failure costs a later request, not the current answer.
 */
#include "platform/rest/discovery_cache.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/json/reader.h"
#include "platform/record/json.h"
#include "platform/rest/discovery_internal.h"

namespace cv::rest {

using nlohmann::json;

using runtime::APIGroup;
using runtime::APIGroupList;
using runtime::APIResourceList;
using runtime::VersionInfo;

using internal::Keep;
using internal::kMaxDocumentBytes;
using internal::PartialError;
using internal::Str;

namespace {

// The compact JSON of a record with its keys in byte order; nullopt when it
// cannot be written.
template <class T>
std::optional<std::string> CacheText(const T& v) {
  json dom;
  if (!record::ToDom<meta::Form>(v, dom)) return std::nullopt;
  return dom.dump();
}

// Wrapped as an APIGroupList so that APIGroupListFromJSON can read the file back like a server's
// answer.
std::optional<std::string> GroupsCacheText(const std::vector<APIGroup>& groups) {
  APIGroupList l;
  l.TypeMeta = {.Kind = "APIGroupList", .APIVersion = "v1"};
  l.Groups = groups;
  return CacheText(l);
}

// ---- files ----

// Writes a cache entry. Entries are plain files of the cache's own: whatever
// else stands at the path (a symlink, a FIFO) is removed, not written through.
bool WriteCacheFile(const std::string& file, const std::string& data) {
  struct stat st {};
  // lstat looks at the path itself, where stat would follow a symlink and report its target.
  // Directories are left alone, since unlink is not meant for them.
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
  // Returns a copy, so the caller can use the entry after the lock is released, even if another
  // thread replaces or drops it.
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
    // The slash keeps siblings apart: dropping "/c/h" removes "/c/h/x" but not "/c/h2/x". The map
    // is sorted, so the matching paths stand together from lower_bound on.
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

// Looks for an answer in memory, then in the cache files, then at the delegate. `mu_` guards the
// mutable state and is not recursive, so it is not held while calling this class's methods that
// lock it. The clock is held by reference and must outlive the client.
class CachedDiscoveryClient final : public DiscoveryInterface {
 public:
  CachedDiscoveryClient(DiscoveryPtr delegate, std::string dir, std::chrono::nanoseconds ttl, Clock& clock)
      : delegate_(std::move(delegate)), dir_(std::move(dir)), ttl_(ttl), clock_(clock) {}

  Result<std::vector<APIGroup>> ServerGroups() override {
    std::string file = path::Join(dir_, "servergroups.json");
    // A cached text that does not parse, or does not decode to groups, is treated as a miss and
    // replaced by the server's answer.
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
        // Done before taking the lock below, because WriteCached locks the same mutex.
        if (std::string f = CacheFile(list.GroupVersion); !f.empty()) WriteCached(f, CacheText(list));
        std::string gv = list.GroupVersion;
        std::lock_guard l(mu_);
        fetched_.insert_or_assign(std::move(gv), std::move(list));
      }
    }
    std::lock_guard l(mu_);
    // Replaced on each fetch, so it describes the latest group answer. Groups read from the cache
    // file leave it untouched.
    stale_ = std::move(found.failed);
    return std::move(found.groups);
  }

  Result<APIResourceList> ServerResourcesForGroupVersion(const std::string& gv) override {
    // Lists that came with this client's own group answers win over the files and do not expire
    // until Invalidate.
    if (auto list = Fetched(gv)) return std::move(*list);
    std::string file = CacheFile(gv);
    // No usable file name means the list is fetched each time and not cached; the request itself
    // still goes through.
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
    // Must come before the lookups below: when the server sends resources with the groups, this
    // call fills `fetched_` and each version is then found there.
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
    // Stale versions are not among the groups, so no lookup above reported them; they are added as
    // failures here.
    failed.insert(failed.end(), stale_.begin(), stale_.end());
    out.partial_error = PartialError(std::move(failed));
    // Only a complete result is remembered. After a partial failure the next call looks up the
    // versions again, and those that failed get another try.
    if (!out.partial_error) all_ = out;
    return out;
  }

  Result<VersionInfo> ServerVersion() override { return delegate_->ServerVersion(); }

  bool Fresh() const override {
    std::lock_guard l(mu_);
    return fresh_;
  }

  // Files on disk are not deleted. Clearing `our_files_` and setting `invalidated_` makes
  // ReadCached ignore them until this client has written them anew.
  void Invalidate() override {
    std::lock_guard l(mu_);
    our_files_.clear();
    all_.reset();
    fetched_.clear();
    stale_.clear();
    fresh_ = true;
    invalidated_ = true;
    // The memo has its own lock, taken here while `mu_` is held. Code that holds the memo's lock
    // must therefore not ask for `mu_`.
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
    // Read leniently, as the server's answers are; Keep then restores the lists that must be
    // present.
    if (!record::FromJson<meta::Form>(*cached, list, {.lenient = true})) return std::nullopt;
    Keep(list);
    return list;
  }

  std::optional<std::string> ReadCached(const std::string& file) {
    bool ours;
    {
      std::lock_guard l(mu_);
      ours = our_files_.contains(file);
      // After an invalidation only files written by this client since then count, whatever their
      // age.
      if (invalidated_ && !ours) return std::nullopt;
    }
    auto entry = CacheMemo::Process().Find(file);
    if (!entry) {
      // Taken before the content is read. If the file is replaced in between, the new content gets
      // the older time and expires early, not late.
      auto mtime = ModTime(file);
      if (!mtime) return std::nullopt;
      // Anything but a regular file within the limit is a miss.
      auto data = file::ReadFile(file, kMaxDocumentBytes);
      if (!data) return std::nullopt;
      entry = CacheMemo::Entry{std::move(*data), *mtime};
      CacheMemo::Process().Put(file, *entry);
    }
    // Age is measured from the file's time, not from when it was read. With a limit of 10 minutes,
    // a file of 12:00 still counts at 12:10:00 sharp and not after.
    if (clock_.Now() > entry->mtime + std::chrono::duration_cast<TimePoint::duration>(ttl_)) return std::nullopt;
    std::lock_guard l(mu_);
    // One read of a file this client did not write makes Fresh false, and it stays false until
    // Invalidate.
    fresh_ = fresh_ && ours;
    return std::move(entry->data);
  }

  void WriteCached(const std::string& file, const std::optional<std::string>& data) {
    if (!data) return;
    // Best-effort: where the directory cannot be made, the write fails.
    (void)file::MakePrivateDirs(path::Dir(file));
    if (WriteCacheFile(file, *data)) {
      // Uses the file's own time, so that a later process reading the same file reaches the same
      // expiry.
      CacheMemo::Process().Put(file, {*data, ModTime(file).value_or(clock_.Now())});
      std::lock_guard l(mu_);
      our_files_.insert(file);
    }
  }

  // The cache file of a group version; "" when the server's names could
  // lead out of the cache directory (such a list is not cached).
  std::string CacheFile(const std::string& gv) const {
    // The explicit length 3 makes the NUL part of the searched set; as a plain C string it would
    // end the set after the backslash.
    auto usable = [](std::string_view n) {
      return !n.empty() && n != "." && n != ".." && n.find_first_of(std::string_view("/\\\0", 3)) == n.npos;
    };
    size_t slash = gv.find('/');
    // Either a single name ("v1") or exactly one slash between two names ("apps/v1"). In "a/b/c"
    // the second part is "b/c", which is refused for its slash.
    if (slash == std::string::npos ? !usable(gv) : !usable(std::string_view(gv).substr(0, slash)) ||
                                                       !usable(std::string_view(gv).substr(slash + 1))) {
      return "";
    }
    std::string file = path::Join(dir_, gv, "serverresources.json");
    std::string root = path::Clean(dir_);
    // A second check on the joined path: it must still lie below the cleaned cache directory. A
    // root of "/" already ends in a slash and gets no other.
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

// Asks the server each time and saves only the transfer of the body. Other methods than GET and
// streamed answers pass straight through.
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
    // The request is passed as a copy, because its URL is needed again for the new entry.
    CV_ASSIGN_OR_RETURN(http::Response resp, rt_->RoundTrip(req));
    // The caller sees an ordinary 200 with the stored body. A 304 without an entry of ours is
    // handed on unchanged.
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
    // Without an ETag or Last-Modified there would be nothing to revalidate with, so such answers
    // are not stored.
    if (resp.status == 200 && (!etag.empty() || !lm.empty())) {
      json e = {{"url", req.url}, {"etag", etag}, {"lastModified", lm},
                {"contentType", resp.header.Get("Content-Type")}, {"body", resp.body}};
      (void)file::MakePrivateDirs(dir_);
      // By default dump throws on text that is not valid UTF-8; the replace handler substitutes
      // those bytes instead.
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

Result<DiscoveryPtr> NewCachedDiscoveryClientForConfig(const Config& config, const std::string& discovery_dir,
                                                       const std::string& http_cache_dir,
                                                       std::chrono::nanoseconds ttl, Clock& clock) {
  Config c = config;
  if (!http_cache_dir.empty()) {
    auto prev = c.wrap_transport;
    // The cache goes around the caller's wrapper, and the request counter that the direct client
    // adds goes around both. Requests answered with 304 are therefore counted as well.
    c.wrap_transport = [prev, http_cache_dir](http::RoundTripperPtr rt) {
      if (prev) rt = prev(std::move(rt));
      return NewHTTPCacheRoundTripper(http_cache_dir, std::move(rt));
    };
  }
  CV_ASSIGN_OR_RETURN(DiscoveryPtr direct, NewDiscoveryClientForConfig(c));
  return DiscoveryPtr(std::make_shared<CachedDiscoveryClient>(std::move(direct), discovery_dir, ttl, clock));
}

}  // namespace cv::rest
