/*
 * Drives the REST client stack in the test process against sandbox API servers running as child
 * processes, and checks both the answers and what reached the server. A fixture test writes a
 * configuration file into its own temporary directory, builds a ProgramRun over it, and takes a
 * discovery client, mapper or REST config from the completed options. The server's request log
 * tells an answer from the disk cache apart from one that was fetched, so the cache tests clear
 * the log before the step they measure. The remaining tests cover the mapper, the dynamic client's
 * verbs, and TLS with tokens and redirects.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "pkg/config/server_options.h"
#include "pkg/config/storage.h"
#include "platform/http/http.h"
#include "platform/meta/status.h"
#include "platform/rest/auth_provider.h"
#include "platform/rest/discovery_cache.h"
#include "platform/rest/dynamic.h"
#include "platform/rest/restmapper.h"
#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/process.h"

namespace cv {
namespace {

using e2e::SandboxAPIServer;
using nlohmann::json;
namespace fs = std::filesystem;

// The mask keeps the setuid, setgid and sticky bits along with the permissions, so a comparison
// with 0600 or 0700 is exact. A path that cannot be read gives -1, which matches no mode, so a
// missing file fails the expectation too.
int Mode(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Counts every entry, whatever its path. Fetching the log is itself a request to the server, so
// the expectations of zero hold only while control calls stay out of the log.
size_t LoggedRequests(const SandboxAPIServer& s) {
  return json::parse(s.Requests())["items"].size();
}

// One "run" of the program: a store over the test's configuration directory
// and server options completed over it.
struct ProgramRun {
  explicit ProgramRun(const std::string& dir) : store(dir, dir + "/config", nullptr) { opts.Complete(store); }
  // Declared before opts: the constructor's body completes opts over a store that already exists,
  // and at the end opts is destroyed first.
  config::FileStorage store;
  config::ServerOptions opts;
};

class ProfileE2E : public ::testing::Test {
 protected:
  // Replaces the file that ProgramRun names as its configuration, so call it before building the
  // run that should see it. The extra text lands between the server line and the auth section and
  // must consist of whole lines, each with its newline.
  void WriteConfig(const std::string& server, const std::string& extra = "") {
    e2e::WriteFile(dir_.Path("config"), e2e::ConfigFile(server, extra), 0600);
  }
  e2e::TempDir dir_;
};

TEST_F(ProfileE2E, DiscoveryCacheFilesLifetimeAndRevalidation) {
  SandboxAPIServer s;
  WriteConfig(s.url());
  std::string host_dir = dir_.Path("cache/discovery/") + "127.0.0.1_" + s.url().substr(s.url().rfind(':') + 1);

  ProgramRun first(dir_.path());
  auto d1 = first.opts.ToDiscoveryClient();
  ASSERT_TRUE(d1) << d1.error().message();
  auto all = (*d1)->ServerGroupsAndResources();
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_FALSE(all->partial_error);
  ASSERT_GE(all->groups.size(), 5u);
  EXPECT_EQ(all->groups[0].Name, "");  // the legacy group first
  // There is one list per group version, not per group: cloud.corvane.io alone brings two,
  // v1alpha1 and v1alpha2.
  EXPECT_EQ(all->resources.size(), 6u);

  // Resource lists are stored under group/version; the legacy group has an empty name, so its list
  // sits directly under v1.
  for (std::string f : {"servergroups.json", "cloud.corvane.io/v1alpha1/serverresources.json",
                        "cloud.corvane.io/v1alpha2/serverresources.json", "v1/serverresources.json"}) {
    EXPECT_EQ(Mode(host_dir + "/" + f), 0600) << f;
  }
  for (std::string d : {"cache", "cache/discovery", "cache/http"}) EXPECT_EQ(Mode(dir_.Path(d)), 0700) << d;
  EXPECT_EQ(Mode(host_dir), 0700);
  EXPECT_EQ(Mode(host_dir + "/cloud.corvane.io"), 0700);

  // A second run within the lifetime asks the server nothing.
  s.ClearRequests();
  ProgramRun second(dir_.path());
  auto d2 = second.opts.ToDiscoveryClient();
  ASSERT_TRUE(d2);
  auto again = (*d2)->ServerGroupsAndResources();
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->resources.size(), all->resources.size());
  EXPECT_EQ(LoggedRequests(s), 0u) << s.Requests();
  // Not fresh, because the answer came from files that an earlier client wrote. This has to be
  // checked before Invalidate, which makes the client ask the server again.
  EXPECT_FALSE((*d2)->Fresh());

  // Invalidated: asked again, and the HTTP cache revalidates by ETag.
  (*d2)->Invalidate();
  ASSERT_TRUE((*d2)->ServerGroupsAndResources());
  std::string log = s.Requests();
  // The log was last cleared before the second run, which sent nothing, so whatever it holds now
  // was sent after Invalidate.
  EXPECT_GT(LoggedRequests(s), 0u);
  EXPECT_NE(log.find("If-None-Match"), std::string::npos) << log;

  // Past the lifetime the files are not used.
  s.ClearRequests();
  auto rc = second.opts.ToRESTConfig();
  ASSERT_TRUE(rc);
  FakeClock later(std::chrono::system_clock::now() + std::chrono::minutes(11));
  // Same directories and same lifetime as the run above; the clock, set eleven minutes ahead, is
  // what makes the files too old. Moving the clock spares the test both waiting and changing file
  // times.
  auto stale = rest::NewCachedDiscoveryClientForConfig(*rc, host_dir, second.opts.HTTPCacheDir,
                                                       second.opts.CacheTTL, later);
  ASSERT_TRUE(stale);
  ASSERT_TRUE((*stale)->ServerGroups());
  EXPECT_GT(LoggedRequests(s), 0u);
}

// What discovery told, as comparable text: each group's versions (the
// preferred one first) and each resource list.
std::string Summary(const rest::GroupsAndResources& all) {
  std::string out;
  // Groups keep the order discovery gave them, so that order is part of the comparison. Every
  // group must have a preferred version, since the pointer is followed unchecked.
  for (const auto& g : all.groups) {
    out += "group " + g.Name + " " + g.PreferredVersion->GroupVersion + ":";
    for (const auto& v : g.Versions) out += " " + v.GroupVersion;
    out += "\n";
  }
  // Sorted in a copy, so the order in which the lists arrived does not count. The resources inside
  // a list are not sorted, so their order does.
  auto lists = all.resources;
  std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.GroupVersion < b.GroupVersion; });
  for (const auto& l : lists) {
    for (const auto& r : l.APIResources) {
      // The legacy form leaves a subresource's singular name empty.
      bool sub = r.Name.find('/') != std::string::npos;
      out += fmt::format("{} {} {} {} {} [{}] [{}] [{}]\n", l.GroupVersion, r.Name, sub ? "" : r.SingularName,
                         r.Kind, r.Namespaced, fmt::join(r.Verbs, ","), fmt::join(r.ShortNames, ","),
                         fmt::join(r.Categories, ","));
    }
  }
  return out;
}

// The discovery requests of the log: "path accept" lines.
std::vector<std::string> DiscoveryRequests(const SandboxAPIServer& s) {
  std::vector<std::string> out;
  json log = json::parse(s.Requests());
  for (const auto& r : log["items"]) {
    std::string path = r["path"];
    // Matches /api itself, /api/v1 and everything under /apis, but not /version. Requests for
    // objects under these paths would match as well, so the result means discovery only when
    // nothing else has been asked. Entries stay in log order, which the caller relies on for the
    // first two.
    if (path == "/api" || path.starts_with("/api/") || path.starts_with("/apis")) {
      out.push_back(path + " " + r["headers"].value("Accept", ""));
    }
  }
  return out;
}

// With the aggregated form /api and /apis tell everything in two requests;
// a server without it is asked group version by group version. Either way
// the answers and what the disk cache serves the next run are the same.
TEST_F(ProfileE2E, AggregatedDiscoveryTheLegacyFallbackAndTheCache) {
  const std::string aggregated_accept =
      "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList,"
      "application/json;g=apidiscovery.k8s.io;v=v2beta1;as=APIGroupDiscoveryList,application/json";
  SandboxAPIServer s;
  // Indexed by the flag itself: element 0 holds the legacy text and element 1 the aggregated one,
  // so both outlive the loop and can be compared.
  std::string summary[2];
  for (bool aggregated : {true, false}) {
    SCOPED_TRACE(aggregated ? "aggregated" : "legacy");
    // A configuration directory each: a process reads a cache file once.
    const std::string dir = dir_.Path(aggregated ? "aggregated" : "legacy");
    fs::create_directory(dir);
    e2e::WriteFile(dir + "/config", e2e::ConfigFile(s.url()), 0600);
    // Doubled braces are literal in a format string, so this sends {"aggregatedDiscovery":true} or
    // false. It must precede the run, whose first requests already depend on it.
    s.Control("POST", "/_sandbox/config", fmt::format(R"({{"aggregatedDiscovery":{}}})", aggregated));
    s.ClearRequests();
    ProgramRun first(dir);
    auto d = first.opts.ToDiscoveryClient();
    ASSERT_TRUE(d) << d.error().message();
    auto all = (*d)->ServerGroupsAndResources();
    ASSERT_TRUE(all) << all.error().message();
    EXPECT_FALSE(all->partial_error);
    summary[aggregated] = Summary(*all);

    std::vector<std::string> sent = DiscoveryRequests(s);
    ASSERT_GE(sent.size(), 2u);
    // Both rounds begin with the same two requests: the client offers the aggregated form first
    // and plain JSON last, and the server's answer decides whether more requests follow.
    EXPECT_EQ(sent[0], "/api " + aggregated_accept);
    EXPECT_EQ(sent[1], "/apis " + aggregated_accept);
    // Legacy: one more request per group version.
    EXPECT_EQ(sent.size(), aggregated ? 2u : 2u + all->resources.size()) << fmt::format("{}", fmt::join(sent, "\n"));
    // The client's own count must agree with the server's log. With the six resource lists seen in
    // the first test, that is 2 requests in the aggregated round and 2 + 6 = 8 in the legacy one.
    EXPECT_EQ((*d)->RequestCount(), sent.size());

    // The next run is served from the cache the first one wrote.
    s.ClearRequests();
    ProgramRun second(dir);
    auto d2 = second.opts.ToDiscoveryClient();
    ASSERT_TRUE(d2);
    auto cached = (*d2)->ServerGroupsAndResources();
    ASSERT_TRUE(cached) << cached.error().message();
    EXPECT_EQ(Summary(*cached), summary[aggregated]);
    EXPECT_EQ(LoggedRequests(s), 0u) << s.Requests();
    // Resolving a short name needs the resource lists, so this shows that the mapper is served
    // from the cached files too; the log has stayed empty since the run began.
    auto mapper = second.opts.ToRESTMapper();
    ASSERT_TRUE(mapper);
    auto ns = (*mapper)->ResourceFor({"", "", "ns"});
    ASSERT_TRUE(ns) << ns.error().message();
    EXPECT_EQ(ns->Resource, "namespaces");
    EXPECT_EQ(LoggedRequests(s), 0u) << s.Requests();
  }
  EXPECT_EQ(summary[true], summary[false]);
  // Two summaries that both lacked subresources would also be equal, so one is looked up by name.
  EXPECT_NE(summary[true].find("cloud.corvane.io/v1alpha1 pulsarclusters/status"), std::string::npos) << summary[true];
}

TEST_F(ProfileE2E, ServerAddressWithDotDotStaysInsideTheCache) {
  SandboxAPIServer s;
  // Taken literally, the two parent steps would lead from cache/discovery/<host> up to cache. Each
  // ".." must instead become a directory named "_", which gives the /_/_/ in the path expected at
  // the end.
  WriteConfig(s.url() + "/../..");
  ProgramRun run(dir_.path());
  auto d = run.opts.ToDiscoveryClient();
  ASSERT_TRUE(d) << d.error().message();
  auto groups = (*d)->ServerGroups();
  ASSERT_TRUE(groups) << groups.error().message();
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
    if (!e.is_regular_file()) continue;
    std::string p = e.path().string();
    if (p == dir_.Path("config")) continue;
    ++files;
    EXPECT_TRUE(p.starts_with(dir_.Path("cache/discovery/")) || p.starts_with(dir_.Path("cache/http/"))) << p;
  }
  // Without a file the loop above would check nothing and still pass.
  EXPECT_GT(files, 0u);
  EXPECT_TRUE(fs::exists(dir_.Path("cache/discovery/127.0.0.1_" + s.url().substr(s.url().rfind(':') + 1) +
                                   "/_/_/servergroups.json")));
}

TEST_F(ProfileE2E, RESTMapperNamesShortNamesCategoriesAndMisses) {
  SandboxAPIServer s;
  WriteConfig(s.url());
  ProgramRun run(dir_.path());
  auto mapper = run.opts.ToRESTMapper();
  ASSERT_TRUE(mapper) << mapper.error().message();
  struct Case {
    // An empty version is left for the mapper to choose, and an empty group may be filled in as
    // well: a bare pulsarclusters resolves to cloud.corvane.io/v1alpha1, while zookeepersets,
    // given its group, resolves to v1alpha2. For ns the group stays empty, as that is the legacy
    // group's name.
    rest::GroupVersionResource in;
    rest::GroupVersionResource want;
  } cases[] = {
      {{"", "", "pulsarclusters"}, {"cloud.corvane.io", "v1alpha1", "pulsarclusters"}},
      {{"", "", "pulsarcluster"}, {"cloud.corvane.io", "v1alpha1", "pulsarclusters"}},
      {{"", "", "PulsarCluster"}, {"cloud.corvane.io", "v1alpha1", "pulsarclusters"}},
      {{"", "", "ns"}, {"", "v1", "namespaces"}},
      {{"cloud.corvane.io", "", "zookeepersets"}, {"cloud.corvane.io", "v1alpha2", "zookeepersets"}},
      {{"billing.corvane.io", "v1alpha1", "subscriptions"}, {"billing.corvane.io", "v1alpha1", "subscriptions"}},
  };
  for (const auto& c : cases) {
    auto r = (*mapper)->ResourceFor(c.in);
    ASSERT_TRUE(r) << c.in.Resource << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.in.Resource;
  }
  auto miss = (*mapper)->ResourceFor({"", "", "nopes"});
  ASSERT_FALSE(miss);
  EXPECT_EQ(miss.error().message(), "the server doesn't have a resource type \"nopes\"");
  // The error's kind is checked apart from its text, so that callers can branch on it without
  // comparing messages.
  EXPECT_TRUE(rest::IsNoMatchError(miss.error()));

  // With no versions listed the mapper picks one itself.
  auto m = (*mapper)->RESTMappingFor({"cloud.corvane.io", "PulsarInstance"}, {});
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_TRUE(m->namespaced);
  EXPECT_EQ(m->resource.Resource, "pulsarinstances");
  // The same kind misses once the versions are limited to one that the server does not serve.
  auto kind_miss = (*mapper)->RESTMappingFor({"cloud.corvane.io", "PulsarInstance"}, {"v9"});
  ASSERT_FALSE(kind_miss);
  EXPECT_EQ(kind_miss.error().message(), "no matches for kind \"PulsarInstance\" in version \"cloud.corvane.io/v9\"");
  EXPECT_EQ(*(*mapper)->ResourceSingularizer("pulsarinstances"), "pulsarinstance");

  auto d = run.opts.ToDiscoveryClient();
  ASSERT_TRUE(d);
  rest::CategoryExpander cats(*d);
  auto pulsar = cats.Expand("pulsar");
  ASSERT_TRUE(pulsar);
  // The second half of the pair says whether the category is known. An unknown one, as at the end
  // of this test, is not an error but a result with false.
  EXPECT_TRUE(pulsar->second);
  std::vector<rest::GroupResource> want{{"cloud.corvane.io", "pulsarclusters"}, {"cloud.corvane.io", "pulsarinstances"}};
  EXPECT_EQ(pulsar->first, want);
  auto all = cats.Expand("all");
  ASSERT_TRUE(all);
  EXPECT_GT(all->first.size(), 5u);
  EXPECT_FALSE(cats.Expand("nothing")->second);
}

TEST_F(ProfileE2E, DynamicClientVerbs) {
  SandboxAPIServer s;
  WriteConfig(s.url());
  ProgramRun run(dir_.path());
  auto cfg = run.opts.ToRESTConfig();
  ASSERT_TRUE(cfg);
  auto dyn = rest::DynamicClient::NewForConfig(*cfg);
  ASSERT_TRUE(dyn) << dyn.error().message();
  http::Context ctx;
  (void)(*dyn)->Resource({"", "v1", "namespaces"}).Create(ctx, {{"apiVersion", "v1"}, {"kind", "Namespace"},
                                                               {"metadata", {{"name", "org"}}}});
  auto pi = (*dyn)->Resource({"cloud.corvane.io", "v1alpha1", "pulsarinstances"}).Namespace("org");

  // Watch from the start, before anything exists.
  meta::ListOptions wopts;
  // Asks the server to end the watch after five seconds, so the reading loop at the end is not
  // left waiting if fewer than nine events come.
  wopts.TimeoutSeconds = 5;
  auto w = pi.Watch(ctx, wopts);
  ASSERT_TRUE(w) << w.error().message();

  for (std::string name : {"a", "b", "c"}) {
    json obj = {{"apiVersion", "cloud.corvane.io/v1alpha1"}, {"kind", "PulsarInstance"},
                {"metadata", {{"name", name}}}, {"spec", json::object()}};
    meta::CreateOptions co;
    co.FieldManager = "cvctl-test";
    auto created = pi.Create(ctx, obj, co);
    ASSERT_TRUE(created) << created.error().message();
    // The object was sent without a namespace; it comes from the client's Namespace("org").
    EXPECT_EQ((*created)["metadata"]["namespace"], "org");
  }
  auto again = pi.Create(ctx, {{"apiVersion", "cloud.corvane.io/v1alpha1"}, {"kind", "PulsarInstance"},
                               {"metadata", {{"name", "a"}}}});
  ASSERT_FALSE(again);
  EXPECT_TRUE(meta::IsAlreadyExists(again.error())) << again.error().message();

  // Paging.
  meta::ListOptions page;
  page.Limit = 2;
  auto first = pi.List(ctx, page);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ((*first)["items"].size(), 2u);
  // Three objects with a limit of two make a page of 2 and then one of 1. The token of the first
  // page has to be sent with the second request, or the list would start over.
  std::string cont = (*first)["metadata"].value("continue", "");
  ASSERT_FALSE(cont.empty());
  page.Continue = cont;
  auto rest_page = pi.List(ctx, page);
  ASSERT_TRUE(rest_page) << rest_page.error().message();
  EXPECT_EQ((*rest_page)["items"].size(), 1u);

  auto got = pi.Get(ctx, "a");
  ASSERT_TRUE(got) << got.error().message();
  (*got)["metadata"]["labels"] = {{"tier", "gold"}};
  // Each write starts from the newest copy: the object just read is sent back with labels added,
  // and the answer to that becomes the base of the status update.
  auto updated = pi.Update(ctx, *got);
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ((*updated)["metadata"]["labels"]["tier"], "gold");
  (*updated)["status"] = {{"phase", "Ready"}};
  auto st = pi.UpdateStatus(ctx, *updated);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ((*st)["status"]["phase"], "Ready");
  auto patched = pi.Patch(ctx, "a", "application/merge-patch+json", R"({"metadata":{"labels":{"tier":"silver"}}})");
  ASSERT_TRUE(patched) << patched.error().message();
  EXPECT_EQ((*patched)["metadata"]["labels"]["tier"], "silver");

  ASSERT_TRUE(pi.Delete(ctx, "a"));
  auto gone = pi.Get(ctx, "a");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(meta::IsNotFound(gone.error()));
  EXPECT_EQ(gone.error().message(), "pulsarinstances.cloud.corvane.io \"a\" not found");
  // Removes b and c, as a is already gone.
  ASSERT_TRUE(pi.DeleteCollection(ctx));
  EXPECT_EQ((*pi.List(ctx))["items"].size(), 0u);

  std::vector<std::string> types;
  // Reading starts after all the writes are done. The loop stops at the ninth event instead of
  // waiting for the watch to time out.
  while (auto e = (*w)->Next()) {
    types.push_back(e->type);
    if (types.size() == 9) break;
  }
  (*w)->Stop();
  // Three creates, then three changes to a (update, status update, patch), then the deletion of a
  // and the two from the collection. The refused second create of a adds no event.
  std::vector<std::string> want{"ADDED", "ADDED", "ADDED", "MODIFIED", "MODIFIED", "MODIFIED", "DELETED", "DELETED", "DELETED"};
  EXPECT_EQ(types, want);
}

// A stand-in for the program's credential plug-in.
class BearerProvider final : public rest::AuthProvider {
 public:
  // Sets the token on the way out, but leaves an Authorization header that is already there. The
  // lambda holds its own copy of rt because it runs long after this call returns.
  http::RoundTripperPtr WrapTransport(http::RoundTripperPtr rt) override {
    return http::RoundTripperFunc(
        [rt](http::Request req) {
          if (!req.header.Has("Authorization")) req.header.Set("Authorization", "Bearer sandbox-token");
          return rt->RoundTrip(std::move(req));
        },
        rt);
  }
  Result<void> Login() override { return {}; }
};

TEST_F(ProfileE2E, HTTPSWithCADataSkipVerifyTokensAndRedirects) {
  rest::UnregisterAuthProviderPluginForTesting("corvane");
  ASSERT_TRUE(rest::RegisterAuthProviderPlugin(
      "corvane", [](const std::string&, const std::map<std::string, std::string>&, rest::AuthProviderConfigPersister*)
                     -> Result<std::shared_ptr<rest::AuthProvider>> { return std::make_shared<BearerProvider>(); }));
  SandboxAPIServer s({"--tls", "--token", "sandbox-token"});
  // Serves twice: its CA is the wrong one for the first server, and it is the target of the
  // redirect, where its own log shows what arrived.
  SandboxAPIServer other({"--tls"});
  std::string ca = e2e::Base64(s.ca_pem());
  struct Case {
    std::string name;
    std::string extra;
    bool ok;
    std::string err;
  } cases[] = {
      {"ca data", "certificate-authority-data: " + ca + "\n", true, ""},
      {"skip verify", "insecure-skip-tls-verify: true\n", true, ""},
      {"both", "certificate-authority-data: " + ca + "\ninsecure-skip-tls-verify: true\n", false,
       "specifying a root certificates file with the insecure flag is not allowed"},
      {"wrong ca", "certificate-authority-data: " + e2e::Base64(other.ca_pem()) + "\n", false, "certificate"},
  };
  for (const auto& c : cases) {
    WriteConfig(s.url(), c.extra);
    ProgramRun run(dir_.path());
    auto d = run.opts.ToDiscoveryClient();
    // A failure to build the client and a failed request end up in the same result, so a case need
    // not say at which of the two steps its error appears.
    Result<runtime::VersionInfo> v =
        d ? (*d)->ServerVersion() : Result<runtime::VersionInfo>(std::unexpected(d.error()));
    EXPECT_EQ(v.has_value(), c.ok) << c.name << ": " << (v ? "" : v.error().message());
    if (v) {
      EXPECT_EQ(v->GitVersion, "v1.32.4");
    } else if (!c.err.empty()) {
      EXPECT_NE(v.error().message().find(c.err), std::string::npos) << v.error().message();
    }
  }
  EXPECT_NE(s.Requests().find("Bearer sandbox-token"), std::string::npos);

  // A redirect to another port does not carry the token along.
  WriteConfig(s.url(), "insecure-skip-tls-verify: true\n");
  // Verification is off because one client has to reach both servers, and their CAs differ.
  ProgramRun run(dir_.path());
  auto cfg = run.opts.ToRESTConfig();
  ASSERT_TRUE(cfg);
  auto client = rest::RESTClient::UnversionedFor(*cfg);
  ASSERT_TRUE(client) << client.error().message();
  auto moved = (*client)->Get().AbsPath({"/_sandbox/redirect"}).Param("to", other.url() + "/version").Do().Into();
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ((*moved)["gitVersion"], "v1.32.4");
  std::string other_log = other.Requests();
  // Shows that the redirect was followed; otherwise the missing token below would prove nothing.
  // The whole log text is searched for it, not just one header.
  EXPECT_NE(other_log.find("\"/version\""), std::string::npos) << other_log;
  EXPECT_EQ(other_log.find("sandbox-token"), std::string::npos) << other_log;
  rest::UnregisterAuthProviderPluginForTesting("corvane");
}

}  // namespace
}  // namespace cv
