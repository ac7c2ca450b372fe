// cvctl delete side by side with kubectl against the sandbox. Every run starts
// from the same fresh objects: the sandbox is emptied and seeded again before
// kubectl runs and again before cvctl runs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

// Takes kubectl's behaviour as the expected result: a test resets the server, runs kubectl, resets
// again, runs cvctl with the same arguments and passes both results to ExpectSame. Where equal
// output is not enough, the tests also read the server back, through the objects left, the DELETE
// bodies or the request log. What is read after the first run has to be saved before the second
// reset wipes it. The waiting tests add a finalizer, which holds an object in the deleting state
// for as long as the test needs. Only the help texts are compared with literals alone.
const std::string kClusters = "/apis/cloud.corvane.io/v1alpha1/namespaces/default/pulsarclusters";

// A pulsar cluster (in the default namespace unless `ns` names another), with
// a UID of its own name so that both runs see the same one.
std::string Cluster(const std::string& name, const std::string& extra_metadata = "",
                    const std::string& ns = "default") {
  // `extra_metadata` is pasted in right after the labels object, so it must be empty or begin with
  // a comma, as kFinalizer does. The fixed label env=del is what the -l cases select on.
  return R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":")" + name +
         R"(","namespace":")" + ns + R"(","uid":"uid-)" + name + R"(","labels":{"env":"del"})" + extra_metadata +
         R"(},"spec":{"replicas":1}})";
}

// Adds resetting and inspection of the sandbox to the shared conformance fixture, which takes this
// class as its template argument. Reset touches neither faults nor the request log, so a test that
// uses those has to clear them itself.
class DeleteConformance : public ConformanceTest<DeleteConformance> {
 public:
  // Left empty because the tests that work on objects seed their own before each program runs.
  static void SeedSandbox(SandboxAPIServer&) {}

 protected:
  void Reset(const std::vector<std::string>& names, const std::string& extra_metadata = "") {
    server_->Control("DELETE", "/_sandbox/objects");
    // The organization is always seeded. It gives the cases a cluster-scoped object, and it
    // guarantees a first array element, so every cluster can be appended with a leading comma and
    // an empty `names` still yields valid JSON.
    std::string objects =
        R"([{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"Organization","metadata":{"name":"org"}})";
    for (const auto& n : names) objects += "," + Cluster(n, extra_metadata);
    server_->Control("POST", "/_sandbox/seed", objects + "]");
  }

  // The bodies of the DELETE requests since the log was last cleared.
  std::vector<nlohmann::json> DeleteBodies() {
    std::vector<nlohmann::json> out;
    auto log = nlohmann::json::parse(server_->Requests());
    for (const auto& e : log["items"]) {
      if (e["method"] != "DELETE") continue;
      const auto& body = e["body"];
      // A DELETE without a body becomes a null entry rather than being dropped, so the size of the
      // result is still the number of DELETE requests. Bodies are parsed, which makes key order
      // irrelevant when they are compared.
      out.push_back(body.is_string() && !body.get<std::string>().empty()
                        ? nlohmann::json::parse(body.get<std::string>())
                        : nlohmann::json());
    }
    return out;
  }

  // Tells whether a cluster is in the default namespace and, on request, whether it is already
  // being deleted. `deleting` is written only when the object is found, so callers must initialise
  // it.
  bool Exists(const std::string& name, bool* deleting = nullptr) {
    // Lists with a field selector instead of reading by name, so an absent object is simply an
    // empty list. %3D is the encoded equals sign of metadata.name=NAME.
    auto list = nlohmann::json::parse(server_->Control("GET", kClusters + "?fieldSelector=metadata.name%3D" + name));
    const auto& items = list["items"];
    if (items.empty()) return false;
    // The server sets this timestamp when a deletion is accepted but finalizers still hold the
    // object.
    if (deleting) *deleting = items[0]["metadata"].contains("deletionTimestamp");
    return true;
  }

