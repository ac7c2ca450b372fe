// cvctl apply side by side with kubectl against the sandbox. Apply changes
// what it touches, so each program works in a namespace of its own: kubectl
// in "k-<case>", cvctl in "c-<case>"; outputs are compared with the namespace,
// the program's name and the server's per-object values (uid, times,
// resourceVersion) evened out.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

using nlohmann::json;

class ApplyConformance : public NamespacedConformanceTest<ApplyConformance> {
 public:
  static void SeedSandbox(SandboxAPIServer&) {}
};

TEST_F(ApplyConformance, CreatedUnchangedConfigured) {
  auto v1 = File("v1.yaml", Manifest("alpha", "    app: x\n    tier: web\n", "  replicas: 1\n  list: [1, 2]\n"));
  auto v2 = File("v2.yaml", Manifest("alpha", "    app: x\n", "  replicas: 2\n  list: [3]\n  note: \"a<b&c\"\n"));
  auto v3 = File("v3.yaml", Manifest("alpha", "    app: x\n", "  replicas: 3\n"));
  auto both = File("both.yaml", Manifest("alpha", "    app: x\n", "  replicas: 3\n") + "---\n" +
                                    Manifest("bravo", "", "  replicas: 1\n"));
  SameSteps({
      {"apply", "-f", v1},
      {"apply", "-f", v1},
      {"apply", "-f", v2},
      {"apply", "-f", v2, "-o", "name"},
      {"apply", "-f", v3, "--dry-run=client"},
      {"apply", "-f", v3, "--dry-run=server"},
      {"get", "pulsarcluster", "alpha", "-o", "yaml"},
      {"apply", "-f", v3, "-o", "yaml"},
      {"apply", "-f", both, "--dry-run=client", "-o", "json"},
      {"apply", "-f", both, "--dry-run=server"},
      {"apply", "-f", both, "-o", "json"},
      {"apply", "-f", both, "-o", "yaml"},
      {"apply", "-f", both, "-o", "jsonpath={.items[*].metadata.name}"},
      {"apply", "-f", v1, "-o", "json"},
      {"get", "pulsarclusters", "-o", "yaml"},
  });
}

