// cvctl create subscription against a scripted sandbox API server: the intent
// sent and followed through its watch, the portal request made once, and the
// endings (activated, cancelled) with their texts.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/control.h"
#include "test/e2e/support/process.h"

namespace cv::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Drives cvctl create subscription while playing the part of the controller that would settle the
// intent. A test starts the command on a second thread, waits until its watch is open, changes the
// stored intent through the sandbox's control calls, and then joins the thread to compare output,
// exit status and the requests logged. One server is shared by the suite, so objects, faults,
// reactions and the log must be reset between cases. The namespace org in these paths is the one
// that Run writes into the configuration.
const std::string kIntents = "/apis/billing.corvane.io/v1alpha1/namespaces/org/subscriptionintents";
const std::string kPortal = "/apis/billing.corvane.io/v1alpha1/namespaces/org/customerportalrequests";
constexpr const char* kPreparing = "Preparing the subscription, please wait...\n";
constexpr const char* kCancelled = "Subscription intent has been cancelled.\n";
constexpr const char* kActivated = "Subscription has been activated.\n";
constexpr const char* kPay = "To activate your subscription, please pay the initial invoice.\n";

// Start and Join must come in pairs: destroying runner_ while it is still joinable ends the whole
// test program. result_ belongs to the second thread until Join returns.
class CreateSubscriptionE2E : public ::testing::Test {
 public:  // the scripts of the cases below call in
  static void SetUpTestSuite() { api_ = new SandboxAPIServer(); }
  static void TearDownTestSuite() { delete api_; }
  // Clears what an earlier test may have left on the shared server, including the reaction that
  // the offer test installs. The portal's answer is given a URL with an escape character and a
  // U+009B in it, which the output must not contain. The log is cleared last, so it starts empty
  // for the test.
  void SetUp() override {
    api_->Control("DELETE", "/_sandbox/objects");
    api_->Control("DELETE", "/_sandbox/faults");
    Reaction("subscriptionintents", "null");
    api_->Control("POST", "/_sandbox/create-responses",
                  R"({"group": "billing.corvane.io", "resource": "customerportalrequests",
                      "merge": {"status": {"url": "https://pay.example/session/1\u001b[2J\u009b31m"}}})");
    api_->ClearRequests();
  }
  // A controller stand-in that merges `merge` into each new object after 0.2 s.
  void Reaction(const std::string& resource, const std::string& merge) {
    // merge is pasted in as JSON text, so it may be an object or null.
    api_->Control("POST", "/_sandbox/reactions",
                  R"({"group": "billing.corvane.io", "resource": ")" + resource + R"(", "delay": 0.2, "merge": )" +
                      merge + "}");
  }

  // Runs in the foreground and returns once the command ends or the 60 seconds are over. The fixed
  // words go in front of the given ones: {"sub1"} becomes --keyring-backend file create
  // subscription sub1.
  ProcessResult Run(std::vector<std::string> args) {
    std::filesystem::create_directories(dir_.Path("cfg"));
    WriteFile(dir_.Path("cfg/config"), ConfigFile(api_->url(), "context:\n  namespace: org\n"), 0600);
    ProcessOptions o;
    o.env["CVCTL_CONFIG_DIR"] = dir_.Path("cfg");
    o.timeout = std::chrono::seconds(60);
    args.insert(args.begin(), {"--keyring-backend", "file", "create", "subscription"});
    return RunCvctl(args, dir_.path(), o);
  }
  // Runs the command on a thread of its own; Join waits for it.
  void Start(std::vector<std::string> args) {
    // args is captured by value because the parameter is gone when Start returns, while the thread
    // still needs it.
    runner_ = std::thread([this, args] { result_ = Run(args); });
  }
  ProcessResult Join() {
    // Only after the join may result_ be read; the join also makes the thread's write visible
    // here.
    runner_.join();
    return result_;
  }

  json Log() { return json::parse(api_->Requests())["items"]; }
  // The logged requests of `method` to `path`.
  std::vector<json> Sent(const std::string& method, const std::string& path) {
    // The path must match exactly and the query is logged apart from it, so lists and watches of
    // the intents both count, but a GET of a single intent, as Intent sends, does not.
    std::vector<json> out;
    json log = Log();
    for (const auto& e : log) {
      if (e["method"] == method && e["path"] == path) out.push_back(e);
    }
    return out;
  }
  // Waits until `n` watches of the intents have been opened.
  void WaitForWatch(size_t n = 1) {
    // Looks every 25 ms, 1200 times, so for at least 30 seconds. Scripts wait for this so that
    // their changes reach the command as watch events and are not already part of its first list.
    for (int i = 0; i < 1200; ++i) {
      size_t w = 0;
      for (const auto& e : Sent("GET", kIntents)) w += e["rawQuery"].get<std::string>().find("watch=true") != std::string::npos;
      if (w >= n) return;
      std::this_thread::sleep_for(25ms);
    }
    // Leaves only this helper, not the test, so the caller still gets to Join.
    FAIL() << "no watch of the intents";
  }
  json Intent(const std::string& name) { return json::parse(HttpCall("GET", api_->url() + kIntents + "/" + name)); }
  // The stored intent `name` with `status` merged in (its uid kept).
  void SetStatus(const std::string& name, const json& status) {
    // Reads, changes and stores the object. update replaces whole top-level keys of status and
    // keeps the others: a paymentIntentName set earlier survives a later change that brings only
    // conditions. The resourceVersion just read is dropped rather than sent back.
    json obj = Intent(name);
    obj["status"].update(status);
    obj["metadata"].erase("resourceVersion");
    api_->Control("POST", "/_sandbox/seed", obj.dump());
  }
  // Keeps the order given and allows a type twice, which the case about the first condition
  // depends on.
  static json Conditions(std::initializer_list<std::pair<const char*, const char*>> cs) {
    json out = json::array();
    for (auto [t, s] : cs) out.push_back({{"type", t}, {"status", s}});
    return {{"conditions", out}};
  }
  // Puts an intent in place without the command, for a name that is already taken or for an intent
  // that is not the one followed.
  void Seed(const std::string& name, const json& status = json::object()) {
    api_->Control("POST", "/_sandbox/seed",
                  json{{"apiVersion", "billing.corvane.io/v1alpha1"}, {"kind", "SubscriptionIntent"},
                       {"metadata", {{"name", name}, {"namespace", "org"}}},
                       {"spec", {{"offerRef", {{"kind", "PublicOffer"}, {"name", "CV2_OD_HOSTED_CLOUD"}}}}},
                       {"status", status}}
                      .dump());
  }

  static inline SandboxAPIServer* api_ = nullptr;
  TempDir dir_;
  std::thread runner_;
  ProcessResult result_;
};