  // Reads the whole object, drops the finalizers and writes the rest back unchanged. For an object
  // already being deleted this is what lets the server remove it, so it has to come after
  // AwaitDeletionStarted.
  void RemoveFinalizers(const std::string& name) {
    auto obj = nlohmann::json::parse(server_->Control("GET", kClusters + "/" + name));
    obj["metadata"].erase("finalizers");
    server_->Control("PUT", kClusters + "/" + name, obj.dump());
  }

  // Polls until the object carries a deletion timestamp (or 30 s pass).
  void AwaitDeletionStarted(const std::string& name) {
    // 300 rounds of 100 ms make up the 30 seconds.
    for (int i = 0; i < 300; ++i) {
      bool deleting = false;
      if (Exists(name, &deleting) && deleting) return;
      usleep(100000);
    }
    // Records a failure but does not leave the caller, which still has to release the object and
    // join its thread.
    ADD_FAILURE() << name << " never started to be deleted";
  }
};

// A finalizer that only the test removes keeps these objects.
const std::string kFinalizer = R"(,"finalizers":["corvane.io/test"])";

TEST_F(DeleteConformance, SameAnswersAsKubectl) {
  // `seed` names the clusters to create before each program runs, and `in` is the text given on
  // standard input, used to answer the -i prompt.
  struct Case {
    std::vector<std::string> seed;
    std::vector<std::string> args;
    std::string in = "";
  };
  // The rows cover selection by name, label, field and --all, the output and dry-run modes,
  // confirmation, and raw paths. Names that are not seeded, such as nope, bring in the not-found
  // answers, and rows like d1 nope d2 show what happens to the names after a failure.
  const std::vector<Case> cases = {
      {{"d1"}, {"delete", "pulsarclusters", "d1"}},
      {{"d1"}, {"delete", "pulsarclusters/d1", "pulsarclusters/nope"}},
      {{"d1", "d2"}, {"delete", "pulsarclusters", "d1", "nope", "d2"}},
      {{}, {"delete", "pulsarclusters", "nope"}},
      {{}, {"delete", "pulsarclusters", "nope", "--ignore-not-found"}},
      {{}, {"delete", "pulsarclusters", "nope", "--dry-run=client"}},
      {{}, {"delete", "pulsarclusters", "nope", "-i"}, "y\n"},
      {{}, {"delete", "organizations", "nope", "-n", "default"}},
      {{"l1", "l2"}, {"delete", "pulsarclusters", "-l", "env=del"}},
      {{}, {"delete", "pulsarclusters", "-l", "env=nomatch"}},
      {{"a1", "a2"}, {"delete", "pulsarclusters", "--all"}},
      {{"a1", "a2"}, {"delete", "pulsarclusters", "--all", "-o", "name"}},
      {{}, {"delete", "pulsarclusters", "--all", "-n", "empty"}},
      {{"a1"}, {"delete", "pulsarclusters", "--all", "-A", "--dry-run=client"}},
      {{"f1", "f2"}, {"delete", "pulsarclusters", "--field-selector", "metadata.name=f2"}},
      {{"f1"}, {"delete", "pulsarclusters", "--field-selector", "metadata.nam=f1"}},
      {{"d1"}, {"delete", "pulsarclusters", "d1", "-o", "name"}},
      {{"d1"}, {"delete", "pulsarclusters", "d1", "--dry-run=client"}},
      {{"d1"}, {"delete", "pulsarclusters", "d1", "--dry-run=server"}},
      {{"d1"}, {"delete", "pulsarclusters", "d1", "--dry-run=server", "-o", "name"}},
      {{"d1"}, {"delete", "pulsarclusters", "d1", "--force"}},
      {{"d1"}, {"delete", "pulsarclusters", "d1", "--now"}},
      {{"d1"}, {"delete", "pulsarclusters", "d1", "--cascade=false"}},
      {{}, {"delete", "organizations", "org", "-n", "default", "--dry-run=client"}},
      {{"i1", "i2"}, {"delete", "pulsarclusters", "i1", "i2", "-i"}, "y\n"},
      {{"i1"}, {"delete", "pulsarclusters", "i1", "--interactive"}, "n\n"},
      // What was confirmed is deleted past a failure.
      {{"i1"}, {"delete", "pulsarclusters", "nope", "i1", "nope2", "-i"}, "y\n"},
      {{"i1"}, {"delete", "pulsarclusters", "nope", "i1", "-i", "--ignore-not-found"}, "y\n"},
      {{"r1"}, {"delete", "--raw", kClusters + "/r1"}},
      {{}, {"delete", "--raw", kClusters + "/nope"}},
      // The configured server is asked, not the host the URL names.
      {{"r1"}, {"delete", "--raw", "http://127.0.0.1:1" + kClusters + "/r1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(JoinArgs(c.args));
    Reset(c.seed);
    auto want = Kubectl(c.args, std::chrono::seconds(30), c.in);
    // kubectl may have deleted the objects, so cvctl would otherwise meet a different server state
    // and answer differently for that reason alone.
    Reset(c.seed);
    auto got = Cvctl(c.args, std::chrono::seconds(30), c.in);
    ExpectSame(want, got);
  }
}

// -A empties the namespace that -n enforces: each namespaced object found is
// refused and stays, cluster-scoped ones go; one refusal or failed deletion
// does not stop the others.
TEST_F(DeleteConformance, AllNamespacesBesideAnEnforcedNamespace) {
  // The fixture's Reset seeds only the default namespace, while this test needs clusters in two
  // others: s1 and s2 in ns2, s3 in ns3, beside the cluster-scoped organization.
  auto reset = [&] {
    server_->Control("DELETE", "/_sandbox/objects");
    server_->Control("POST", "/_sandbox/seed",
                     "[" + Cluster("s1", "", "ns2") + "," + Cluster("s2", "", "ns2") + "," + Cluster("s3", "", "ns3") +
                         R"(,{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"Organization",)"
                         R"("metadata":{"name":"org"}}])");
  };
  // Lists both kinds across all namespaces as "namespace/name". Right after a reset that covers
  // ns2/s1, ns2/s2, ns3/s3 and /org, the last with an empty namespace because the organization has
  // none.
  auto left = [&] {
    std::vector<std::string> names;
    for (const std::string kind : {"pulsarclusters", "organizations"}) {
      const auto list = nlohmann::json::parse(server_->Control("GET", "/apis/cloud.corvane.io/v1alpha1/" + kind));
      for (const auto& item : list["items"]) {
        names.push_back(item["metadata"].value("namespace", "") + "/" + std::string(item["metadata"]["name"]));
      }
    }
    return names;
  };
  // Fails a single DELETE, the one for s1 in ns2. "times":1 means it is used up by the first
  // match, so it has to be posted again for the second program.
  const std::string fault = R"({"method":"DELETE","path":"/apis/cloud.corvane.io/v1alpha1/namespaces/ns2/)"
                            R"(pulsarclusters/s1","status":500,"times":1})";
  struct Case {
    std::vector<std::string> args;
    std::string in = "";
    std::string fault = "";
  };
  // -n ns3 together with -A is the combination under test, and the row with -A alone is its
  // counterpart. The rows carrying the fault check that s2, and with -A also s3, are handled the
  // same way after s1 has failed.
  const std::vector<Case> cases = {
      {{"delete", "pulsarclusters", "--all", "-A", "-n", "ns3"}},
      {{"delete", "pulsarclusters", "-l", "env=del", "-A", "-n", "ns3"}},
      {{"delete", "pulsarclusters", "--field-selector", "metadata.name=s1", "-A", "-n", "ns3"}},
      {{"delete", "pulsarclusters", "--all", "-A", "-n", "ns3", "-o", "name"}},
      {{"delete", "pulsarclusters", "--all", "-A", "-n", "ns3", "--dry-run=client"}},
      {{"delete", "pulsarclusters", "--all", "-A", "-n", "ns3", "-i"}, "y\n"},
      {{"delete", "pulsarclusters,organizations", "--all", "-A", "-n", "ns3"}},
      {{"delete", "organizations", "org", "-A", "-n", "ns3"}},
      {{"delete", "pulsarclusters", "s3", "-A", "-n", "ns3"}},
      {{"delete", "pulsarclusters", "--all", "-A"}},
      // A deletion that fails leaves the next object to be deleted.
      {{"delete", "pulsarclusters", "--all", "-n", "ns2"}, "", fault},
      {{"delete", "pulsarclusters", "--all", "-A", "-o", "name"}, "", fault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(JoinArgs(c.args));
    reset();
    if (!c.fault.empty()) server_->Control("POST", "/_sandbox/faults", c.fault);
    auto want = Kubectl(c.args, std::chrono::seconds(30), c.in);
    // Has to be read now, since the reset below puts all the objects back.
    auto want_left = left();
    reset();
    if (!c.fault.empty()) server_->Control("POST", "/_sandbox/faults", c.fault);
    auto got = Cvctl(c.args, std::chrono::seconds(30), c.in);
    // The local reset does not clear faults, so one that a program never triggered would otherwise
    // stay armed for the next row.
    server_->Control("DELETE", "/_sandbox/faults");
    ExpectSame(want, got);
    // Equal output alone would not show that the same objects were spared, so the remaining ones
    // are compared as well.
    EXPECT_EQ(left(), want_left);
  }
}