// A field set by someone else stays; one the manifest drops goes; an object
// without the annotation is patched after a warning.
TEST_F(ApplyConformance, ThreeWayMergeKeepsLiveChanges) {
  auto v1 = File("v1.yaml", Manifest("alpha", "    app: x\n", "  replicas: 1\n  keep: me\n"));
  auto v2 = File("v2.yaml", Manifest("alpha", "    app: x\n", "  replicas: 1\n"));
  auto plain = File("plain.yaml", Manifest("plain", "", "  replicas: 1\n"));
  for (const auto& ns : {KNs(), CNs()}) {
    server_->Control("POST", "/_sandbox/seed",
                     R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"plain",)"
                     R"("namespace":")" + ns + R"("},"spec":{"replicas":5,"extra":true}})");
  }
  Same({"apply", "-f", v1});
  for (const auto& ns : {KNs(), CNs()}) {
    auto r = Kubectl({"patch", "pulsarcluster", "alpha", "-n", ns, "--type=merge", "-p", R"({"spec":{"live":1}})"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  SameSteps({
      {"apply", "-f", v2},
      {"apply", "-f", plain},
      {"apply", "-f", plain},
      {"get", "pulsarclusters", "-o", "yaml"},
  });
}

TEST_F(ApplyConformance, ServerSideAndConflicts) {
  auto s1 = File("s1.yaml", Manifest("ssa", "    app: x\n", "  replicas: 1\n"));
  auto s2 = File("s2.yaml", Manifest("ssa", "    app: x\n", "  replicas: 2\n"));
  auto csa = File("csa.yaml", Manifest("moved", "    app: x\n", "  replicas: 1\n"));
  auto csa2 = File("csa2.yaml", Manifest("moved", "    app: z\n", "  replicas: 2\n"));
  SameSteps({
      {"apply", "--server-side", "-f", s1, "--field-manager=other"},
      {"apply", "--server-side", "-f", s2},
      {"apply", "--server-side", "-f", s2, "--force-conflicts"},
      {"apply", "--server-side", "-f", s2, "-o", "name"},
      {"apply", "--server-side", "-f", s1, "--dry-run=server", "--force-conflicts", "-o", "yaml"},
      {"get", "pulsarcluster", "ssa", "-o", "yaml", "--show-managed-fields"},
      // Client-side first, then server-side under the same manager: its fields move over.
      {"apply", "-f", csa, "--field-manager=mine"},
      {"apply", "--server-side", "-f", csa2, "--field-manager=mine"},
      {"apply", "--server-side", "-f", csa2, "--field-manager=mine", "--force-conflicts"},
      {"get", "pulsarcluster", "moved", "-o", "yaml", "--show-managed-fields"},
  });
}

TEST_F(ApplyConformance, KustomizeDirectory) {
  std::filesystem::create_directories(dir_.Path("k"));
  File("k/kustomization.yaml", "namePrefix: kz-\nresources:\n- cluster.yaml\n");
  File("k/cluster.yaml", Manifest("one", "    app: x\n", "  replicas: 1\n"));
  SameSteps({
      {"apply", "-k", dir_.Path("k")},
      {"apply", "-k", dir_.Path("k")},
      {"apply", "-k", dir_.Path("k"), "-f", dir_.Path("k/cluster.yaml")},
  });
}

// Under kubectl's own field managers cvctl does what kubectl does by default:
// client-side, then server-side with the annotation kept by its own manager.
TEST_F(ApplyConformance, KubectlDefaultManagers) {
  auto v1 = File("v1.yaml", Manifest("moved", "    app: x\n", "  replicas: 1\n"));
  auto v2 = File("v2.yaml", Manifest("moved", "    app: z\n", "  replicas: 2\n"));
  const std::string csa = "--field-manager=kubectl-client-side-apply", ssa = "--field-manager=kubectl";
  Same({"apply", "-f", v1}, {"apply", "-f", v1, csa});
  Same({"apply", "--server-side", "-f", v2}, {"apply", "--server-side", "-f", v2, ssa});
  Same({"apply", "--server-side", "-f", v2, "--force-conflicts"},
       {"apply", "--server-side", "-f", v2, "--force-conflicts", ssa});
  Same({"get", "pulsarcluster", "moved", "-o", "yaml", "--show-managed-fields"});
  Same({"apply", "--server-side", "-f", v1, "--force-conflicts"},
       {"apply", "--server-side", "-f", v1, "--force-conflicts", ssa});
  Same({"get", "pulsarcluster", "moved", "-o", "yaml", "--show-managed-fields"});
}

// Server-side apply of an object that client-side apply made, each program
// under its own default managers: the apply, the annotation applied by a
// manager of its own, the move of the client-side fields, the apply again;
// the next apply finds the annotation owned and sends only itself. The same
// answers and the same writes: method, query, type and body.
TEST_F(ApplyConformance, ServerSideAfterClientSideUnderDefaultManagers) {
  auto v1 = File("v1.yaml", Manifest("moved", "    app: x\n", "  replicas: 1\n"));
  auto v2 = File("v2.yaml", Manifest("moved", "    app: z\n", "  replicas: 2\n"));
  server_->ClearRequests();
  SameSteps({
      {"apply", "-f", v1},
      {"apply", "--server-side", "-f", v1},
      {"apply", "--server-side", "-f", v2, "--force-conflicts"},
      {"get", "pulsarcluster", "moved", "-o", "yaml", "--show-managed-fields"},
  });
  static const std::regex kResourceVersion(R"re(("/metadata/resourceVersion","value":")[0-9]+)re");
  auto writes = [&](const std::string& ns) {
    std::vector<std::string> out;
    for (const auto& w : Writes(ns)) {
      // kubectl ends the bodies it encodes from objects with a newline, cvctl not.
      std::string body = w["body"];
      if (body.ends_with('\n')) body.pop_back();
      out.push_back(Normalize(std::regex_replace(std::string(w["method"]) + " " + std::string(w["contentType"]) + " " +
                                                     w["query"].dump() + " " + body,
                                                 kResourceVersion, "$1X")));
    }
    return out;
  };
  auto want = writes(KNs()), got = writes(CNs());
  // cvctl's client-side manager is its own name too.
  for (auto& w : want) w = ReplaceAll(w, "\"cvctl-client-side-apply\"", "\"cvctl\"");
  std::vector<std::string> kinds;
  for (const auto& w : got) kinds.push_back(w.substr(0, w.find(' ', w.find(' ') + 1)));
  EXPECT_EQ(kinds, (std::vector<std::string>{"POST application/json", "PATCH application/apply-patch+yaml",
                                             "PATCH application/apply-patch+yaml", "PATCH application/json-patch+json",
                                             "PATCH application/apply-patch+yaml",
                                             "PATCH application/apply-patch+yaml"}));
  EXPECT_EQ(got, want);
}

// A new object is created without the map entries whose value is null, at
// every depth (list elements stay); the annotation keeps them. Server-side
// apply and the patch of the object that exists send them as they are.
TEST_F(ApplyConformance, NewObjectsLeaveNullEntriesOut) {
  const std::string spec =
      "  v: null\n  resources:\n  nodeSelector: {}\n  deep:\n    x:\n      gone: null\n      z: 1\n"
      "  list:\n  - null\n  - a: null\n    b: 2\n  - [null, {c: null}]\nstatus: null\n";
  const std::string labels = "    a: null\n    b: x\n";
  auto nulls = File("nulls.yaml", ReplaceAll(Manifest("nulls", labels, spec), "  labels:", "  annotations:\n  labels:"));
  auto ssa = File("ssa.yaml", Manifest("ssa", labels, spec));
  SameSteps({
      {"apply", "-f", nulls, "--dry-run=client", "-o", "yaml"},
      {"apply", "-f", nulls, "--dry-run=client", "-o", "json"},
      {"apply", "-f", nulls, "--dry-run=server", "-o", "json"},
      {"apply", "-f", nulls, "-o", "yaml"},
      {"apply", "-f", nulls},
      {"apply", "-f", ssa, "--server-side", "--dry-run=server", "-o", "yaml"},
      {"apply", "-f", ssa, "--server-side"},
      {"get", "pulsarclusters", "-o", "yaml"},
  });
  auto bodies = [&](const std::string& ns) {
    std::vector<json> out;
    for (const auto& w : Writes(ns)) {
      out.push_back({w["method"], json::parse(ReplaceAll(w["body"].get<std::string>(), ns, "NS"))});
    }
    return out;
  };
  auto want = bodies(KNs()), got = bodies(CNs());
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got, want);
}