TEST_F(CreateSubscriptionE2E, APaymentIntentAsksForThePortalOnceThenTheActivationEndsIt) {
  Start({"sub1"});
  WaitForWatch();
  // Three changes with the same payment intent; subscriptionName differs so that each one really
  // alters the object. The pauses let the command handle them one at a time, and still just one
  // portal request may result.
  for (int i = 0; i < 3; ++i) {
    SetStatus("sub1", {{"paymentIntentName", "pi-1"}, {"subscriptionName", "step-" + std::to_string(i)}});
    std::this_thread::sleep_for(300ms);
  }
  json done = Conditions({{"Succeeded", "True"}});
  // Holds an escape, a bell and U+009B, the last as its two UTF-8 bytes. The literal is split
  // before 2J because a hex escape takes every hex digit that follows and would swallow the 2.
  done["setupIntentName"] = "seti-9\x1b]0;owned\x07\xc2\x9b" "2J";
  SetStatus("sub1", done);
  auto r = Join();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Only the control characters are dropped and the printable rest of each sequence stays, which
  // is why [2J31m is left on the URL and ]0;owned2J on the setup intent.
  EXPECT_EQ(r.out, std::string(kPreparing) + kPay + "Open the following URL:\n\nhttps://pay.example/session/1[2J31m\n\n" +
                       kActivated + "Please visit the customer portal to setup a payment method (seti-9]0;owned2J).\n");
  EXPECT_EQ(r.err, "");

  auto posts = Sent("POST", kIntents);
  ASSERT_EQ(posts.size(), 1u);
  // Compared as raw text, so the order of the parameters counts too.
  EXPECT_EQ(posts[0]["rawQuery"], "fieldManager=cvctl-create&timeout=30s");
  // Parsed on both sides, so key order is free, but the null creationTimestamp and the empty
  // status have to be there.
  EXPECT_EQ(json::parse(posts[0]["body"].get<std::string>()),
            json::parse(R"({"kind":"SubscriptionIntent","apiVersion":"billing.corvane.io/v1alpha1",
                            "metadata":{"name":"sub1","namespace":"org","creationTimestamp":null},
                            "spec":{"offerRef":{"kind":"PublicOffer","name":"CV2_OD_HOSTED_CLOUD"}},"status":{}})"));
  auto portal = Sent("POST", kPortal);
  ASSERT_EQ(portal.size(), 1u);
  EXPECT_EQ(portal[0]["rawQuery"], "fieldManager=cvctl-create&timeout=30s");
  json body = json::parse(portal[0]["body"].get<std::string>());
  EXPECT_EQ(body["metadata"], json::parse(R"({"generateName":"subscribe-","namespace":"org","creationTimestamp":null})"));
  EXPECT_EQ(body["spec"], json::parse(R"({"returnURL":"https://console.corvane.io/"})"));
  // The informer's own requests: a list from version 0, then watches.
  auto gets = Sent("GET", kIntents);
  // Guards the two indexed reads that follow.
  ASSERT_GE(gets.size(), 2u);
  EXPECT_EQ(gets[0]["rawQuery"], "limit=500&resourceVersion=0");
  // Only the start is compared, because the version to watch from depends on what the shared
  // server has stored so far.
  EXPECT_TRUE(gets[1]["rawQuery"].get<std::string>().starts_with("allowWatchBookmarks=true&resourceVersion=")) << gets[1];
}

TEST_F(CreateSubscriptionE2E, EndingsOfTheFollowedIntent) {
  // script runs once the watch is open; out is what must follow the preparing line.
  struct Case {
    std::string name;
    std::function<void(CreateSubscriptionE2E&)> script;
    std::string out;
  } cases[] = {
      {"succeeded and cancelled", [](CreateSubscriptionE2E& t) {
         // Both conditions hold at once, and the cancellation wins.
         t.SetStatus("s", Conditions({{"Succeeded", "True"}, {"Cancelled", "True"}}));
       }, kCancelled},
      {"succeeded and a payment intent", [](CreateSubscriptionE2E& t) {
         // Success arrives together with a payment intent, so the command ends without asking for
         // payment or for the portal.
         json st = Conditions({{"Succeeded", "True"}});
         st["paymentIntentName"] = "pi";
         t.SetStatus("s", st);
       }, kActivated},
      {"only the first condition of a type counts", [](CreateSubscriptionE2E& t) {
         // The first Cancelled says False and hides the second, which leaves Succeeded to decide.
         t.SetStatus("s", Conditions({{"Cancelled", "False"}, {"Cancelled", "True"}, {"Succeeded", "True"}}));
       }, kActivated},
      {"another intent's events are ignored", [](CreateSubscriptionE2E& t) {
         // If the other intent were followed, the output would say activated. The pause gives its
         // event time to arrive before the one that counts.
         t.Seed("other", Conditions({{"Succeeded", "True"}}));
         std::this_thread::sleep_for(300ms);
         t.SetStatus("s", Conditions({{"Cancelled", "True"}}));
       }, kCancelled},
      {"a deletion timestamp", [](CreateSubscriptionE2E& t) {
         // The object is still stored, only marked as being deleted, and that alone ends the wait.
         json obj = t.Intent("s");
         obj["metadata"]["deletionTimestamp"] = "2026-01-01T00:00:00Z";
         obj["metadata"].erase("resourceVersion");
         t.api_->Control("POST", "/_sandbox/seed", obj.dump());
       }, kCancelled},
      {"removed without a deciding state", [](CreateSubscriptionE2E& t) {
         // No condition was ever set, so the removal itself is taken as a cancellation.
         HttpCall("DELETE", t.api_->url() + kIntents + "/s");
       }, kCancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Called by hand because the framework runs it once per test, not per case. Without it the
    // intent s would still exist, and WaitForWatch would count the watch of the case before.
    SetUp();
    Start({"s"});
    WaitForWatch();
    c.script(*this);
    auto r = Join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kPreparing + c.out);
    EXPECT_EQ(Sent("POST", kPortal).size(), 0u);
  }
}

TEST_F(CreateSubscriptionE2E, AnExistingIntentFailsUnlessContinuedByName) {
  Seed("taken");
  auto r = Run({"taken"});
  EXPECT_EQ(r.status, 1);
  // The preparing line is missing too: it is printed only after the intent has been created or
  // taken over.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: failed to create subscription intent: subscriptionintents.billing.corvane.io \"taken\" "
                   "already exists\n");

  // With --continue the same name is no error: the stored intent is followed to its end like a new
  // one.
  Start({"taken", "--continue"});
  WaitForWatch();
  SetStatus("taken", Conditions({{"Succeeded", "True"}}));
  r = Join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("(continuing with subscription setup)\n") + kPreparing + kActivated);
}

