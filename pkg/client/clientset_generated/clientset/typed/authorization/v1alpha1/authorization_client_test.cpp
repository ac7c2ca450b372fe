/*
 * Drives the authorization clients of a complete clientset against a transport that stays in the
 * process, and compares the requests they produce. FakeServer supplies the configuration, the
 * clientset built from it sends through the recording function, and each case then checks method,
 * path with query, and body. A second test looks at how the group's defaults are applied to a
 * configuration and what is left alone in the caller's.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "pkg/client/clientset_generated/clientset/clientset.h"

namespace cv::client::clientset {
namespace {

using namespace std::chrono_literals;
namespace api = ::cv::apis::authorization::v1alpha1;

// One request as the transport saw it; url starts at "/apis", without scheme and host.
struct Seen {
  std::string method, url, body;
};

// A transport that records each request and answers an empty object.
struct FakeServer {
  std::vector<Seen> seen;
  // The returned transport captures this object, so the FakeServer has to outlive the clients
  // built from the configuration.
  rest::Config Config() {
    rest::Config c;
    c.host = "http://127.0.0.1:1";
    // Shows up as timeout=30s in the queries of the requests other than the list.
    c.timeout = 30s;
    // A negative rate turns the client-side rate limiter off, so the cases run without waiting.
    c.qps = -1;
    c.transport = http::RoundTripperFunc([this](http::Request r) -> Result<http::Response> {
      seen.push_back({r.method, r.url.substr(r.url.find("/apis")), r.body});
      http::Response resp;
      resp.status = 200;
      resp.header.Set("Content-Type", "application/json");
      // The same body answers each call; the single user in it is what the decoding check at the
      // end of the test reads.
      resp.body = R"({"metadata":{"name":"N"},"status":{"users":[{"kind":"User","name":"u"}]}})";
      return resp;
    });
    return c;
  }
};

// Throws the decoded value away and keeps the error, so that calls with different result types fit
// the one signature in the case table.
template <class T>
Result<void> Drop(const Result<T>& r) {
  if (!r) return Fail(r.error());
  return {};
}

const std::string kBase = "/apis/authorization.corvane.io/v1alpha1";

TEST(AuthorizationClient, PathsAndBodies) {
  FakeServer srv;
  auto cs = NewForConfig(srv.Config());
  ASSERT_TRUE(cs) << cs.error().message();
  auto* g = (*cs)->AuthorizationV1alpha1();
  http::Context ctx;
  // Left without a name: Create posts to the collection, while UpdateStatus needs the name for its
  // path.
  api::SelfSubjectUserReview empty_review;
  api::SelfSubjectUserReview named_review;
  named_review.ObjectMeta.Name = "r";
  api::IamAccount account;
  account.ObjectMeta.Name = "a";
  struct Case {
    std::string name;
    std::function<Result<void>()> call;
    Seen want;
  } cases[] = {
      // What `auth user-review` sends.
      {"user review", [&] { return Drop(g->SelfSubjectUserReviews()->Create(ctx, empty_review, {})); },
       {"POST", kBase + "/selfsubjectuserreviews?timeout=30s",
        R"({"kind":"SelfSubjectUserReview","apiVersion":"authorization.corvane.io/v1alpha1","metadata":{"creationTimestamp":null},"spec":{},"status":{"users":null}})"}},
      {"review status", [&] { return Drop(g->SelfSubjectUserReviews()->UpdateStatus(ctx, named_review, {})); },
       {"PUT", kBase + "/selfsubjectuserreviews/r/status?timeout=30s",
        R"({"kind":"SelfSubjectUserReview","apiVersion":"authorization.corvane.io/v1alpha1","metadata":{"name":"r","creationTimestamp":null},"spec":{},"status":{"users":null}})"}},
      {"role review", [&] { return Drop(g->SubjectRoleReviews()->Get(ctx, "x", {})); },
       {"GET", kBase + "/subjectrolereviews/x?timeout=30s", ""}},
      {"account status", [&] { return Drop(g->IamAccounts("ns")->UpdateStatus(ctx, account, {})); },
       {"PUT", kBase + "/namespaces/ns/iamaccounts/a/status?timeout=30s",
        R"({"kind":"IamAccount","apiVersion":"authorization.corvane.io/v1alpha1","metadata":{"name":"a","creationTimestamp":null},"spec":{},"status":{}})"}},
      {"accounts of all namespaces", [&] { return Drop(g->IamAccounts("")->List(ctx, {})); },
       {"GET", kBase + "/iamaccounts", ""}},
      {"patch without a namespace",
       [&] { return Drop(g->IamAccounts("")->Patch(ctx, "a", rest::typed::kMergePatchType, "{}", {}, {})); },
       {"PATCH", kBase + "/iamaccounts/a?timeout=30s", "{}"}},
  };
  // Clearing the record first makes the count of one hold for each case by itself.
  for (auto& tc : cases) {
    srv.seen.clear();
    auto r = tc.call();
    ASSERT_TRUE(r) << tc.name << ": " << r.error().message();
    ASSERT_EQ(srv.seen.size(), 1u) << tc.name;
    EXPECT_EQ(srv.seen[0].method, tc.want.method) << tc.name;
    EXPECT_EQ(srv.seen[0].url, tc.want.url) << tc.name;
    EXPECT_EQ(srv.seen[0].body, tc.want.body) << tc.name;
  }
  // The caller's review keeps its empty type information.
  EXPECT_EQ(empty_review.TypeMeta, meta::TypeMeta{});

  // The answer's users are decoded into a new record.
  auto got = g->SelfSubjectUserReviews()->Create(ctx, empty_review, {});
  ASSERT_TRUE(got);
  ASSERT_EQ(got->Status.Users.size(), 1u);
  EXPECT_EQ(got->Status.Users[0].Name, "u");

  // Without a namespace, named creates and reads fail before any request.
  srv.seen.clear();
  EXPECT_FALSE(g->IamAccounts("")->Create(ctx, account, {}));
  EXPECT_FALSE(g->IamAccounts("")->Get(ctx, "a", {}));
  EXPECT_TRUE(srv.seen.empty());
}

TEST(AuthorizationClient, ConfigDefaultsKeepTheCallersConfiguration) {
  FakeServer srv;
  // c stands for the caller's configuration; setConfigDefaults changes its argument, so it gets a
  // copy.
  rest::Config c = srv.Config();
  c.user_agent = "mine";
  rest::Config copy = c;
  typed::authorization::v1alpha1::setConfigDefaults(copy);
  EXPECT_EQ(copy.user_agent, "mine");
  EXPECT_EQ(copy.api_path, "/apis");
  ASSERT_TRUE(copy.group_version);
  EXPECT_EQ(copy.group_version->Group, "authorization.corvane.io");
  EXPECT_EQ(copy.group_version->Version, "v1alpha1");
  // With no agent set, the defaults supply one, where "mine" was kept before.
  c.user_agent = "";
  copy = c;
  typed::authorization::v1alpha1::setConfigDefaults(copy);
  EXPECT_FALSE(copy.user_agent.empty());
  ASSERT_TRUE(typed::authorization::v1alpha1::AuthorizationV1alpha1Client::NewForConfig(c));
  // c still has neither agent nor group version, so NewForConfig put its defaults elsewhere.
  EXPECT_TRUE(c.user_agent.empty());
  EXPECT_FALSE(c.group_version);
}

}  // namespace
}  // namespace cv::client::clientset