// The bytes each write sends, the last-applied annotation's among them, of
// objects whose texts need escapes (HTML-unsafe, quotes, line and paragraph
// separators, control characters, text beyond ASCII) and whose numbers
// stretch every kind: created, applied again, then changed.
TEST_F(ApplyConformance, WrittenBytesOfHardValues) {
  const std::string spec =
      "  note: \"<b>&amp;</b> \\\"q\\\" \\\\ \\u2028\\u2029 \\t\\x01 \\u00e9 \\u65e5 \\U0001F600\"\n"
      "  big: 9223372036854775807\n  bigger: 18446744073709551615\n  beyond: 18446744073709551616\n"
      "  neg: -9223372036854775808\n  float: 1.0\n  small: 1e-7\n  large: 1.5e300\n  exp: 1e21\n"
      "  zero: -0.0\n  octal: 0o17\n  hex: 0x1F\n  list: [1, \"2\", null, {a: null, b: ~}]\n  empty: {}\n";
  auto v1 = File("v1.yaml", Manifest("hard", "    app: \"a&b\"\n", spec) + "---\n" +
                                Manifest("other", "", "  note: \"\\u00ff>\"\n  n: 12345678901234567890\n"));
  auto v2 = File("v2.yaml", ReplaceAll(Manifest("hard", "    app: \"a&b\"\n", spec), "1.0", "2.5"));
  SameSteps({
      {"apply", "-f", v1},
      {"apply", "-f", v1},
      {"apply", "-f", v2},
      {"get", "pulsarclusters", "-o", "json"},
  });
  // kubectl ends a created object's body with a newline, cvctl not.
  auto bodies = [&](const std::string& ns) {
    std::vector<std::string> out;
    for (const auto& w : Writes(ns)) {
      std::string body = ReplaceAll(w["body"], ns, "NS");
      if (w["method"] == "POST" && body.ends_with('\n')) body.pop_back();
      out.push_back(std::string(w["method"]) + " " + body);
    }
    return out;
  };
  auto want = bodies(KNs()), got = bodies(CNs());
  // Both creates; the list's null entries, left out of what was created,
  // patched back in; then the change.
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(got, want);
}