// The server's own message is shown without the controls it may hold.
TEST_F(CreateSubscriptionE2E, APortalFailureIsReportedAndTheWaitGoesOn) {
  struct Case {
    std::string fault;  // extra members of the fault
    std::string shown;  // the message shown
  };
  const Case cases[] = {
      {"", "Internal error occurred: injected failure"},
      {R"(, "message": "no portal\u009b2J\u001b]0;t\u0007 today")", "no portal2J]0;t today"},
  };
  // Every case creates an intent named s, so the objects and the log are cleared each time; the
  // fault needs no removal since its single answer has been used.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    api_->Control("DELETE", "/_sandbox/objects");
    api_->ClearRequests();
    // c.fault is pasted in before the closing brace and so starts with a comma. The fault answers
    // once: a second portal request would succeed and print a URL.
    api_->Control("POST", "/_sandbox/faults",
                  R"({"method": "POST", "path": ")" + kPortal + R"(", "status": 500, "times": 1)" + c.fault + "}");
    Start({"s"});
    WaitForWatch();
    SetStatus("s", {{"paymentIntentName", "pi"}});
    // Waits up to about 10 seconds for the failed request, so that the next change surely comes
    // after it.
    for (int i = 0; i < 400 && Sent("POST", kPortal).empty(); ++i) std::this_thread::sleep_for(25ms);
    SetStatus("s", {{"paymentIntentName", "pi"}, {"subscriptionName", "x"}});  // no second portal request
    std::this_thread::sleep_for(300ms);
    SetStatus("s", Conditions({{"Succeeded", "True"}}));
    auto r = Join();
    EXPECT_EQ(r.status, 0) << r.err;
    // The payment text appears without a URL, and the activation still ends the command with
    // status 0.
    EXPECT_EQ(r.out, std::string(kPreparing) + kPay + kActivated);
    EXPECT_EQ(r.err, "Unable to open the customer portal, please visit the CV Cloud console.\nError: " + c.shown);
    EXPECT_EQ(Sent("POST", kPortal).size(), 1u);
  }
}

