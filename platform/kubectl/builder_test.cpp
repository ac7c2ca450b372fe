#include "platform/kubectl/builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <istream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kubectl/factory.h"
#include "platform/rest/clientcmd.h"
#include "platform/rest/discovery.h"
#include "platform/rest/limiter.h"
#include "platform/rest/restmapper.h"

namespace cv::kubectl {
namespace {

using nlohmann::json;

http::Response Json(std::string body, int status = 200) {
  http::Response r;
  r.status = status;
  r.header.Set("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

// A server of one namespaced resource, widgets, whose list answers are
// given by `page` (keyed by the continue token, "" for the first). It keeps
// the continue token of every list request in order.
class PagedServer {
 public:
  std::map<std::string, std::function<http::Response()>> pages;

  http::RoundTripperPtr Transport() {
    return http::RoundTripperFunc([this](http::Request req) -> Result<http::Response> { return Serve(req); },
                                  nullptr);
  }

  // Waits (bounded) until a list request with `cont` has come.
  bool AwaitRequest(const std::string& cont) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(10), [&] {
      return std::find(lists_.begin(), lists_.end(), cont) != lists_.end();
    });
  }

  std::vector<std::string> Lists() {
    std::lock_guard l(mu_);
    return lists_;
  }

 private:
  Result<http::Response> Serve(const http::Request& req) {
    std::string path = req.url.substr(req.url.find('/', req.url.find("//") + 2));
    std::string query;
    if (auto q = path.find('?'); q != std::string::npos) {
      query = path.substr(q + 1);
      path.resize(q);
    }
    if (path == "/api") return Json(R"({"kind":"APIVersions","versions":["v1"]})");
    if (path == "/apis") return Json(R"({"kind":"APIGroupList","apiVersion":"v1","groups":[]})");
    if (path == "/api/v1") {
      return Json(R"({"kind":"APIResourceList","groupVersion":"v1","resources":[{"name":"widgets",)"
                  R"("singularName":"widget","namespaced":true,"kind":"Widget","verbs":["get","list"]}]})");
    }
    if (path != "/api/v1/namespaces/ns/widgets") return Json("{}", 404);
    std::string cont;
    if (auto c = query.find("continue="); c != std::string::npos) {
      cont = query.substr(c + 9, query.find('&', c) - c - 9);
    }
    {
      std::lock_guard l(mu_);
      lists_.push_back(cont);
    }
    cv_.notify_all();
    auto it = pages.find(cont);
    if (it == pages.end()) return Json("{}", 404);
    return it->second();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lists_;
};

// A list of widgets named `names`; `meta` is the list's metadata member.
std::function<http::Response()> List(std::vector<std::string> names, std::string meta) {
  return [names, meta] {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& n : names) {
      items.push_back({{"apiVersion", "v1"}, {"kind", "Widget"}, {"metadata", {{"name", n}, {"namespace", "ns"}}}});
    }
    return Json(R"({"kind":"WidgetList","apiVersion":"v1",)" + meta + R"(,"items":)" + items.dump() + "}");
  };
}

class Getter final : public rest::RESTClientGetter {
 public:
  // `qps` -1: no pacing; 0: the verbs' own.
  explicit Getter(http::RoundTripperPtr rt, float qps = -1) : loader_(rest::clientcmd::api::Config{}, "none", {}) {
    config_.host = "http://pages.test";
    config_.transport = std::move(rt);
    config_.qps = qps;
  }
  Result<rest::Config> ToRESTConfig() const override { return config_; }
  Result<rest::DiscoveryPtr> ToDiscoveryClient() const override {
    return rest::NewDiscoveryClientForConfig(config_);
  }
  Result<rest::RESTMapperPtr> ToRESTMapper() const override {
    CV_ASSIGN_OR_RETURN(auto d, ToDiscoveryClient());
    return rest::NewDeferredDiscoveryRESTMapper(d);
  }
  const rest::clientcmd::ClientConfigLoader& ToRawKubeConfigLoader() const override { return loader_; }

