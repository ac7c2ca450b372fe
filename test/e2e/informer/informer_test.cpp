/*
 * Runs shared informers against a sandbox API server and checks both the notifications that come
 * out and the requests that go in. The fixture changes objects on the server, the informer lists
 * and watches them on a thread of its own, and a recorder turns each notification into a line of
 * text. Tests go forward by waiting for lines or for logged watches, then compare the lines with
 * the server's request log. Changes to the server's faults have to come before the cut or the
 * start that is to meet them. The informer's thread must be joined before the objects it uses go
 * away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "pkg/client/clientset_generated/clientset/clientset.h"
#include "pkg/client/informers_generated/externalversions/billing/v1alpha1/subscriptionintent.h"
#include "platform/base/clock.h"
#include "platform/rest/informer.h"
#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/control.h"

namespace cv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace api = apis::cloud::v1alpha1;
using rest::cache::ObjectPtr;

// Every notification as a line: "add NAME", "update NAME OLDRV>NEWRV",
// "delete NAME", "tombstone KEY" (the removal noticed only by a list).
class Recorder final : public rest::cache::ResourceEventHandler {
 public:
  void OnAdd(const ObjectPtr& o) override { Note("add " + o->GetObjectMeta()->Name); }
  void OnUpdate(const ObjectPtr& a, const ObjectPtr& b) override {
    Note("update " + b->GetObjectMeta()->Name + " " + a->GetObjectMeta()->ResourceVersion + ">" +
         b->GetObjectMeta()->ResourceVersion);
  }
  void OnDelete(const ObjectPtr& o) override {
    // Tested first because a tombstone is told by its key, namespace and name as in "org/c", while
    // a watched removal is told by the object's name alone.
    if (auto* t = dynamic_cast<const rest::cache::DeletedFinalStateUnknown*>(o.get())) {
      Note("tombstone " + t->Key);
    } else {
      Note("delete " + o->GetObjectMeta()->Name);
    }
  }
  // Waits until `n` lines are in; all lines so far.
  std::vector<std::string> Wait(size_t n) {
    // Gives up after 20 s and returns what is there, which may be fewer or more than `n` lines, so
    // callers check the size before they index.
    std::unique_lock l(mu_);
    cv_.wait_for(l, 20s, [&] { return lines_.size() >= n; });
    return lines_;
  }
  std::vector<std::string> Lines() {
    std::lock_guard l(mu_);
    return lines_;
  }
  // Called on the delivery thread and read without the lock, so it has to be set before the
  // informer starts.
  std::function<void(const std::string&)> on_line;
  // Stays the default id, which equals no running thread, when a test starts its informer without
  // the fixture.
  std::thread::id run_thread;

 private:
  // The marker lines land among the notifications and count toward Wait, so a delivery from a
  // wrong thread also upsets exact comparisons of the lines.
  void Note(std::string line) {
    {
      std::lock_guard l(mu_);
      lines_.push_back(line);
      // The insert succeeds once for each new thread, and the size test lets the first one pass,
      // so each further thread is marked once.
      if (thread_ids_.insert(std::this_thread::get_id()).second && thread_ids_.size() > 1) lines_.push_back("second thread");
      if (std::this_thread::get_id() == run_thread) lines_.push_back("on the run thread");
    }
    // Outside the lock, so that `on_line` may call Lines or cancel the run without blocking on
    // `mu_`, which is not recursive.
    cv_.notify_all();
    if (on_line) on_line(line);
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::set<std::thread::id> thread_ids_;
};

// The server is a plain member, so each test has its own objects, faults and request log, and can
// count requests from index 0.
class InformerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    rest::Config c;
    c.host = api_.url();
    c.timeout = 30s;
    auto cs = client::clientset::NewForConfig(c);
    ASSERT_TRUE(cs) << cs.error().message();
    cs_ = *cs;
    api_.Control("POST", "/_sandbox/seed", R"({"apiVersion": "v1", "kind": "Namespace", "metadata": {"name": "org"}})");
  }
  // An informer over the instances of "org", run on a thread of its own until Stop.
  void Start(std::function<void(meta::ListOptions&)> tweak = nullptr,
             rest::cache::Backoff backoff = {50ms, 200ms, 120000ms}) {
    // A copy of the shared pointer for the lambda, which then keeps the clientset alive without
    // holding the fixture.
    auto cs = cs_;
    auto lw = rest::cache::NewListWatch<api::PulsarInstance, api::PulsarInstanceList>(
        [cs] { return cs->CloudV1alpha1()->PulsarInstances("org"); }, std::move(tweak));
    informer_ = std::make_unique<rest::cache::SharedIndexInformer>(lw, std::make_shared<api::PulsarInstance>(), 0ms,
                                                                   rest::cache::Indexers{}, backoff);
    // Added before Run, so that the adds of the first list reach the recorder.
    informer_->AddEventHandler(recorder_);
    auto [ctx, cancel] = http::Context::Background().WithCancel();
    // Stored before the thread starts, since a handler may call it from the delivery thread.
    cancel_ = cancel;
    runner_ = std::thread([this, ctx = ctx] {
      recorder_->run_thread = std::this_thread::get_id();
      informer_->Run(ctx);
      // Written on the runner thread; read it only after a join.
      returned_ = std::chrono::steady_clock::now();
    });
  }
  // May run more than once, or with no Start before it: an empty `cancel_` is skipped and a joined
  // thread is no longer joinable. The join is needed because destroying a joinable std::thread
  // ends the process.
  void Stop() {
    if (cancel_) cancel_();
    if (runner_.joinable()) runner_.join();
  }
  void TearDown() override { Stop(); }

  // Creates the instance, or updates it if the name exists. Putting the same label again still
  // counts as a change and gives an update.
  void Put(const std::string& name, const std::string& label = "a") {
    api_.Control("POST", "/_sandbox/seed",
                 R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarInstance", "metadata": {"name": ")" +
                     name + R"(", "namespace": "org", "labels": {"tier": ")" + label + R"("}}, "spec": {}})");
  }
  // Goes through the ordinary API rather than a control path. Its path ends in the name, so
  // Requests leaves it out.
  void Remove(const std::string& name) {
    e2e::HttpCall("DELETE", api_.url() + "/apis/cloud.corvane.io/v1alpha1/namespaces/org/pulsarinstances/" + name);
  }
  // The logged requests to the instances: "list <query>" or "watch <query>".
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    json log = json::parse(api_.Requests());
    for (const auto& e : log["items"]) {
      if (e["path"] != "/apis/cloud.corvane.io/v1alpha1/namespaces/org/pulsarinstances") continue;
      std::string q = e["rawQuery"];
      out.push_back((q.find("watch=true") != std::string::npos ? "watch " : "list ") + q);
    }
    return out;
  }
  std::string Rv() { return informer_->LastSyncResourceVersion(); }
  // Counts all watches since the server started, not new ones. After about 10 s it returns without
  // a failure, and the caller's own checks have to notice.
  void WaitForWatches(size_t n) {
    for (int i = 0; i < 400; ++i) {
      size_t w = 0;
      for (const auto& r : Requests()) w += r.starts_with("watch ");
      if (w >= n) return;
      std::this_thread::sleep_for(25ms);
    }
  }

  e2e::SandboxAPIServer api_;
  std::shared_ptr<client::clientset::Clientset> cs_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::unique_ptr<rest::cache::SharedIndexInformer> informer_;
  std::function<void()> cancel_;
  std::thread runner_;
  std::chrono::steady_clock::time_point returned_;
};

TEST_F(InformerE2E, ListsThenWatchesFromTheListsVersionWithTheRequestLinesOfTheClient) {
  Put("a");
  Put("b");
  Start();
  recorder_->Wait(2);
  WaitForWatches(1);
  // Read once the first watch is logged and before anything changes, so this is still the version
  // the list gave.
  std::string list_rv = Rv();
  Put("a", "b");
  Put("c");
  Remove("b");
  auto lines = recorder_->Wait(5);
  ASSERT_EQ(lines.size(), 5u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "add a");
  EXPECT_EQ(lines[1], "add b");
  EXPECT_TRUE(lines[2].starts_with("update a ")) << lines[2];
  EXPECT_EQ(lines[3], "add c");
  EXPECT_EQ(lines[4], "delete b");

  auto reqs = Requests();
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs[0], "list limit=500&resourceVersion=0");
  // allowWatchBookmarks, resourceVersion of the list, timeoutSeconds in [300, 600) and the same as timeout.
  const std::string& w = reqs[1];
  std::string prefix = "watch allowWatchBookmarks=true&resourceVersion=" + list_rv + "&timeout=";
  ASSERT_TRUE(w.starts_with(prefix)) << w;
  size_t ts = w.find("&timeoutSeconds=");
  ASSERT_NE(ts, std::string::npos) << w;
  // 16 is the length of "&timeoutSeconds=", and the search from `ts + 1` skips the ampersand it
  // starts with. For "&timeoutSeconds=437&watch=true" this gives 437, and `timeout` must then read
  // "7m17s".
  int seconds = std::stoi(w.substr(ts + 16, w.find('&', ts + 1) - ts - 16));
  EXPECT_GE(seconds, 300);
  EXPECT_LT(seconds, 600);
  std::string timeout = w.substr(prefix.size(), ts - prefix.size());
  EXPECT_EQ(timeout, (seconds >= 600 ? "10m" : "") + std::to_string(seconds / 60) + "m" + std::to_string(seconds % 60) + "s")
      << w;
  EXPECT_TRUE(w.ends_with("&watch=true")) << w;
  // One delivery thread, not the one that runs the informer.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "second thread"), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "on the run thread"), 0);
}

TEST_F(InformerE2E, ACutWatchResumesFromTheLastVersionAndAnExpiredOneRelists) {
  Put("a");
  Start();
  recorder_->Wait(1);
  WaitForWatches(1);
  Put("b");
  recorder_->Wait(2);
  // The version reached with the add of b; the watches after the cut must all start from it.
  std::string seen = Rv();
  // Changes made while no watch is open reach the handlers once, in order.
  api_.Control("POST", "/_sandbox/faults", R"({"watch": true, "status": 500, "times": 2})");
  // The fault is already set, so the next two watches fail and the changes below are made with
  // none open.
  api_.Control("POST", "/_sandbox/cut-watches");
  Put("c");
  Put("a", "b");
  auto lines = recorder_->Wait(4);
  ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[2], "add c");
  EXPECT_TRUE(lines[3].starts_with("update a ")) << lines[3];
  // The first watch, the two that fail and the one that succeeds. With the list before them that
  // makes five requests, of which indexes 2 to 4 are the re-watches.
  WaitForWatches(4);
  auto reqs = Requests();
  ASSERT_GE(reqs.size(), 5u) << testing::PrintToString(reqs);
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_NE(reqs[i].find("resourceVersion=" + seen + "&"), std::string::npos) << reqs[i];  // re-watched, no relist
  }

  // Too many changes while cut: the version expires, the list is taken again
  // and a removal it reveals comes as a tombstone.
  api_.Control("POST", "/_sandbox/config", R"({"history": 2})");
  api_.Control("POST", "/_sandbox/faults", R"({"watch": true, "status": 500, "times": 1})");
  api_.Control("POST", "/_sandbox/cut-watches");
  // Four changes against a history of 2, so the version the informer holds is no longer covered
  // when it watches again.
  Remove("c");
  Put("d");
  Put("e");
  Put("f");
  // Four lines from before and six from the new list: d, e and f added, c gone, and a and b told
  // as updates although they did not change again.
  lines = recorder_->Wait(10);
  std::vector<std::string> tail(lines.begin() + 4, lines.end());
  // Sorted so that the checks don't depend on the order within the new list: "add" comes before
  // "tombstone", and that before "update".
  std::sort(tail.begin(), tail.end());
  EXPECT_EQ(tail[0], "add d");
  EXPECT_EQ(tail[1], "add e");
  EXPECT_EQ(tail[2], "add f");
  EXPECT_EQ(tail[3], "tombstone org/c");
  EXPECT_TRUE(tail[4].starts_with("update a ")) << tail[4];
  EXPECT_TRUE(tail[5].starts_with("update b ")) << tail[5];
  reqs = Requests();
  // Unlike the first list, this one names no resourceVersion.
  EXPECT_NE(std::find(reqs.begin(), reqs.end(), "list limit=500"), reqs.end()) << testing::PrintToString(reqs);
}

// A server whose every watch expires at once: the first expiry lists again
// at once, the ones after it wait as failures do (800 ms, doubling).
TEST_F(InformerE2E, WatchesThatAlwaysExpireBackOff) {
  Put("a");
  // No "times" here, so the fault holds for every watch of the test.
  api_.Control("POST", "/_sandbox/faults", R"({"watch": true, "status": 410, "event": true})");
  // Adds up the waits asked for, so the test can check them against the back-off. The informer
  // holds its address, so Stop has to come before it goes out of scope.
  FakeClock clock;
  Start(nullptr, rest::cache::Backoff{800ms, 30000ms, 120000ms, &clock});
  std::vector<std::string> reqs;
  for (int i = 0; i < 400; ++i) {
    reqs = Requests();
    // Six lists with a watch between each two make the 11 requests expected below.
    if (std::count_if(reqs.begin(), reqs.end(), [](const auto& r) { return r.starts_with("list "); }) >= 6) break;
    std::this_thread::sleep_for(25ms);
  }
  Stop();
  auto slept = clock.Slept();
  reqs = Requests();
  ASSERT_GE(reqs.size(), 11u) << testing::PrintToString(reqs);
  for (size_t i = 0; i < reqs.size(); ++i) EXPECT_EQ(reqs[i].substr(0, 5), i % 2 == 0 ? "list " : "watch") << i;
  EXPECT_EQ(reqs[2], "list limit=500");  // the first expiry: listed again, with no version
  // Lists 3 to 6 each came after a wait: at least 0.8 + 1.6 + 3.2 + 6.4 s.
  size_t lists = (reqs.size() + 1) / 2;
  std::chrono::nanoseconds least{0};
  // For 6 lists the steps are 800, 1600, 3200 and 6400 ms, 12 s in all. The cap of 30 s applies
  // from the ninth list on.
  for (size_t k = 3, step = 800; k <= lists; ++k, step = std::min<size_t>(step * 2, 30000)) {
    least += std::chrono::milliseconds(step);
  }
  EXPECT_GE(slept, least) << lists << " lists";
  // For 6 lists the bound is 84 s, which leaves room for longer waits and for one whose list was
  // not sent before Stop.
  EXPECT_LE(slept, 2 * least + 60s) << lists << " lists";
}

// A server whose pages name the continue token they were asked with: the
// list fails there and is taken again from its first page after the
// back-off; nothing reaches the handlers.
TEST_F(InformerE2E, AListThatRepeatsItsContinueTokenFailsAndIsTakenAgain) {
  Put("a");
  Put("b");
  Put("c");
  api_.Control("POST", "/_sandbox/config", R"({"repeatContinue": true})");
  FakeClock clock;
  // One object a page, so that a list of three needs a continue token at all.
  Start([](meta::ListOptions& o) { o.Limit = 1; }, rest::cache::Backoff{800ms, 30000ms, 120000ms, &clock});
  for (int i = 0; i < 400 && Requests().size() < 6; ++i) std::this_thread::sleep_for(25ms);
  Stop();
  auto reqs = Requests();
  ASSERT_GE(reqs.size(), 6u);
  for (size_t i = 0; i < reqs.size(); ++i) {
    // Each attempt is two requests: a first page without a token, then one with it, after which
    // the list fails.
    EXPECT_EQ(reqs[i].find("continue=") == std::string::npos, i % 2 == 0) << i << ": " << reqs[i];
  }
  // Six requests are three attempts with two waits between them, each counted at the shortest
  // step, so at least 1.6 s.
  EXPECT_GE(clock.Slept(), 800ms * ((reqs.size() - 1) / 2));
  EXPECT_EQ(recorder_->Lines(), std::vector<std::string>{});
}

TEST_F(InformerE2E, TheTweakHookChangesAFreshCopyForEveryRequest) {
  Put("gold", "gold");
  Put("plain", "plain");
  int calls = 0;
  Start([&calls](meta::ListOptions& o) {
    ++calls;
    // Appends rather than assigns, so options kept from an earlier request would show as
    // "tier=gold,tier=gold". The check for "tier%3Dgold&" below would then fail.
    o.LabelSelector += o.LabelSelector.empty() ? "tier=gold" : ",tier=gold";
  });
  recorder_->Wait(1);
  WaitForWatches(1);
  api_.Control("POST", "/_sandbox/cut-watches");
  WaitForWatches(2);
  // Doesn't match the selector, so it must give no line; the update of gold, made after it, has to
  // be the second line.
  Put("plain", "plain2");
  Put("gold", "gold");
  auto lines = recorder_->Wait(2);
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "add gold");
  EXPECT_TRUE(lines[1].starts_with("update gold ")) << lines[1];
  Stop();
  auto reqs = Requests();
  ASSERT_GE(reqs.size(), 3u);
  for (const auto& r : reqs) EXPECT_NE(r.find("labelSelector=tier%3Dgold&"), std::string::npos) << r;
  // The hook ran once for each list and watch. `calls` is a plain int, read only after Stop has
  // joined the runner.
  EXPECT_EQ(calls, static_cast<int>(reqs.size()));
}

TEST_F(InformerE2E, AHandlerThatCancelsEndsTheRunAndItsWatchPromptly) {
  Put("a");
  std::chrono::steady_clock::time_point cancelled;
  recorder_->on_line = [&](const std::string& line) {
    if (line == "add b") {
      cancelled = std::chrono::steady_clock::now();
      // Cancels from inside a notification, so Run has to end although a handler is what asked for
      // it.
      cancel_();
    }
  };
  Start();
  recorder_->Wait(1);
  WaitForWatches(1);
  Put("b");
  // Joined directly, since Stop would cancel by itself and hide a handler's cancel that had no
  // effect.
  runner_.join();
  EXPECT_LT(returned_ - cancelled, 1s);
  Put("c");
  // Time for a stray notification of c to arrive, had the watch or the delivery outlived the run.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(recorder_->Lines(), (std::vector<std::string>{"add a", "add b"}));
}

TEST(SubscriptionIntentInformer, AnEmptyNamespaceListsAndWatchesEveryNamespaceWithTheHook) {
  e2e::SandboxAPIServer api;
  rest::Config c;
  c.host = api.url();
  c.timeout = 30s;
  auto cs = client::clientset::NewForConfig(c);
  ASSERT_TRUE(cs) << cs.error().message();
  for (const char* ns : {"one", "two"}) {
    api.Control("POST", "/_sandbox/seed",
                std::string(R"({"apiVersion": "billing.corvane.io/v1alpha1", "kind": "SubscriptionIntent",
                                "metadata": {"name": "si", "namespace": ")") + ns + R"(", "labels": {"a": "b"}}})");
  }
  // The empty namespace makes the request path one without a "namespaces" part, as checked below.
  auto informer = client::informers::billing::v1alpha1::NewFilteredSubscriptionIntentInformer(
      *cs, "", 0ms, {}, [](meta::ListOptions& o) { o.LabelSelector = "a=b"; });
  auto recorder = std::make_shared<Recorder>();
  informer->AddEventHandler(recorder);
  auto [ctx, cancel] = http::Context::Background().WithCancel();
  std::thread run([&, ctx = ctx] { informer->Run(ctx); });
  auto lines = recorder->Wait(2);
  cancel();
  // Joined before the assertions, since one that returned early would otherwise destroy a running
  // thread.
  run.join();
  // Both objects are named "si" and differ only in namespace, so two adds show that they are kept
  // apart.
  EXPECT_EQ(lines, (std::vector<std::string>{"add si", "add si"}));
  json log = json::parse(api.Requests());
  ASSERT_GE(log["items"].size(), 1u);
  EXPECT_EQ(log["items"][0]["path"], "/apis/billing.corvane.io/v1alpha1/subscriptionintents");
  EXPECT_EQ(log["items"][0]["rawQuery"], "labelSelector=a%3Db&limit=500&resourceVersion=0");
}

}  // namespace
}  // namespace cv