TEST_F(CreateSubscriptionE2E, OfferFormsAndArgumentErrors) {
  // Cancels each new intent shortly after its creation, so the command ends by itself and Run
  // needs no second thread.
  Reaction("subscriptionintents", R"({"status": {"conditions": [{"type": "Cancelled", "status": "True"}]}})");
  // The offer is split at its first slash: a/b/c gives namespace a and name b/c. Without a slash a
  // private offer takes the namespace org, while a public one never carries a namespace. The type
  // is case-sensitive, so Public is refused. The accepted cases use different intent names because
  // objects are not removed between them.
  struct Case {
    std::vector<std::string> args;
    std::string offer_ref;  // the intent's spec.offerRef; empty: nothing is sent
    std::string err;
  } cases[] = {
      {{"a"}, R"({"kind":"PublicOffer","name":"CV2_OD_HOSTED_CLOUD"})", ""},
      {{"b", "--offer", "shared/gold"}, R"({"kind":"PublicOffer","name":"gold"})", ""},
      {{"c", "--offer", "shared/gold", "--offer-type", "private"},
       R"({"kind":"PrivateOffer","name":"gold","namespace":"shared"})", ""},
      {{"d", "--offer", "gold", "--offer-type", "private"}, R"({"kind":"PrivateOffer","name":"gold","namespace":"org"})", ""},
      {{"e", "--offer", "a/b/c", "--offer-type", "private"}, R"({"kind":"PrivateOffer","name":"b/c","namespace":"a"})", ""},
      {{"f", "--offer-type", "private"}, "", "error: offer name must be specified\n"},
      {{"g", "--offer-type", "Public"}, "", "error: offer type must be public or private\n"},
      {{""}, "", "error: must specify the subscription intent NAME\n"},
      {{}, "", "error: exactly one NAME is required, got 0\nSee 'cvctl create subscription -h' for help and examples\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    api_->ClearRequests();
    auto r = Run(c.args);
    auto posts = Sent("POST", kIntents);
    // Argument errors must be found before anything is posted.
    if (c.offer_ref.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(posts.size(), 0u);
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kPreparing) + kCancelled);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(json::parse(posts[0]["body"].get<std::string>())["spec"]["offerRef"], json::parse(c.offer_ref));
  }

  // A dry run sends nothing and ends at once; -o prints nothing more.
  api_->ClearRequests();
  auto r = Run({"dry", "--dry-run", "-o", "yaml"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kPreparing);
  // Counts every request and not just POSTs, so a dry run may not even read from the server.
  EXPECT_EQ(Log().size(), 0u) << Log().dump();
}

}  // namespace
}  // namespace cv::e2e