// A last-applied annotation that is no JSON: the patch cannot be made, and
// the failure shows the three documents.
TEST_F(ApplyConformance, UnreadableLastApplied) {
  auto v1 = File("v1.yaml", Manifest("bad", "", "  replicas: 1\n"));
  for (const auto& ns : {KNs(), CNs()}) {
    server_->Control("POST", "/_sandbox/seed",
                     R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"bad",)"
                     R"("namespace":")" + ns + R"(","annotations":{"kubectl.kubernetes.io/last-applied-configuration":)"
                     R"("{bad"}},"spec":{"replicas":2}})");
  }
  Same({"apply", "-f", v1});
}

TEST_F(ApplyConformance, RefusalsAndErrors) {
  auto ok = File("ok.yaml", Manifest("alpha", "", "  replicas: 1\n"));
  auto elsewhere = File("elsewhere.yaml", Manifest("alpha", "", "  replicas: 1\n", "elsewhere"));
  auto noname = File("noname.yaml", Manifest("\"\"", "", "  replicas: 1\n"));
  auto nokind = File("nokind.yaml", "apiVersion: cloud.corvane.io/v1alpha1\nkind: Nope\nmetadata:\n  name: a\n");
  auto badmeta = File("badmeta.yaml", "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata: []\n");
  auto boollabel = File("boollabel.yaml", Manifest("alpha", "    app: y\n", "  replicas: 1\n"));
  auto nokindset = File("nokindset.yaml", "apiVersion: cloud.corvane.io/v1alpha1\nmetadata:\n  name: a\n");
  auto mixed = File("mixed.yaml", Manifest("good", "", "  replicas: 1\n") + "---\n" +
                                      Manifest("bad", "", "  replicas: 1\n", "elsewhere"));
  SameSteps({
      {"apply", "-f", elsewhere},
      {"apply", "-f", mixed},
      {"apply"},
      {"apply", "-f", ok, "extra"},
      {"apply", "-f", ok, "", "extra"},
      {"apply", "-f", ok, "--force-conflicts"},
      {"apply", "-f", ok, "--server-side", "--dry-run=client"},
      {"apply", "-f", ok, "--dry-run=bogus"},
      {"apply", "-f", ok, "--validate=bogus"},
      {"apply", "-f", ok, "--cascade=bogus"},
      {"apply", "-f", ok, "--subresource=status"},
      {"apply", "-f", ok, "--prune"},
      {"apply", "-f", ok, "--prune", "--all", "-l", "a=b"},
      {"apply", "-f", ok, "-l", "app in (x"},
      {"apply", "-f", ok, "-l", "app=none"},
      {"apply", "-f", ok, "-l", "app=x,"},
      // Objects that -l leaves out are not checked against -n.
      {"apply", "-f", elsewhere, "-l", "app=none"},
      {"apply", "-f", dir_.Path("missing.yaml"), "-l", "!"},
      {"apply", "-f", ok, "-o", "bogus"},
      {"apply", "-f", dir_.Path("missing.yaml")},
      {"apply", "-f", noname},
      {"apply", "-f", nokind},
      {"apply", "-f", badmeta},
      {"apply", "-f", boollabel},
      {"apply", "-f", nokindset},
      {"apply", "-f", nokind, "--validate=false"},
      {"apply", "-f", nokind, "--validate=warn"},
  });
}

// --validate=warn where the server cannot check a kind (a list, a kind whose
// patch takes no fieldValidation, a group version it does not describe):
// kubectl's warning, and the objects are applied; strict refuses them.
TEST_F(ApplyConformance, WarnValidationWhereTheServerCannotValidate) {
  auto instance = [](const std::string& name) {
    return R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarInstance","metadata":{"name":")" + name +
           R"("}})";
  };
  auto list = File("list.json", R"({"apiVersion":"v1","kind":"List","items":[)" + instance("i1") + "," +
                                    instance("i2") + "]}");
  auto one = File("one.yaml", Manifest("alpha", "", "  replicas: 1\n"));
  auto v9 = File("v9.yaml", "apiVersion: cloud.corvane.io/v9\nkind: PulsarCluster\nmetadata:\n  name: a\n");
  for (const auto& ns : {KNs(), CNs()}) {
    server_->Control("POST", "/_sandbox/seed",
                     R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarInstance","metadata":{"name":"i1",)"
                     R"("namespace":")" + ns + R"("}})");
  }
  struct Case {
    bool advertised;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {true, {"apply", "-f", list, "--validate=warn"}},
      {true, {"apply", "-f", list, "--validate=strict"}},
      {true, {"apply", "-f", one, "--validate=warn"}},
      {true, {"apply", "-f", v9, "--validate=warn"}},
      {true, {"apply", "-f", v9, "--validate=strict"}},
      {false, {"apply", "-f", one, "--validate=warn"}},
      {false, {"apply", "-f", one, "--validate=strict"}},
      {false, {"apply", "-f", one, "--validate=true"}},
      {false, {"apply", "-f", one, "--validate=false"}},
      {false, {"apply", "-f", one, "--validate=ignore", "-o", "name"}},
      {false, {"apply", "-f", list, "--validate=warn", "-o", "name"}},
      {false, {"apply", "-f", list, "--validate=true"}},
  };
  for (const auto& c : cases) {
    server_->Control("POST", "/_sandbox/config", c.advertised ? R"({"fieldValidation":true})"
                                                              : R"({"fieldValidation":false})");
    Same(c.args);
  }
  server_->Control("POST", "/_sandbox/config", R"({"fieldValidation":true})");
}

