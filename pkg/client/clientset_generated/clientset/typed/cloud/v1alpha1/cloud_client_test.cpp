/*
 * Runs the cloud clients of a complete clientset against a transport inside the process and checks
 * both directions: the requests sent and what becomes of the answers. FakeServer gives out a
 * configuration whose transport notes each request and then calls answer, which a test may replace
 * between calls. Tables of cases cover request lines and bodies, errors raised before sending, and
 * failed answers; separate tests cover time limits, type information, watch streams and the choice
 * of rate limiter. The expected strings are exact, so query order and JSON field order count.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pkg/client/clientset_generated/clientset/clientset.h"
#include "platform/meta/status.h"
#include "platform/rest/limiter.h"

namespace cv::client::clientset {
namespace {

using namespace std::chrono_literals;
namespace api = ::cv::apis::cloud::v1alpha1;

struct Seen {
  std::string method, url, body, content_type;
  // Time left until the context's deadline when the request arrived; empty when it has none.
  std::optional<std::chrono::nanoseconds> deadline_in;
};

// A transport that records each request and answers from `answer`.
struct FakeServer {
  // Held while a request is recorded and answered, so replies are given one at a time and an
  // answer function must not send a request through the same server.
  std::mutex mu;
  std::vector<Seen> seen;
  // The default answer goes by the URL: pool and organization collections get a PoolList with one
  // item, anything else a single Pool. A create of a pool is answered with the list too, since its
  // URL contains "pools?". Organization calls get these Pool bodies as well, and the tests making
  // them check success alone.
  std::function<http::Response(const http::Request&)> answer = [](const http::Request& r) {
    http::Response resp;
    resp.status = 200;
    resp.header.Set("Content-Type", "application/json");
    resp.body = r.url.find("pools?") != std::string::npos || r.url.ends_with("/pools") ||
                        r.url.find("organizations?") != std::string::npos || r.url.ends_with("/organizations")
                    ? R"({"kind":"PoolList","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{},"items":[{"kind":"Pool","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"name":"a"}}]})"
                    : R"({"kind":"Pool","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"name":"N"}})";
    return resp;
  };

  rest::Config Config() {
    rest::Config c;
    c.host = "http://127.0.0.1:1";
    // Becomes timeout=30s in the queries of single-object calls; lists, watches and collection
    // deletes do not take it.
    c.timeout = 30s;
    c.qps = -1;
    c.transport = http::RoundTripperFunc([this](http::Request r) -> Result<http::Response> {
      Seen s{r.method, r.url.substr(r.url.find("/apis")), r.body, r.header.Get("Content-Type"), std::nullopt};
      // The deadline is an absolute time, so it is turned into time left at once, before any
      // waiting for the lock.
      if (auto d = r.context.Deadline()) s.deadline_in = *d - std::chrono::steady_clock::now();
      std::lock_guard lock(mu);
      seen.push_back(s);
      return answer(r);
    });
    return c;
  }
  std::shared_ptr<Clientset> Clients() {
    auto cs = NewForConfig(Config());
    // ASSERT_TRUE cannot be used here, because it returns without a value and this function has
    // one to return.
    EXPECT_TRUE(cs) << cs.error().message();
    return *cs;
  }
};

// Lets calls with different result types share the case table's one signature; Delete and
// DeleteCollection give Result<void> already.
template <class T>
Result<void> Drop(const Result<T>& r) {
  if (!r) return Fail(r.error());
  return {};
}

const std::string kBase = "/apis/cloud.corvane.io/v1alpha1";

TEST(CloudClient, RequestLinesAndBodiesOfEveryOperation) {
  FakeServer srv;
  auto cs = srv.Clients();
  auto pools = cs->CloudV1alpha1()->Pools("S");
  auto orgs = cs->CloudV1alpha1()->Organizations();
  http::Context ctx;
  api::Pool pool;
  pool.ObjectMeta.Name = "N";
  // Disagrees with the client's "S": the URL must use S while the body keeps "elsewhere".
  pool.ObjectMeta.Namespace = "elsewhere";
  api::Organization org;
  org.ObjectMeta.Name = "O";
  meta::CreateOptions create{.DryRun = {std::string(meta::kDryRunAll)}, .FieldManager = "cvctl-create"};
  meta::DeleteOptions del;
  del.PropagationPolicy = std::string("Foreground");
  meta::ListOptions with_timeout;
  // Sent twice, as timeoutSeconds=90 and as timeout=1m30s.
  with_timeout.TimeoutSeconds = 90;
  meta::ListOptions zero_timeout;
  // An explicit zero is still sent as timeoutSeconds=0, but adds no timeout parameter.
  zero_timeout.TimeoutSeconds = 0;

  // Empty strings in spec and a null creationTimestamp are part of the wire form, and the type
  // information is filled in although the caller's object has none.
  const std::string pool_body =
      R"({"kind":"Pool","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"name":"N","namespace":"elsewhere","creationTimestamp":null},"spec":{"type":"","deploymentType":""},"status":{}})";
  const std::string del_body =
      R"({"kind":"DeleteOptions","apiVersion":"cloud.corvane.io/v1alpha1","propagationPolicy":"Foreground"})";
  struct Case {
    std::string name;
    std::function<Result<void>()> call;
    Seen want;
  } cases[] = {
      {"get", [&] { return Drop(pools->Get(ctx, "N", {})); },
       {"GET", kBase + "/namespaces/S/pools/N?timeout=30s", "", ""}},
      {"get with resource version",
       [&] { return Drop(pools->Get(ctx, "N", {.ResourceVersion = "0"})); },
       {"GET", kBase + "/namespaces/S/pools/N?resourceVersion=0&timeout=30s", "", ""}},
      {"list", [&] { return Drop(pools->List(ctx, {})); },
       {"GET", kBase + "/namespaces/S/pools", "", ""}},
      {"list cluster-scoped with timeout", [&] { return Drop(orgs->List(ctx, with_timeout)); },
       {"GET", kBase + "/organizations?timeout=1m30s&timeoutSeconds=90", "", ""}},
      {"list with zero timeout", [&] { return Drop(orgs->List(ctx, zero_timeout)); },
       {"GET", kBase + "/organizations?timeoutSeconds=0", "", ""}},
      {"create", [&] { return Drop(pools->Create(ctx, pool, create)); },
       {"POST", kBase + "/namespaces/S/pools?dryRun=All&fieldManager=cvctl-create&timeout=30s", pool_body,
        "application/json"}},
      {"update ignores the object's namespace",
       [&] { return Drop(pools->Update(ctx, pool, {})); },
       {"PUT", kBase + "/namespaces/S/pools/N?timeout=30s", pool_body, "application/json"}},
      {"update status", [&] { return Drop(pools->UpdateStatus(ctx, pool, {})); },
       {"PUT", kBase + "/namespaces/S/pools/N/status?timeout=30s", pool_body, "application/json"}},
      {"update cluster-scoped", [&] { return Drop(orgs->Update(ctx, org, {})); },
       {"PUT", kBase + "/organizations/O?timeout=30s",
        R"({"kind":"Organization","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"name":"O","creationTimestamp":null},"spec":{},"status":{}})",
        "application/json"}},
      {"delete", [&] { return pools->Delete(ctx, "N", del); },
       {"DELETE", kBase + "/namespaces/S/pools/N?timeout=30s", del_body, "application/json"}},
      {"delete collection", [&] { return orgs->DeleteCollection(ctx, del, {.LabelSelector = "a=b"}); },
       {"DELETE", kBase + "/organizations?labelSelector=a%3Db", del_body, "application/json"}},
      {"patch status",
       [&] {
         // The last argument adds path segments after the name, here /status.
         return Drop(pools->Patch(ctx, "N", rest::typed::kMergePatchType, "{}", {.FieldManager = "m"}, {"status"}));
       },
       {"PATCH", kBase + "/namespaces/S/pools/N/status?fieldManager=m&timeout=30s", "{}",
        "application/merge-patch+json"}},
      {"patch", [&] { return Drop(orgs->Patch(ctx, "O", rest::typed::kJSONPatchType, "[]", {}, {})); },
       {"PATCH", kBase + "/organizations/O?timeout=30s", "[]", "application/json-patch+json"}},
  };
  for (auto& tc : cases) {
    srv.seen.clear();
    auto r = tc.call();
    ASSERT_TRUE(r) << tc.name << ": " << r.error().message();
    ASSERT_EQ(srv.seen.size(), 1u) << tc.name;
    const Seen& s = srv.seen[0];
    EXPECT_EQ(s.method, tc.want.method) << tc.name;
    EXPECT_EQ(s.url, tc.want.url) << tc.name;
    EXPECT_EQ(s.body, tc.want.body) << tc.name;
    EXPECT_EQ(s.content_type, tc.want.content_type) << tc.name;
  }
  // The caller's object keeps its empty type information.
  EXPECT_EQ(pool.TypeMeta, meta::TypeMeta{});
}

// Order matters below: seen[0] is the list with its own limit, seen[1] the list without one,
// seen[2] a read under the configured 30s.
TEST(CloudClient, TimeOutsBoundRequestsAsTheirQueriesSay) {
  FakeServer srv;
  auto cs = srv.Clients();
  meta::ListOptions lo;
  lo.TimeoutSeconds = 90;
  ASSERT_TRUE(cs->CloudV1alpha1()->Organizations()->List({}, lo));
  ASSERT_TRUE(cs->CloudV1alpha1()->Organizations()->List({}, {}));
  ASSERT_TRUE(cs->CloudV1alpha1()->PulsarInstances("S")->Get({}, "N", {}));
  ASSERT_EQ(srv.seen.size(), 3u);
  ASSERT_TRUE(srv.seen[0].deadline_in);
  // The time left shrinks between the call and the transport; a ten-second margin allows for a
  // slow machine.
  EXPECT_GT(*srv.seen[0].deadline_in, 80s);
  EXPECT_LE(*srv.seen[0].deadline_in, 90s);
  // A list without TimeoutSeconds gets no deadline, even though the configuration says 30s.
  EXPECT_FALSE(srv.seen[1].deadline_in);
  ASSERT_TRUE(srv.seen[2].deadline_in);
  EXPECT_LE(*srv.seen[2].deadline_in, 30s);
}

TEST(CloudClient, ReturnedObjectsCarryNoTypeInformationButListItemsKeepTheirs) {
  FakeServer srv;
  auto cs = srv.Clients();
  auto got = cs->CloudV1alpha1()->Pools("S")->Get({}, "N", {});
  ASSERT_TRUE(got);
  // The answer did name kind Pool and its version, so the client must have removed them from the
  // object it returns.
  EXPECT_EQ(got->TypeMeta, meta::TypeMeta{});
  EXPECT_EQ(got->ObjectMeta.Name, "N");
  auto list = cs->CloudV1alpha1()->Pools("S")->List({}, {});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->TypeMeta, meta::TypeMeta{});
  ASSERT_EQ(list->Items.size(), 1u);
  // Items are left as decoded, so the kind in the answer is still there.
  EXPECT_EQ(list->Items[0].TypeMeta.Kind, "Pool");
}

// Some cases break two rules at once to fix which is reported. Pools("a/b") with the name "x%y"
// reports the namespace, but an empty name together with an empty namespace reports the name: a
// malformed namespace is found before the name is judged, a missing one after.
TEST(CloudClient, PreflightErrorsComeBeforeAnyRequestInTheirOrder) {
  FakeServer srv;
  auto cs = srv.Clients();
  auto c = cs->CloudV1alpha1();
  api::PulsarCluster unnamed;
  api::PulsarCluster named;
  named.ObjectMeta.Name = "n";
  struct Case {
    std::string name;
    std::function<Result<void>()> call;
    std::string err;
  } cases[] = {
      {"empty name", [&] { return Drop(c->Pools("S")->Get({}, "", {})); },
       "resource name may not be empty"},
      {"update of an unnamed object", [&] { return Drop(c->PulsarClusters("S")->Update({}, unnamed, {})); },
       "resource name may not be empty"},
      {"dotted name", [&] { return Drop(c->Pools("S")->Get({}, "..", {})); },
       "invalid resource name \"..\": [may not be '..']"},
      {"bad namespace before bad name", [&] { return Drop(c->Pools("a/b")->Get({}, "x%y", {})); },
       "invalid namespace \"a/b\": [may not contain '/']"},
      {"name error before empty namespace", [&] { return Drop(c->Pools("")->Get({}, "", {})); },
       "resource name may not be empty"},
      {"bad subresource",
       [&] { return Drop(c->Pools("S")->Patch({}, "n", rest::typed::kMergePatchType, "{}", {}, {"a/b"})); },
       "invalid subresource \"a/b\": [may not contain '/']"},
      {"create without namespace", [&] { return Drop(c->PulsarClusters("")->Create({}, named, {})); },
       "an empty namespace may not be set during creation"},
      {"get without namespace", [&] { return Drop(c->PulsarClusters("")->Get({}, "n", {})); },
       "an empty namespace may not be set when a resource name is provided"},
      {"update without namespace", [&] { return Drop(c->PulsarClusters("")->UpdateStatus({}, named, {})); },
       "an empty namespace may not be set when a resource name is provided"},
      {"delete without namespace", [&] { return c->PulsarClusters("")->Delete({}, "n", {}); },
       "an empty namespace may not be set when a resource name is provided"},
  };
  for (auto& tc : cases) {
    auto r = tc.call();
    ASSERT_FALSE(r) << tc.name;
    EXPECT_EQ(r.error().message(), tc.err) << tc.name;
  }
  EXPECT_TRUE(srv.seen.empty());

  // Without a namespace, lists, watches, collection deletes and patches go across namespaces.
  ASSERT_TRUE(c->PulsarClusters("")->List({}, {}));
  ASSERT_TRUE(c->PulsarClusters("")->DeleteCollection({}, {}, {}));
  ASSERT_TRUE(c->PulsarClusters("")->Patch({}, "n", rest::typed::kMergePatchType, "{}", {}, {}));
  ASSERT_EQ(srv.seen.size(), 3u);
  EXPECT_EQ(srv.seen[0].url, kBase + "/pulsarclusters");
  EXPECT_EQ(srv.seen[1].url, kBase + "/pulsarclusters");
  // A patch by name is allowed without a namespace, where the reads and updates above were
  // refused.
  EXPECT_EQ(srv.seen[2].url, kBase + "/pulsarclusters/n?timeout=30s");
}

TEST(CloudClient, AnswersBecomeObjectsOrErrors) {
  FakeServer srv;
  auto cs = srv.Clients();
  auto insts = cs->CloudV1alpha1()->PulsarInstances("S");
  struct Case {
    std::string name;
    int status;
    std::string content_type, body;
    // With no body to decode, as in the 500 case, the client composes the message from the verb,
    // resource and name.
    std::string err;
    // What ReasonForError finds in the error; empty for an answer that could not be decoded and
    // carried no status.
    std::string reason;
  } cases[] = {
      {"empty success", 200, "application/json", "", "0-length response with status code: 200 and content type: application/json", ""},
      {"status answer", 404, "application/json",
       R"({"kind":"Status","apiVersion":"v1","status":"Failure","message":"pulsarinstances \"N\" not found","reason":"NotFound","code":404})",
       "pulsarinstances \"N\" not found", "NotFound"},
      {"failure status under a success code", 200, "application/json",
       R"({"kind":"Status","apiVersion":"v1","status":"Failure","message":"exists","reason":"AlreadyExists","code":409})",
       "exists", "AlreadyExists"},
      {"bare failure", 500, "", "",
       "an error on the server (\"unknown\") has prevented the request from succeeding (get pulsarinstances.cloud.corvane.io N)",
       "InternalError"},
      {"unknown kind", 200, "application/json", R"({"kind":"Nope","apiVersion":"cloud.corvane.io/v1alpha1"})",
       "no kind \"Nope\" is registered for version \"cloud.corvane.io/v1alpha1\" in scheme "
       "\"pkg/client/clientset_generated/clientset/scheme/register.cpp\"",
       ""},
  };
  for (auto& tc : cases) {
    // Replacing the answer works after the clients were built, because the transport looks it up
    // on each request.
    srv.answer = [&](const http::Request&) {
      http::Response r;
      r.status = tc.status;
      r.header.Set("Content-Type", tc.content_type);
      r.body = tc.body;
      return r;
    };
    auto got = insts->Get({}, "N", {});
    ASSERT_FALSE(got) << tc.name;
    EXPECT_EQ(got.error().message(), tc.err) << tc.name;
    EXPECT_EQ(meta::ReasonForError(got.error()), tc.reason) << tc.name;
  }
}

TEST(CloudClient, WatchForcesWatchAndDecodesEvents) {
  FakeServer srv;
  srv.answer = [](const http::Request&) {
    http::Response r;
    r.status = 200;
    // Three events, one per line; the third has a type the decoder does not know.
    r.body =
        R"({"type":"ADDED","object":{"kind":"PulsarCluster","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"name":"a"}}})"
        "\n"
        R"({"type":"ERROR","object":{"kind":"Status","apiVersion":"v1","status":"Failure","message":"gone","code":410}})"
        "\n"
        R"({"type":"SNEEZED","object":{}})"
        "\n";
    return r;
  };
  auto cs = srv.Clients();
  // The option asks for false, yet the URL must say watch=true: calling Watch decides.
  auto w = cs->CloudV1alpha1()->PulsarClusters("S")->Watch({}, {.Watch = false});
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(srv.seen[0].url, kBase + "/namespaces/S/pulsarclusters?watch=true");
  auto e1 = (*w)->Next();
  ASSERT_TRUE(e1);
  EXPECT_EQ(e1->Type, "ADDED");
  auto* pc = dynamic_cast<api::PulsarCluster*>(e1->Object.get());
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->ObjectMeta.Name, "a");
  EXPECT_EQ(pc->TypeMeta, meta::TypeMeta{});
  auto e2 = (*w)->Next();
  ASSERT_TRUE(e2);
  // An ERROR event holds a Status instead of the watched kind; this one came from the server.
  auto* st = dynamic_cast<meta::Status*>(e2->Object.get());
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->Message, "gone");
  auto e3 = (*w)->Next();
  ASSERT_TRUE(e3);
  // This ERROR event is made by the client: the server's line said SNEEZED, and the decoding
  // failure is delivered as an event with a Status.
  EXPECT_EQ(e3->Type, "ERROR");
  EXPECT_EQ(dynamic_cast<meta::Status*>(e3->Object.get())->Message,
            "unable to decode an event from the watch stream: got invalid watch event type: SNEEZED");
  // After that the stream is over and Next returns empty.
  EXPECT_FALSE((*w)->Next());
}

TEST(Clientset, RateLimitersAndBuildFailures) {
  FakeServer srv;
  rest::Config c = srv.Config();
  // A positive rate needs a positive burst, otherwise the clientset is not built.
  c.qps = 20;
  c.burst = 0;
  auto bad = NewForConfig(c);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "burst is required to be greater than 0 when RateLimiter is not set and QPS is set to greater than 0");

  // With 20 and 30 the clientset creates one limiter for its groups, so their requests draw on a
  // common budget.
  c.burst = 30;
  auto shared = NewForConfig(c);
  ASSERT_TRUE(shared);
  EXPECT_EQ(c.rate_limiter, nullptr);  // the caller's configuration is untouched
  auto limiter = (*shared)->CloudV1alpha1()->RESTClient()->rate_limiter();
  ASSERT_NE(limiter, nullptr);
  EXPECT_EQ((*shared)->AuthorizationV1alpha1()->RESTClient()->rate_limiter(), limiter);
  EXPECT_EQ((*shared)->FlinkV1alpha1()->RESTClient()->rate_limiter(), limiter);

  // With a rate of zero no limiter is shared: each group client has one of its own.
  c.qps = 0;
  c.burst = 0;
  auto own = NewForConfig(c);
  ASSERT_TRUE(own);
  auto a = (*own)->CloudV1alpha1()->RESTClient()->rate_limiter();
  auto b = (*own)->BillingV1alpha1()->RESTClient()->rate_limiter();
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  // A QPS of 0 and a Burst of 0: a bucket of 10.
  int accepted = 0;
  while (accepted <= 10 && a->TryAccept()) ++accepted;
  // The loop may try an eleventh time, so 10 means that the eleventh was refused; a larger bucket
  // would give 11.
  EXPECT_EQ(accepted, 10);

  c.qps = -1;
  auto none = NewForConfig(c);
  ASSERT_TRUE(none);
  EXPECT_EQ((*none)->CloudV1alpha1()->RESTClient()->rate_limiter(), nullptr);

  // A limiter set by the caller is used as it is, even though the rate is still -1.
  c.rate_limiter = std::make_shared<rest::TokenBucketRateLimiter>(1.0f, 1);
  auto given = NewForConfig(c);
  ASSERT_TRUE(given);
  EXPECT_EQ((*given)->CloudV1alpha2()->RESTClient()->rate_limiter(), c.rate_limiter);
  EXPECT_NE((*given)->Discovery(), nullptr);

  // An IPv6 bracket left open makes the host unparsable, so building fails.
  c.host = "http://[::1";
  auto unusable = NewForConfig(c);
  ASSERT_FALSE(unusable);
  EXPECT_TRUE(srv.seen.empty());
}

}  // namespace
}  // namespace cv::client::clientset