 private:
  rest::Config config_;
  rest::clientcmd::DirectClientConfig loader_;
};

struct Visited {
  std::vector<std::string> names;
  std::string error;
};

// Lists widgets in pages of 2 as `get` does, calling `seen` on every item.
Visited ListWidgets(PagedServer& server, bool prefetch, const std::function<void(const std::string&)>& seen = {}) {
  Factory f(std::make_shared<Getter>(server.Transport()));
  auto b = f.NewBuilder();
  b.NamespaceParam("ns").DefaultNamespace().RequestChunksOf(2).ResourceTypeOrNameArgs(true, {"widgets"});
  b.ContinueOnError().Latest().Flatten();
  if (prefetch) b.PrefetchPages();
  auto r = b.Do();
  Visited v;
  if (r.Err()) {
    v.error = r.Err()->message();
    return v;
  }
  auto visited = r.Visit([&](Info& info) -> Result<void> {
    std::string name = (*info.object)["metadata"]["name"];
    if (seen) seen(name);
    v.names.push_back(name);
    return {};
  });
  if (!visited) v.error = visited.error().message();
  return v;
}

TEST(BuilderPrefetch, NextPageIsAskedForWhileThePageIsVisited) {
  PagedServer server;
  server.pages[""] = List({"w1", "w2"}, R"("metadata":{"resourceVersion":"7","continue":"p2"})");
  server.pages["p2"] = List({"w3", "w4"}, R"("metadata":{"continue":"p3"})");
  server.pages["p3"] = List({"w5"}, R"("metadata":{})");
  // The visit of the first page does not end before the second is asked for.
  std::map<std::string, bool> ahead;
  auto v = ListWidgets(server, true, [&](const std::string& name) {
    if (name == "w1") ahead["p2"] = server.AwaitRequest("p2");
    if (name == "w3") ahead["p3"] = server.AwaitRequest("p3");
  });
  EXPECT_EQ(v.error, "");
  EXPECT_EQ(v.names, (std::vector<std::string>{"w1", "w2", "w3", "w4", "w5"}));
  EXPECT_TRUE(ahead["p2"]);
  EXPECT_TRUE(ahead["p3"]);
  EXPECT_EQ(server.Lists(), (std::vector<std::string>{"", "p2", "p3"}));
}

// What is visited and what fails are the same with and without
// prefetching, however the pages come.
TEST(BuilderPrefetch, SameVisitsAndErrorsAsPageByPage) {
  auto status500 = [] {
    return Json(R"({"kind":"Status","apiVersion":"v1","status":"Failure","message":"page lost",)"
                R"("reason":"InternalError","code":500})",
                500);
  };
  struct Case {
    const char* name;
    std::map<std::string, std::function<http::Response()>> pages;
    std::vector<std::string> names;
    std::string error;
    // The list requests page by page, and with prefetching (which may ask
    // for a page that it then drops).
    std::vector<std::string> lists, prefetched_lists;
  };
  const std::vector<Case> cases = {
      {"second page fails",
       {{"", List({"w1", "w2"}, R"("metadata":{"continue":"p2"})")}, {"p2", status500}},
       {"w1", "w2"},
       "page lost",
       {"", "p2"},
       {"", "p2"}},
      {"second page is not JSON",
       {{"", List({"w1", "w2"}, R"("metadata":{"continue":"p2"})")},
        {"p2", [] { return Json(R"({"kind":"WidgetList","metadata":{"continue":"p3"},"items":[)"); }}},
       {"w1", "w2"},
       "unexpected end of JSON input",
       {"", "p2"},
       {"", "p2", "p3"}},
      // Read ahead, the first metadata names p9; decoded, the last names p2.
      {"token read ahead differs from the decoded one",
       {{"", List({"w1"}, R"("metadata":{"continue":"p9"},"metadata":{"continue":"p2"})")},
        {"p9", List({"x"}, R"("metadata":{})")},
        {"p2", List({"w2"}, R"("metadata":{})")}},
       {"w1", "w2"},
       "",
       {"", "p2"},
       {"", "p9", "p2"}},
      {"metadata after the items",
       {{"", [] {
          return Json(R"({"kind":"WidgetList","items":[{"kind":"Widget","apiVersion":"v1","metadata":)"
                      R"({"name":"w1","namespace":"ns"}}],"metadata":{"continue":"p2"}})");
        }},
        {"p2", List({"w2"}, R"("metadata":{"continue":""})")}},
       {"w1", "w2"},
       "",
       {"", "p2"},
       {"", "p2"}},
  };
  for (const auto& tc : cases) {
    Visited want;
    for (bool prefetch : {false, true}) {
      PagedServer server;
      server.pages = tc.pages;
      auto v = ListWidgets(server, prefetch);
      EXPECT_EQ(v.names, tc.names) << tc.name << " prefetch=" << prefetch;
      if (tc.error.empty()) {
        EXPECT_EQ(v.error, "") << tc.name;
      } else {
        EXPECT_NE(v.error.find(tc.error), std::string::npos) << tc.name << ": " << v.error;
      }
      if (!prefetch) want = v;
      EXPECT_EQ(v.error, want.error) << tc.name;
      EXPECT_EQ(server.Lists(), prefetch ? tc.prefetched_lists : tc.lists) << tc.name << " prefetch=" << prefetch;
    }
  }
}

// What a delete paces its requests by: each object of a list the server sent
// by a bucket of its own, as kubectl gives each a client of its own, so that
// deleting all of them is never held up by the list's bucket or the others';
// each bucket starts full. Objects named one by one share the bucket of their
// type, as in kubectl.
TEST(BuilderPacing, EachObjectOfAListHasABucketOfItsOwn) {
  PagedServer server;
  server.pages[""] = List({"w1", "w2"}, R"("metadata":{"continue":"p2"})");
  server.pages["p2"] = List({"w3"}, R"("metadata":{})");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool own_buckets;
  };
  const std::vector<Case> cases = {
      {"a list in pages", {"widgets"}, true},
      {"objects named one by one", {"widgets", "w1", "w2"}, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Factory f(std::make_shared<Getter>(server.Transport(), 0));
    // As delete builds it.
    auto b = f.NewBuilder();
    b.ContinueOnError().NamespaceParam("ns").DefaultNamespace().SelectAllParam(tc.args.size() == 1);
    b.ResourceTypeOrNameArgs(false, tc.args).RequireObject(false).Flatten().RequestChunksOf(2);
    auto r = b.Do();
    ASSERT_FALSE(r.Err()) << r.Err()->message();
    std::vector<std::shared_ptr<rest::RateLimiter>> buckets;
    auto visited = r.Visit([&](Info& info) -> Result<void> {
      buckets.push_back(info.client->rate_limiter());
      return {};
    });
    ASSERT_TRUE(visited) << visited.error().message();
    ASSERT_GE(buckets.size(), 2u);
    for (size_t i = 1; i < buckets.size(); ++i) EXPECT_EQ(buckets[i] != buckets[0], tc.own_buckets) << i;
    if (!tc.own_buckets) continue;
    std::set<rest::RateLimiter*> distinct;
    for (const auto& bucket : buckets) {
      ASSERT_NE(bucket, nullptr);
      distinct.insert(bucket.get());
      int accepted = 0;
      while (accepted <= kVerbBurst && bucket->TryAccept()) ++accepted;
      EXPECT_EQ(accepted, kVerbBurst);
    }
    EXPECT_EQ(distinct.size(), buckets.size());
  }
}

}  // namespace
}  // namespace cv::kubectl