// Refusals change nothing: both programs run against the same objects.
TEST_F(DeleteConformance, Refusals) {
  Reset({"d1"});
  // A kustomization that warns as it is built.
  const std::string kust = dir_.Path("kust");
  std::filesystem::create_directories(kust);
  // The manifest d1.yaml names the seeded cluster d1, so if a refused command went ahead after
  // all, the final check on d1 would notice.
  WriteFile(kust + "/kustomization.yaml", "commonLabels:\n  app: x\nresources:\n- d1.yaml\n");
  WriteFile(kust + "/d1.yaml", "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: d1\n");
  // Several rows contain more than one mistake, such as --all with -l on top of a name, or a
  // missing file with conflicting flags. They pin which check comes first, so reordering the
  // validation in cvctl can fail here even when each single message is right.
  ExpectSameAnswers({
      {"delete"},
      {"delete", "pulsarclusters"},
      {"delete", "foo", "x"},
      {"delete", "pulsarclusters", "d1", "--all"},
      {"delete", "pulsarclusters", "--all", "-l", "env=del"},
      {"delete", "pulsarclusters", "d1", "-A"},
      {"delete", "pulsarclusters", "d1", "-o", "yaml"},
      {"delete", "pulsarclusters", "d1", "--cascade=sideways"},
      {"delete", "pulsarclusters", "d1", "--dry-run=maybe"},
      {"delete", "pulsarclusters", "d1", "--force", "--grace-period=3"},
      {"delete", "pulsarclusters", "d1", "--now", "--grace-period=3"},
      {"delete", "--raw", "relative/path"},
      {"delete", "--raw", "/x", "-i"},
      {"delete", "--raw", "/a%zz"},
      {"delete", "--raw", ":x"},
      {"delete", "pulsarclusters", "d1", "--all", "-l", "x"},
      {"delete", "--all"},
      {"delete", "-l", "tier"},
      {"delete", "--field-selector", "a=b"},
      {"delete", "-f", dir_.Path("missing.yaml"), "--all", "-l", "x"},
      {"delete", "-f", dir_.Path("missing.yaml"), "pulsarclusters"},
      {"delete", "-f", dir_.path()},
      {"delete", "-f", dir_.path() + "/d[", "--all"},
      {"delete", "-f", dir_.Path("nomatch*")},
      {"delete", "pulsarclusters", "", "nope", "--ignore-not-found"},
      // The output mode is checked before any kustomization is built.
      {"delete", "-o", "wide", "-k", dir_.path()},
      {"delete", "-k", dir_.path()},
      // The flags are checked before the kustomization is built, with its
      // warning, the builder's own refusals first.
      {"delete", "-o", "json", "-k", kust},
      {"delete", "--grace-period=5", "--force", "-k", kust},
      {"delete", "--grace-period=0", "--force", "-k", kust, "--dry-run=client"},
      {"delete", "-o", "json", "-k", kust, "-l", "a,,b"},
      {"delete", "-o", "json", "-k", kust, "pulsarclusters"},
  });
  // A manifest's URL is not read before the flags are checked.
  ExpectSameRequests({"delete", "-o", "json", "-f", server_->url() + "/d1.yaml"}, "/d1.yaml");
  // One seeding serves all the rows above, which holds only if none of them deleted anything.
  EXPECT_TRUE(Exists("d1"));
}