// The server's OpenAPI documents are asked for once a command, whatever each
// answered (a document, none, a failure, one that cannot be read), with
// kubectl's words: where the v3 documents cannot tell, the v2 document does,
// and a server without it "failed to download openapi".
TEST_F(ApplyConformance, OpenAPIDocumentsAreAskedForOnceACommand) {
  std::string items;
  for (const char* n : {"l1", "l2", "l3"}) {
    items += std::string(items.empty() ? "" : ",") +
             R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":")" + n +
             R"("},"spec":{"replicas":1}})";
  }
  auto list = File("list.json", R"({"apiVersion":"v1","kind":"List","items":[)" + items + "]}");
  std::filesystem::create_directories(dir_.Path("m"));
  for (const char* n : {"m1", "m2", "m3"}) File(std::string("m/") + n + ".yaml", Manifest(n, "", "  replicas: 1\n"));
  const std::string m = dir_.Path("m");
  const std::string v2 = "GET /openapi/v2", v3 = "GET /openapi/v3", gv_doc = "/openapi/v3/apis/cloud.corvane.io/v1alpha1";
  struct Case {
    bool served;        // the server has OpenAPI documents
    std::string fault;  // a /_sandbox/faults rule while both programs run
    std::vector<std::string> args;
    std::vector<std::string> asked;  // the documents kubectl asks for, once each
  };
  const std::vector<Case> cases = {
      {true, "", {"apply", "-f", list}, {v2}},
      {true, "", {"apply", "-f", list, "--validate=warn"}, {}},
      {false, "", {"apply", "-f", list}, {v2}},
      {false, "", {"apply", "-f", m}, {v2, v3}},
      {false, "", {"apply", "-f", m, "--validate=warn"}, {v2, v3}},
      {false, "", {"apply", "-f", m, "--server-side"}, {v2, v3}},
      {true, R"({"path":"/openapi/v3","status":500})", {"apply", "-f", m}, {v2, v3}},
      {true, R"({"path":"/openapi/v3","status":200,"body":"{\"paths\": 5}"})", {"apply", "-f", m}, {v2, v3}},
      {true, R"({"path":")" + gv_doc + R"(","status":403})", {"apply", "-f", m}, {v2, v3, "GET " + gv_doc}},
      {true, R"({"path":")" + gv_doc + R"(","status":200,"body":"{}"})", {"apply", "-f", m}, {v2, v3, "GET " + gv_doc}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    server_->Control("POST", "/_sandbox/config", c.served ? R"({"openapi":true})" : R"({"openapi":false})");
    if (!c.fault.empty()) server_->Control("POST", "/_sandbox/faults", c.fault);
    std::map<std::string, int> once;
    for (const auto& a : c.asked) once[a] = 1;
    EXPECT_EQ(SameRequestCounts(c.args, "/openapi/"), once);
    server_->Control("DELETE", "/_sandbox/faults");
  }
  server_->Control("POST", "/_sandbox/config", R"({"openapi":true})");
}