TEST_F(DeleteConformance, Manifests) {
  // m2 is never seeded, so this file always includes an object the server does not have. With m1
  // seeded, one document is deleted and the other reported as not found.
  WriteFile(dir_.Path("m.yaml"),
            "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: m1\n---\n"
            "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarInstance\nmetadata:\n  name: m2\n");
  std::filesystem::create_directories(dir_.Path("tree/sub"));
  WriteFile(dir_.Path("tree/a.yaml"),
            "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: t1\n");
  WriteFile(dir_.Path("tree/sub/b.json"),
            R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"t2"}})");
  // Items that cannot be mapped do not keep the others from being deleted.
  WriteFile(dir_.Path("list.json"),
            R"({"apiVersion":"v1","kind":"List","items":[)"
            R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"l1"}},)"
            R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"Nope","metadata":{"name":"x"}},)"
            R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"l2"}},)"
            R"({"kind":"PulsarCluster","metadata":{"name":"l3"}}]})");
  // Each pair is the clusters to seed, then the arguments. Seeding t2 even where the arguments
  // reach only t1 makes an unwanted descent into the subdirectory show up as a difference.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"m1"}, {"delete", "-f", dir_.Path("m.yaml")}},
      {{}, {"delete", "-f", dir_.Path("m.yaml"), "--ignore-not-found"}},
      {{"t1", "t2"}, {"delete", "-f", dir_.Path("tree")}},
      {{"t1", "t2"}, {"delete", "-f", dir_.Path("tree"), "-R", "-o", "name"}},
      {{}, {"delete", "-f", dir_.Path("missing.yaml")}},
      {{"m1"}, {"delete", "-f", dir_.Path("m.yaml"), "pulsarclusters"}},
      {{"l1", "l2"}, {"delete", "-f", dir_.Path("list.json")}},
      {{"t1", "t2"}, {"delete", "-f", dir_.Path("tree/*.yaml")}},
      {{"t1", "t2"}, {"delete", "-f", dir_.Path("tr?e/*"), "-o", "name"}},
  };
  for (const auto& [seed, args] : cases) {
    SCOPED_TRACE(JoinArgs(args));
    Reset(seed);
    auto want = Kubectl(args);
    Reset(seed);
    auto got = Cvctl(args);
    ExpectSame(want, got);
  }
}

// -l with -f deletes only the objects whose labels in the file match (the
// server's labels do not count), after the selector's own check; every other
// object stays.
TEST_F(DeleteConformance, SelectorKeepsOnlyMatchingManifests) {
  // Writes a manifest as YAML, with the namespace line left out when `ns` is empty. Its label is
  // app, while the clusters seeded by Reset carry only env=del, so a match on app can come only
  // from the file and a match on env only from the server.
  auto cluster = [](const std::string& name, const std::string& app, const std::string& ns = "") {
    return "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: " + name + "\n" +
           (ns.empty() ? "" : "  namespace: " + ns + "\n") + "  labels:\n    app: " + app + "\n";
  };
  std::filesystem::create_directories(dir_.Path("sel"));
  // s1 is labelled old and s2 web, so app=old picks s1 alone and app in (old,web) picks both.
  WriteFile(dir_.Path("sel/two.yaml"), cluster("s1", "old") + "---\n" + cluster("s2", "web"));
  // The open bracket is never closed, so the file cannot be parsed. Combined with the selector "!"
  // it shows which of the two errors is reported, and combined with a valid directory what happens
  // to the good manifests.
  WriteFile(dir_.Path("bad.yaml"), "apiVersion: v1\nkind: [\n");
  // The manifest names the default namespace while its row passes -n other, and the selector
  // matches nothing. This compares how a namespace conflict is treated for an object that the
  // selector drops.
  WriteFile(dir_.Path("ns.yaml"), cluster("s1", "old", "default"));
  const std::string sel = dir_.Path("sel");
  struct Case {
    std::vector<std::string> args;
    std::string in = "";
  };
  const std::vector<Case> cases = {
      {{"delete", "-f", sel, "-l", "app=old"}},
      {{"delete", "-f", sel, "-l", "app=old", "-o", "name"}},
      {{"delete", "-f", sel, "-l", "app in (old,web)"}},
      {{"delete", "-f", sel, "-l", "app=nomatch"}},
      {{"delete", "-f", sel, "-l", "env=del"}},
      {{"delete", "-f", sel, "-l", "app=old,"}},
      {{"delete", "-f", sel, "-l", "!"}},
      {{"delete", "-f", sel, "-l", "app=old", "-i"}, "y\n"},
      {{"delete", "-f", sel, "--all"}},
      {{"delete", "-f", dir_.Path("bad.yaml"), "-l", "!"}},
      {{"delete", "-f", dir_.Path("bad.yaml"), "-f", sel, "-l", "app=web"}},
      {{"delete", "-f", dir_.Path("ns.yaml"), "-l", "app=nomatch", "-n", "other"}},
  };
  // Checks the two seeded names in a fixed order, so the lists from both runs can be compared
  // directly.
  auto left = [&] {
    std::vector<std::string> names;
    for (const char* n : {"s1", "s2"}) {
      if (Exists(n)) names.push_back(n);
    }
    return names;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(JoinArgs(c.args));
    Reset({"s1", "s2"});
    auto want = Kubectl(c.args, std::chrono::seconds(30), c.in);
    auto want_left = left();
    Reset({"s1", "s2"});
    auto got = Cvctl(c.args, std::chrono::seconds(30), c.in);
    ExpectSame(want, got);
    // Guards against the costly mistake here, deleting an object that the selector should have
    // kept.
    EXPECT_EQ(left(), want_left);
  }
}