// Failures of the server name the manifest (and for patches the patch and the object).
TEST_F(ApplyConformance, ServerFailuresNameTheManifest) {
  auto v1 = File("v1.yaml", Manifest("alpha", "", "  replicas: 1\n"));
  auto v2 = File("v2.yaml", Manifest("alpha", "", "  replicas: 2\n"));
  auto fault = [&](const std::string& method, const std::string& suffix, int status) {
    for (const auto& ns : {KNs(), CNs()}) {
      server_->Control("POST", "/_sandbox/faults",
                       R"({"method":")" + method + R"(","path":"/apis/cloud.corvane.io/v1alpha1/namespaces/)" + ns +
                           "/pulsarclusters" + suffix + R"(","status":)" + std::to_string(status) + R"(,"times":1})");
    }
  };
  fault("POST", "", 403);
  Same({"apply", "-f", v1});
  Same({"apply", "-f", v1});
  fault("PATCH", "/alpha", 500);
  Same({"apply", "-f", v2});
  fault("PATCH", "/alpha", 409);
  Same({"apply", "-f", v2, "-o", "name"});
  fault("PATCH", "/alpha", 500);
  Same({"apply", "-f", v1, "--server-side"});
  fault("GET", "/alpha", 500);
  Same({"apply", "-f", v1});
  // --force: a refused patch becomes a deletion and a new object.
  fault("PATCH", "/alpha", 422);
  Same({"apply", "-f", v2, "--force"});
  Same({"get", "pulsarcluster", "alpha", "-o", "yaml"});
  // Files that cannot be read beside a refused namespace and a failed
  // creation: the manifests' failures read as one flat list.
  std::filesystem::create_directories(dir_.Path("m"));
  File("m/a.yaml", Manifest("a", "", "  replicas: 1\n", "elsewhere"));
  File("m/b.yaml", "kind: [\n");
  File("m/c.yaml", "kind: {\n");
  File("m/d.yaml", Manifest("d", "", "  replicas: 1\n"));
  fault("POST", "", 500);
  Same({"apply", "-f", dir_.Path("m")});
}

TEST_F(ApplyConformance, PruneBySelector) {
  auto all = File("all.yaml", Manifest("p1", "    app: p\n", "  replicas: 1\n") + "---\n" +
                                  Manifest("p2", "    app: p\n", "  replicas: 1\n") + "---\n" +
                                  Manifest("q1", "    app: q\n", "  replicas: 1\n"));
  auto one = File("one.yaml", Manifest("p1", "    app: p\n", "  replicas: 1\n") + "---\n" +
                                  Manifest("q1", "    app: q\n", "  replicas: 1\n"));
  const std::string allow = "--prune-allowlist=cloud.corvane.io/v1alpha1/PulsarCluster";
  for (const auto& ns : {KNs(), CNs()}) {
    // Labelled alike but not created by apply: never pruned.
    server_->Control("POST", "/_sandbox/seed",
                     R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"p9",)"
                     R"("namespace":")" + ns + R"(","labels":{"app":"p"}}})");
  }
  SameSteps({
      {"apply", "-f", all},
      {"apply", "-f", one, "--prune", "-l", "app=p", allow, "--dry-run=client"},
      {"apply", "-f", one, "--prune", "-l", "app=p", allow, "--dry-run=server"},
      {"apply", "-f", one, "--prune", "-l", "app=p", allow},
      {"get", "pulsarclusters", "-o", "name"},
      {"apply", "-f", one, "--prune", "-l", "app=p", allow, "--prune-allowlist=nope"},
      {"apply", "-f", one, "--prune", "-l", "app=p", "--prune-allowlist=cloud.corvane.io/v1alpha1/Nope"},
      {"apply", "-f", one, "--prune", "-l", "app=p"},
  });
}

// Pruning after a server-side apply is refused before any request is made.
TEST_F(ApplyConformance, ServerSidePruneIsRefusedBeforeAnyWrite) {
  auto v1 = File("v1.yaml", Manifest("ssp", "    app: p\n", "  replicas: 1\n"));
  server_->ClearRequests();
  SameSteps({
      {"apply", "-f", v1, "--server-side", "--prune", "--all"},
      {"apply", "-f", v1, "--server-side", "--prune", "-l", "app=p", "--dry-run=server"},
  });
  EXPECT_TRUE(Writes(CNs()).empty());
  EXPECT_TRUE(Writes(KNs()).empty());
}