// The DeleteOptions body carries the propagation policy, grace period and
// server-side dry run as kubectl sends them.
TEST_F(DeleteConformance, DeleteOptionsBody) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // The grace period has two special outcomes: --force sends 0, but --grace-period=0 without
  // --force sends 1. --cascade without a value means Background, and a server-side dry run still
  // sends a DELETE, marked with dryRun All.
  const std::vector<Case> cases = {
      {{}, R"({"propagationPolicy":"Background"})"},
      {{"--cascade"}, R"({"propagationPolicy":"Background"})"},
      {{"--cascade=foreground"}, R"({"propagationPolicy":"Foreground"})"},
      {{"--cascade=orphan", "--grace-period=5"}, R"({"gracePeriodSeconds":5,"propagationPolicy":"Orphan"})"},
      {{"--force"}, R"({"gracePeriodSeconds":0,"propagationPolicy":"Background"})"},
      {{"--grace-period=0"}, R"({"gracePeriodSeconds":1,"propagationPolicy":"Background"})"},
      {{"--dry-run=server"}, R"({"dryRun":["All"],"propagationPolicy":"Background"})"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"delete", "pulsarclusters", "b1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(JoinArgs(args));
    Reset({"b1"});
    // Cleared after the reset and before the run, so DeleteBodies returns only this program's
    // requests.
    server_->ClearRequests();
    auto want = Kubectl(args);
    auto want_bodies = DeleteBodies();
    Reset({"b1"});
    server_->ClearRequests();
    auto got = Cvctl(args);
    // Fatal, because the first element is read next.
    ASSERT_EQ(want_bodies.size(), 1u) << want.err;
    // Checks the table against kubectl itself, so an installed kubectl that behaves differently is
    // told apart from a mistake in cvctl.
    EXPECT_EQ(want_bodies[0], nlohmann::json::parse(c.body));
    EXPECT_EQ(DeleteBodies(), want_bodies) << got.err;
    ExpectSame(want, got);
  }
}

// With --wait (the default) both programs return only once the finalizer is
// gone; with --wait=false at once, the object still there.
TEST_F(DeleteConformance, WaitsUntilTheObjectIsGone) {
  using Runner = std::function<ProcessResult(std::vector<std::string>)>;
  // Runs one program in a second thread while this one watches the object and then releases it.
  // The thread has to be joined on every path, as destroying a joinable std::thread ends the
  // process; that is why nothing before the join returns early.
  auto run = [&](const Runner& program) {
    Reset({"w1"}, kFinalizer);
    // Written by the thread and read here while it runs, hence atomic. `result` is a plain object
    // and may be read only after the join.
    std::atomic<bool> done = false;
    ProcessResult result;
    std::thread t([&] {
      result = program({"delete", "pulsarclusters", "w1"});
      done = true;
    });
    // Without this the finalizer could be removed before the DELETE arrives. The object would then
    // vanish at once, and the test would say nothing about waiting.
    AwaitDeletionStarted("w1");
    // Gives a program that wrongly does not wait a second to return and be caught by the next
    // check.
    sleep(1);
    EXPECT_FALSE(done) << "returned while the finalizer was still there";
    RemoveFinalizers("w1");
    t.join();
    // Once the program has returned, the object must really be gone, not merely marked for
    // deletion.
    EXPECT_FALSE(Exists("w1"));
    return result;
  };
  auto want = run([&](std::vector<std::string> a) { return Kubectl(a); });
  auto got = run([&](std::vector<std::string> a) { return Cvctl(a); });
  ExpectSame(want, got);
  EXPECT_EQ(got.out, "pulsarcluster.cloud.corvane.io \"w1\" deleted\n");

  // The finalizer is never removed in this part, so a program that waited would run into the 20
  // second limit instead of returning success.
  Reset({"w1"}, kFinalizer);
  auto quick = Cvctl({"delete", "pulsarclusters", "w1", "--wait=false"}, std::chrono::seconds(20));
  EXPECT_EQ(quick.status, 0) << quick.err;
  EXPECT_EQ(quick.out, "pulsarcluster.cloud.corvane.io \"w1\" deleted\n");
  // Must still exist and carry a deletion timestamp: the request was accepted, but the finalizer
  // holds the object.
  bool deleting = false;
  EXPECT_TRUE(Exists("w1", &deleting));
  EXPECT_TRUE(deleting);
}

// Objects that the server answers were removed at once are not read again
// by the wait; the output is kubectl's.
TEST_F(DeleteConformance, ObjectsRemovedAtOnceAreNotReadAgain) {
  const std::vector<std::string> args = {"delete", "pulsarclusters", "r1", "r2", "r3"};
  Reset({"r1", "r2", "r3"});
  auto want = Kubectl(args);
  Reset({"r1", "r2", "r3"});
  // Discards kubectl's requests, since the log check below applies to cvctl only.
  server_->ClearRequests();
  auto got = Cvctl(args);
  ExpectSame(want, got);
  // Fills up while the log is walked in order. A request naming an object is fine before its
  // DELETE and an error afterwards.
  std::set<std::string> deleted;
  const auto log = nlohmann::json::parse(server_->Requests());
  for (const auto& e : log["items"]) {
    std::string path = e["path"], query = e["rawQuery"];
    if (path.starts_with(kClusters + "/")) {
      // The extra 1 skips the slash, so a path ending in /pulsarclusters/r2 gives "r2".
      std::string name = path.substr(kClusters.size() + 1);
      if (e["method"] == "DELETE") deleted.insert(name);
      else EXPECT_FALSE(deleted.contains(name)) << e["method"] << " " << path;
    } else if (path == kClusters) {
      // A wait could also look for the object through a list or watch on the collection, so its
      // query must not select a name already deleted. The text is matched in encoded form, as in
      // metadata.name%3Dr1.
      for (const auto& name : deleted) EXPECT_EQ(query.find("metadata.name%3D" + name), query.npos) << query;
    }
  }
  // Makes sure the loop did see all three deletions; with an empty log the checks inside it would
  // pass without testing anything.
  EXPECT_EQ(deleted.size(), 3u);
}