// Every write of cvctl apply names the field manager "cvctl", or the one
// --field-manager gives; under the default, the annotation of the first
// server-side apply is applied by "cvctl-last-applied".
TEST_F(ApplyConformance, FieldManagerOfEveryWrite) {
  auto v1 = File("v1.yaml", Manifest("fm", "    app: p\n", "  replicas: 1\n"));
  auto v2 = File("v2.yaml", Manifest("fm", "    app: p\n", "  replicas: 2\n"));
  auto v3 = File("v3.yaml", Manifest("fm", "    app: p\n", "  replicas: 3\n"));
  auto other = File("other.yaml", Manifest("other", "    app: p\n", "  replicas: 1\n"));
  struct Case {
    std::vector<std::string> extra;
    std::string manager;
    std::vector<std::string> annotation;  // the write of the annotation, if any
  } cases[] = {{{}, "cvctl", {"PATCH application/apply-patch+yaml cvctl-last-applied"}},
               {{"--field-manager=mine"}, "mine", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manager);
    std::string ns = CNs() + "-" + c.manager;
    server_->ClearRequests();
    auto run = [&](std::vector<std::string> args) {
      args.insert(args.end(), {"-n", ns});
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      auto r = Cvctl(args);
      EXPECT_EQ(r.status, 0) << JoinArgs(args) << "\n" << r.err;
    };
    run({"apply", "-f", other});
    run({"apply", "-f", v1});  // create
    run({"apply", "-f", v2});  // merge patch
    // An apply patch, then the move of the client-side fields.
    run({"apply", "-f", v3, "--server-side", "--force-conflicts"});
    run({"apply", "-f", v2, "--server-side", "--dry-run=server"});
    run({"apply", "-f", v1, "--prune", "-l", "app=p", "--prune-allowlist=cloud.corvane.io/v1alpha1/PulsarCluster"});
    std::vector<std::string> seen;
    for (const auto& w : Writes(ns)) {
      std::string what = std::string(w["method"]) + " " + std::string(w["contentType"]);
      if (w["method"] == "DELETE") {
        seen.push_back(what);
        continue;
      }
      ASSERT_TRUE(w["query"].contains("fieldManager")) << w.dump();
      ASSERT_EQ(w["query"]["fieldManager"].size(), 1u) << w.dump();
      std::string manager = w["query"]["fieldManager"][0];
      seen.push_back(manager == c.manager ? what : what + " " + manager);
    }
    std::vector<std::string> want = {
        "POST application/json",
        "POST application/json",
        "PATCH application/merge-patch+json",
        "PATCH application/apply-patch+yaml",
    };
    want.insert(want.end(), c.annotation.begin(), c.annotation.end());
    want.insert(want.end(), {
                                "PATCH application/json-patch+json",
                                "PATCH application/apply-patch+yaml",
                                "PATCH application/apply-patch+yaml",
                                "PATCH application/merge-patch+json",
                                "DELETE application/json",
                            });
    EXPECT_EQ(seen, want);
  }
}

TEST_F(ApplyConformance, HelpShowsOnlyFilename) {
  auto help = Cvctl({"apply", "--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("Usage:\n  cvctl apply (-f FILENAME | -k DIRECTORY)\n"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  cvctl apply -f ./pulsarcluster.yaml\n"), std::string::npos) << help.out;
  auto flags = help.out.substr(help.out.find("\nFlags:\n"));
  flags = flags.substr(0, flags.find("\nGlobal Flags:"));
  EXPECT_EQ(flags,
            "\nFlags:\n"
            "  -f, --filename strings   The files that contain the configurations to apply.\n"
            "  -h, --help               help for apply\n")
      << help.out;
  for (const char* hidden : {"Available Commands", "last-applied", "--server-side", "--dry-run", "--prune"}) {
    EXPECT_EQ(help.out.find(hidden), std::string::npos) << hidden;
  }
  // The hidden sub-commands still run.
  auto m = File("m.yaml", Manifest("alpha", "", "  replicas: 1\n"));
  ASSERT_EQ(Cvctl({"apply", "-f", m, "-n", CNs()}).status, 0);
  auto view = Cvctl({"apply", "view-last-applied", "pulsarcluster/alpha", "-n", CNs(), "-o", "json"});
  EXPECT_EQ(view.status, 0) << view.err;
  EXPECT_NE(view.out.find("\"replicas\": 1"), std::string::npos) << view.out;
  auto sub = Cvctl({"apply", "set-last-applied", "--help"});
  EXPECT_EQ(sub.status, 0) << sub.err;

  auto root = Cvctl({"--help"});
  EXPECT_NE(root.out.find("  apply         Apply a configuration to a resource by filename or stdin\n"),
            std::string::npos)
      << root.out;
}

}  // namespace
}  // namespace cv::e2e