TEST_F(DeleteConformance, TimeoutBoundsTheWait) {
  const std::vector<std::string> args = {"delete", "pulsarclusters", "w1", "--timeout=2s"};
  // Nothing removes the finalizer in this test, so the wait can end only through the 2s timeout.
  Reset({"w1"}, kFinalizer);
  auto want = Kubectl(args);
  Reset({"w1"}, kFinalizer);
  auto got = Cvctl(args);
  EXPECT_EQ(got.out, ReplaceAll(want.out, "kubectl", "cvctl"));
  // kubectl's own log lines come first; its report is the last line.
  std::string last = want.err.substr(want.err.rfind('\n', want.err.size() - 2) + 1);
  // The cut for `last` starts its search at size - 2 to step over the final newline. For
  // "log\nerror: x\n", 13 characters long, it starts at 11, finds the newline at 3 and cuts at 4,
  // leaving "error: x\n". With a single line nothing is found, and npos + 1 wraps to 0, which
  // keeps the whole text.
  EXPECT_EQ(last, "error: timed out waiting for the condition on pulsarclusters/w1\n");
  // cvctl must print the report and nothing else, so kubectl's log lines are deliberately not
  // expected from it.
  EXPECT_EQ(got.err, last);
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.status, 1);
}

// These texts name cvctl's own resources and examples, so they are checked against literals and
// kubectl is not run.
TEST_F(DeleteConformance, CvctlTexts) {
  auto help = Cvctl({"delete", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(
      help.out.starts_with("Delete resources by filenames, stdin, resources and names.\n\nUsage:\n  cvctl delete "
                           "([-f FILENAME] | [-k DIRECTORY] | TYPE [(NAME | -l label | --all)])\n"))
      << help.out;
  // The line between the two examples holds two spaces and is part of the match, so trimming
  // trailing blanks in the help output would fail here.
  EXPECT_NE(help.out.find("Examples:\n"
                          "  # Delete a Pulsar cluster using the type and name specified in pulsarcluster.yaml\n"
                          "  cvctl delete -f ./pulsarcluster.yaml\n"
                          "  \n"
                          "  # Delete a Pulsar instance by its name\n"
                          "  cvctl delete pulsarinstance my-instance\n\n"),
            std::string::npos)
      << help.out;
  // Some entries end in a space on purpose: "--all " cannot be satisfied by --all-namespaces.
  for (const auto& flag :
       {"--all ", "-A, --all-namespaces", "--cascade string[=\"background\"]", "--dry-run string[=\"unchanged\"]",
        "--field-selector", "-f, --filename", "--force", "--grace-period int", "--ignore-not-found",
        "-i, --interactive", "-k, --kustomize", "--now", "-o, --output", "--raw", "-R, --recursive", "-l, --selector",
        "--timeout duration", "--wait "}) {
    EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
  }
  // The one-line summary in the root help is longer than the first line of delete --help, so both
  // are checked separately.
  auto root = Cvctl({"--help"});
  EXPECT_NE(root.out.find("  delete        Delete resources by filenames, stdin, resources and names, or by resources "
                          "and label selector\n"),
            std::string::npos)
      << root.out;
}

}  // namespace
}  // namespace cv::e2e
