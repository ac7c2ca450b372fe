// Manifest files read as kubectl reads them (JSON streams, document
// separators, the types of metadata fields): cvctl and kubectl side by side
// against the sandbox, each program in a namespace of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test/e2e/manifest_conformance.h"

namespace cv::e2e {
namespace {

using nlohmann::json;

TEST_F(ManifestConformance, JSONFiles) {
  struct Case {
    std::string file, text;
  } cases[] = {
      {"trailing-comma.json", Object("a", ", \"spec\": {\"replicas\": 1,}")},
      {"single-quotes.json", "{'apiVersion': 'cloud.corvane.io/v1alpha1'}"},
      {"nan.json", Object("a", ", \"spec\": {\"replicas\": NaN}")},
      {"raw-tab.json", Object("a\tb")},
      {"cut-short.json", Object("a").substr(0, 60)},
      {"surrogates.json", Object("a", "", R"(, "annotations": {"pair": "\ud83d\ude00", "lone": "\ud83dx"})")},
      {"in-a-row.json", "\n " + Object("a") + Object("b") + "\nnull\n" + Object("c") + "\n \t\n"},
      {"beyond-a-double.json", Object("a", ", \"spec\": {\"replicas\": 1e400}")},
      {"no-break-space.json", "\xc2\xa0" + Object("a")},
  };
  for (const auto& c : cases) {
    SameDryRun(File(c.file, c.text));
    SameDryRun(dir_.Path(c.file), {"--validate=false"});
  }
  // Objects read before a failure are printed as they are read.
  for (const std::string& text : {Object("a") + "\n---\nkind: PulsarCluster\n", Object("a") + "{\"kind\""}) {
    auto file = File("then.json", text);
    auto want = Kubectl({"create", "-f", file, "--dry-run=client", "-o", "name", "-n", KNs()});
    auto got = Cvctl({"create", "-f", file, "--dry-run", "-o", "name", "-n", CNs()});
    EXPECT_EQ(want.out, "pulsarcluster.cloud.corvane.io/a\n");
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, Normalize(want.err));
    EXPECT_EQ(got.status, want.status);
  }
  // Integers beyond 2^63 stay exact (kubectl rounds them to a double).
  auto big = File("big.json", Object("a", ", \"spec\": {\"replicas\": 1, \"n\": 18446744073709551615}"));
  auto got = Cvctl({"create", "-f", big, "--dry-run", "-o", "jsonpath={.spec.n}", "-n", CNs()});
  EXPECT_EQ(got.out, "18446744073709551615");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_TRUE(Writes(CNs()).empty());
}

TEST_F(ManifestConformance, DocumentSeparators) {
  const std::string a = Manifest("a", "", "  replicas: 1\n"), b = Manifest("b", "", "  replicas: 1\n");
  for (const std::string& text : std::vector<std::string>{a + "--- {replicas: 1}\n" + b, a + "----\n" + b,
                                                          a + "---b\n", "--- |\n  text\n",
                                                          a + "--- # b\n" + b + "---  \t\n", "spec: [\n--- x\n"}) {
    SameDryRun(File("m.yaml", text));
  }
}

// YAML read as kubectl reads it: line breaks of every kind, control
// characters, escapes, merge keys, chomping and the last line, byte order
// marks and CR line ends.
TEST_F(ManifestConformance, YamlScalarsAndLineBreaks) {
  const std::string head = "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: a\n";
  const std::string b = Manifest("b", "", "  replicas: 1\n");
  const std::vector<std::string> texts = {
      head + "spec:\n  a: x\xC2\x85    y\n  b: \"x\xC2\x85y\"\n  c: 'x\xE2\x80\xA8y'\n  d: |\n    x\xE2\x80\xA9    y\n",
      head + "spec:\n  a: 1\n\xE2\x80\xA8  b: 2 # c\xC2\x85  c: >\n    x\xE2\x80\xA8    y\n",
      head + "spec:\n  a: x\xC2\x85y\n",
      head + "spec:\n  a: a\x01" "b\n",
      head + "spec:\n  a: 'a\x7F'\n",
      head + "spec:\n  a: a\xC2\x9F\n",
      head + "spec:\n  a: \"\\N\\_\\L\\P\\x41\\u00e9\\U0001F600\\e\\0\"\n",
      head + "spec:\n  a: \"\\/\"\n",
      head + "spec:\n  a: \"\\ud83d\\ude00\"\n",
      head + "spec:\n  a: \"abc",
      head + "spec:\n  a: >+\n    x\n\n\n",
      head + "spec:\n  a: |\n    x",
      head + "spec:\n  m: &m {x: 1, y: 2}\n  n:\n    <<: [*m, {z: 3}]\n    y: 4\n",
      head + "spec:\n  n:\n    <<: 1\n",
      "apiVersion: cloud.corvane.io/v1alpha1\rkind: PulsarCluster\rmetadata:\r  name: a\rspec:\r  a: |\r    x\r",
      head + "spec:\n  a: 1\n---\n\xEF\xBB\xBF" + b,
      head + "spec:\n  a: 1\n\xEF\xBB\xBF  b: 1\n",
      "\xEF\xBB\xBF" + head,
  };
  for (const std::string& text : texts) SameDryRun(File("y.yaml", text));
  SameDryRun(File("bom.json", "\xEF\xBB\xBF" + Object("a")));
  // UTF-16 behind its byte order mark, several documents in one stream.
  const auto utf16 = [](const std::string& text, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  SameDryRun(File("utf16le.yaml", utf16(head + "spec:\n  a: 1\n---\n" + b, false)));
  SameDryRun(File("utf16be.json", utf16(Object("a") + "\n" + Object("b"), true)));
}

// YAML's keys, replaced values, timestamps, aliases, nesting and faults of
// the text read as kubectl reads them: infinities and NaN as keys, -0.0,
// faults of a value a later key replaces, an alias bomb, nesting past the
// bound, an empty flow collection as a key, a quoted scalar open at "---",
// a control character after a syntax error in a later window, !!binary
// text that is not UTF-8.
TEST_F(ManifestConformance, YamlKeysAliasesAndDepth) {
  const std::string head = "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: a\n";
  auto list = [](const std::string& item, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? ", " : "") + item;
    return out;
  };
  std::string bomb = "spec:\n  l0: &l0 [" + list("x", 10) + "]\n";
  for (int i = 1; i <= 3; ++i) {
    bomb += "  l" + std::to_string(i) + ": &l" + std::to_string(i) + " [" + list("*l" + std::to_string(i - 1), 10) + "]\n";
  }
  std::string unused = "spec:\n";
  for (int i = 0; i < 50; ++i) unused += "  a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + list("1", 50) + "]\n";
  std::string deep_seq, deep_map;
  for (int i = 0; i < 10001; ++i) deep_seq += "- ";
  for (int i = 0; i < 10000; ++i) deep_map += "{a: ";
  const std::vector<std::string> texts = {
      head + "spec:\n  x: {.inf: 1, -.Inf: 2, .NaN: 3, +.INF: 4}\n  y: -0.0\n  z: {0.0: a, -0.0: b}\n",
      head + "spec:\n  x: {a: .nan, a: 1}\n  y: {a: {~: 1}, a: 2}\n",
      head + "spec:\n  x: {a: .nan, b: !!int zz}\n",
      head + "spec:\n  x: !!timestamp 2001-12-14  21:59:43\n  y: !!binary gA==\n",
      head + bomb,
      head + unused,
      head + "spec: " + std::string(10001, '[') + std::string(10001, ']') + "\n",
      // Within the YAML bound, but one level too deep for the JSON read of
      // the converted document (the document itself is a level).
      head + "spec: " + std::string(10000, '[') + std::string(10000, ']') + "\n",
      head + "spec: " + deep_map + "1" + std::string(10000, '}') + "\n",
      head + "spec:\n" + deep_seq + "x\n",
      head + "spec:\n  {}: v\n",
      head + "spec:\n  a: \"abc\n---\n" + head,
      head + "spec:\n  a: b: c\n#" + std::string(600, 'x') + "\x01\n",
      // !!binary text that is not UTF-8 reaches the texts as U+FFFD.
      "apiVersion: !!binary /w==\nkind: PulsarCluster\nmetadata:\n  name: a\n",
      "apiVersion: cloud.corvane.io/v1alpha1\nkind: !!binary /w==\nmetadata:\n  name: a\n",
  };
  // Validation aside: kubectl's reads no repeated key as an error here.
  for (const std::string& text : texts) SameDryRun(File("k.yaml", text), {"--validate=false"});
}

// A null annotation is kept as it is; a last-applied annotation stands
// alone, as kubectl's accessor reads the map as none.
TEST_F(ManifestConformance, NullAnnotations) {
  auto flow = File("flow.yaml", Manifest("a", "", "  replicas: 1\n") + "---\n" +
                                    "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n"
                                    "  name: b\n  annotations:\n    x:\n    y: \"1\"\n");
  auto inline_null = File("null.yaml", ReplaceAll(Manifest("c", "", "  replicas: 1\n"), "  name: c\n",
                                                  "  name: c\n  annotations: {x: null, y: \"1\"}\n"));
  auto json_null = File("null.json", Object("d", "", R"(, "annotations": {"x": null, "y": "1"})"));
  for (const auto& f : {flow, inline_null, json_null}) {
    SameDryRun(f);
    SameDryRun(f, {"--save-config"});
  }
  SameSteps({
      {"create", "-f", inline_null},
      {"apply", "-f", json_null},
      {"apply", "-f", inline_null},
      {"get", "pulsarclusters", "-o", "yaml"},
  });
  auto want = Bodies(KNs()), got = Bodies(CNs());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got, want);
}

// Metadata fields of the wrong type: the same refusal from every verb that
// reads manifests, before any request.
TEST_F(ManifestConformance, MetadataTypes) {
  const std::string head = "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\n";
  for (const std::string metadata : std::initializer_list<const char*>{"metadata:\n  name: yes\n", "metadata:\n  name: 5\n",
                                     "metadata:\n  name: x\n  namespace: [a]\n", "metadata:\n  name: x\n  uid: 5\n",
                                     "metadata:\n  name: x\n  generateName: true\n",
                                     "metadata:\n  name: x\n  resourceVersion: 5\n",
                                     "metadata:\n  name: x\n  labels: [a]\n", "metadata:\n  name: x\n  labels: {a: 1}\n",
                                     "metadata:\n  name: x\n  annotations: {a: {}}\n", "metadata: [1]\n"}) {
    auto file = File("m.yaml", head + metadata);
    SameSteps({{"delete", "-f", file}, {"get", "-f", file}, {"apply", "-f", file}});
    SameDryRun(file);
  }
  EXPECT_TRUE(Writes(KNs()).empty());
  EXPECT_TRUE(Writes(CNs()).empty());
}


// The envelope of a document as kubectl decodes it: every metadata field of
// its Go type, times, the kind checks first, documents that are not objects,
// repeated JSON keys each decoded; with and without validation.
TEST_F(ManifestConformance, EnvelopeTypes) {
  const std::string head = "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\n";
  const std::string named = head + "metadata:\n  name: a\n";
  const std::vector<std::string> yaml = {
      named + "  finalizers: x\n",
      named + "  generation: !!str\n",
      named + "  generation: 1.5\n",
      named + "  generation: 99999999999999999999\n",
      named + "  generation: 1e3\n",
      named + "  deletionGracePeriodSeconds: x\n",
      named + "  creationTimestamp: 2001-12-14\n",
      named + "  creationTimestamp: 5\n",
      named + "  deletionTimestamp: \"2001-02-29T00:00:00Z\"\n",
      named + "  selfLink: 1\n",
      named + "  ownerReferences: [x]\n",
      named + "  ownerReferences: [{apiVersion: v1, kind: K, name: n, uid: 1}]\n",
      named + "  ownerReferences: [{controller: x, blockOwnerDeletion: 1}]\n",
      named + "  managedFields: x\n",
      named + "  managedFields: [{time: x}]\n",
      named + "  managedFields: [{operation: 1, fieldsV1: [1]}]\n",
      named + "  generation: x\n  finalizers: x\n",
      named + "  uid: 5\n  creationTimestamp: x\n",
      "apiVersion: 5\nkind: PulsarCluster\nmetadata: {name: a}\n",
      "apiVersion: cloud.corvane.io/v1alpha1\nkind: 5\nmetadata: {name: a, x: \"<&>\\u2028\", y: [1.0, 1e3]}\n",
      "apiVersion: a/b/c\nkind: PulsarCluster\nmetadata: {name: a}\n",
      "kind: PulsarCluster\nmetadata: {name: a}\n",
      "just a string\n",
      "- a\n- b\n",
      "5\n",
  };
  for (const auto& text : yaml) SameDryRunsOf(File("e.yaml", text));
  const std::string av = R"("apiVersion": "cloud.corvane.io/v1alpha1")";
  const std::vector<std::string> json_texts = {
      Object("a", "", R"(, "generation": 1000.0)"),
      Object("a", "", R"(, "generation": 1.5, "creationTimestamp": "x")"),
      Object("a", "", R"(, "creationTimestamp": "x", "generation": 1.5)"),
      Object("a", "", R"(, "generation": 1.5, "namespace": 5)"),
      R"({"kind": "PulsarCluster", "metadata": {"name": "a", "x": "<&>"}})",
      "{" + av + R"(,  "metadata": {"name": "a", "x": "<&>"}})",
      "[1]",
      "\"x\"",
      "true",
  };
  for (const auto& text : json_texts) SameDryRunsOf(File("e.json", text));
  // Repeated keys: each occurrence is decoded (validation refuses them
  // apart).
  const std::vector<std::string> repeated = {
      "{" + av + R"(, "kind": 5, "metadata": {"name": "a"}, "kind": "PulsarCluster"})",
      "{" + av + R"(, "kind": "PulsarCluster", "metadata": 5, "metadata": {"name": "a"}})",
      Object("a", "", R"(, "uid": 5, "uid": "u")"),
      "{" + av + R"(, "kind": "PulsarCluster", "Metadata": 5, "metadata": {"name": "a", "NAME": 5}})",
  };
  for (const auto& text : repeated) SameDryRun(File("r.json", text), {"--validate=false"});
  EXPECT_TRUE(Writes(KNs()).empty());
  EXPECT_TRUE(Writes(CNs()).empty());
}

// A null metadata is sent as it is, not filled with the namespace.
TEST_F(ManifestConformance, NullMetadata) {
  auto file = File("m.yaml", "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata: ~\n"
                             "spec: {replicas: 1}\n");
  SameDryRun(file);
  SameSteps({{"create", "-f", file}, {"apply", "-f", file}});
  EXPECT_EQ(Bodies(CNs()), Bodies(KNs()));
}

// Lists: items that are no list, null or none, items of every kind, list
// kinds mapped as kubectl maps them.
TEST_F(ManifestConformance, Lists) {
  const std::string item = Object("b");
  const std::vector<std::string> texts = {
      R"({"apiVersion": "v1", "kind": "List", "items": {}})",
      R"({"apiVersion": "v1", "kind": "List", "items": null})",
      R"({"apiVersion": "v1", "kind": "List"})",
      R"({"apiVersion": "v1", "kind": "List", "items": [null]})",
      R"({"apiVersion": "v1", "kind": "List", "items": ["x"]})",
      R"({"apiVersion": "v1", "kind": "List", "items": [5]})",
      R"({"apiVersion": "v1", "kind": "List", "items": [{"kind": "PulsarCluster", "metadata": {"name": "b"}}]})",
      R"({"apiVersion": "v1", "kind": "List", "items": [{"metadata": {"name": "b"}}]})",
      R"({"apiVersion": "v1", "kind": "List", "items": [{}, 5, )" + item + "]}",
      R"({"apiVersion": "v1", "kind": "List", "items": [)" + item + "," + item + "]}",
      R"({"apiVersion": "v1", "kind": "List", "items": [{"apiVersion": "x/v1", "kind": "Nope"}]})",
      R"({"apiVersion": "v1", "kind": "List", "items": [)" + Object("b", "", R"(, "uid": 5)") + "]}",
      R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarClusterList"})",
      R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarClusterList", "items": [null, )" + item + "]}",
      R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarClusterList", "items": "x"})",
      R"({"apiVersion": "x/v1", "kind": "Unknown", "metadata": {"name": "a"}, "items": []})",
      R"({"apiVersion": "v1", "kind": "Nope", "items": [{"apiVersion": "x/v1", "kind": "Nope"}]})",
      Object("a", R"(, "items": [])"),
      Object("a", R"(, "items": 5)"),
  };
  for (const auto& text : texts) SameDryRunsOf(File("l.json", text));
}

// A stream that fails part way: what comes before the failure is done first,
// as kubectl does it reading a document at a time; the failure ends the
// stream (a document that does not decode does not). Lines are counted from
// the start of the failing document.
TEST_F(ManifestConformance, FailuresPartWayThroughAStream) {
  auto stream = [&](const std::string& third, bool json) {
    std::string text;
    for (const std::string name : {"a", "b", "", "d", "e"}) {
      if (json) {
        text += name.empty() ? third : Object(name, ", \"spec\": {\"replicas\": 1}") + "\n";
      } else {
        text += (name.empty() ? third : Manifest(name, "", "  replicas: 1\n")) + "---\n";
      }
    }
    return text;
  };
  const std::vector<std::string> files = {
      File("syntax.yaml", stream("kind: PulsarCluster\nspec: [\n", false)),
      File("separator.yaml", stream("--- {x: 1}\n", false)),
      File("key.yaml", stream("kind: PulsarCluster\nspec:\n  {}: v\n", false)),
      File("syntax.json", stream("{\"kind\": }", true)),
      File("undecodable.json", stream(Object("c", ", \"spec\": {\"replicas\": 1e400}"), true)),
  };
  for (const auto& file : files) {
    SameSteps({
        {"create", "-f", file},
        {"get", "-f", file, "-o", "name"},
        {"apply", "-f", file},
        {"delete", "-f", file},
    });
  }
  EXPECT_EQ(Bodies(CNs()), Bodies(KNs()));
}

// What each reader meets first, as kubectl's: a key that must be one and
// runs past its line, told at the line the scanner has reached when it
// checks the key; a value with a number beyond a double's range after an
// object, refused for what it is (no object, items no list) before its
// numbers are read, and with validation read as YAML when it is no object.
TEST_F(ManifestConformance, KeysPastTheirLineAndNumbersBeyondADouble) {
  const std::string a = Object("a", ", \"spec\": {\"replicas\": 1}");
  const std::vector<std::string> files = {
      File("flow-key.yaml", "-\n[x,\ny\n"),
      File("quoted-key.yaml", "-\n[x,\n\"y\n\n\"]\n"),
      File("plain-key.yaml", "key: a\n b\nc\n"),
      File("then-a-fault.yaml", "-\n[\n|\n  l\n&a "),
      File("second-document.yaml", Manifest("a", "", "  replicas: 1\n") + "---\n-\n[x,\ny\n"),
      File("number.json", a + " 1e400"),
      File("negative.json", a + "\n-1e400\n"),
      File("array.json", a + " [1e400]"),
      File("array-not-yaml.json", a + " [1e400, \"\\/\"]"),
      File("items-no-list.json", a + " {\"items\": 5, \"b\": 1e400}"),
      File("items-list.json", a + " {\"items\": [1e400]}"),
  };
  for (const auto& file : files) {
    SameSteps({
        {"create", "-f", file},
        {"create", "-f", file, "--validate=false"},
    });
  }
  SameSteps({{"apply", "-f", files[0]}, {"apply", "-f", files[5], "--validate=false"}});
  EXPECT_EQ(Bodies(CNs()), Bodies(KNs()));
}

// Each document is sent as soon as it is read: the first object's request
// reaches the server while the rest of the stream is not written yet, from
// standard input or from a pipe that -f names, in both programs.
TEST_F(ManifestConformance, DocumentsAreSentAsTheyAreRead) {
  // kubectl looks at the first 4096 bytes of a stream before it reads on.
  const std::string pad(4096, ' ');
  int n = 0;
  for (bool json : {false, true}) {
    for (bool named : {false, true}) {
      const std::string first = "first" + std::to_string(n), second = "second" + std::to_string(n++);
      SCOPED_TRACE(first + (json ? " json" : " yaml") + (named ? " -f /dev/fd/N" : " -f -"));
      const std::string head = json ? Object(first) + pad
                                    : "#" + pad + "\n" + Manifest(first, "", "  replicas: 1\n") + "---\n";
      const std::string rest = json ? Object(second) : Manifest(second, "", "  replicas: 1\n");
      ProcessResult result[2];
      bool seen[2] = {false, false};
      for (int kubectl : {1, 0}) {
        const std::string ns = kubectl ? KNs() : CNs();
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        // Named, the reading end is the child's own.
        if (named) fcntl(fds[0], F_SETFD, 0);
        ASSERT_EQ(write(fds[1], head.data(), head.size()), static_cast<ssize_t>(head.size()));
        server_->ClearRequests();
        std::thread writer([&, w = fds[1]] {
          try {
            server_->Control("GET", "/_sandbox/requests?method=POST&wait=10&path=/apis/cloud.corvane.io/v1alpha1/"
                                    "namespaces/" + ns + "/pulsarclusters");
            seen[kubectl] = true;
          } catch (const std::exception&) {
          }
          (void)!write(w, rest.data(), rest.size());
          close(w);
        });
        std::vector<std::string> args = {"create", "-f", named ? "/dev/fd/" + std::to_string(fds[0]) : "-", "-n", ns};
        const int in_fd = named ? -1 : fds[0];
        result[kubectl] = kubectl ? Kubectl(args, std::chrono::seconds(60), "", {}, {}, in_fd)
                                  : Cvctl(args, std::chrono::seconds(60), "", {}, {}, in_fd);
        close(fds[0]);
        writer.join();
      }
      EXPECT_TRUE(seen[1]);
      EXPECT_TRUE(seen[0]);
      EXPECT_EQ(result[1].out, "pulsarcluster.cloud.corvane.io/" + first + " created\npulsarcluster.cloud.corvane.io/" +
                                   second + " created\n");
      EXPECT_EQ(result[0].out, result[1].out);
      EXPECT_EQ(result[0].err, Normalize(result[1].err));
      EXPECT_EQ(result[0].status, result[1].status);
    }
  }
}

// Names and namespaces in a failed kind lookup are quoted as Go quotes them.
TEST_F(ManifestConformance, KindNotFoundQuoting) {
  auto file = File("q.json", R"({"apiVersion": "x/v1", "kind": "Nope", "metadata": {"name": "a\u000b\\\"\tb\u0085\u2028\u1680\u00a0",)"
                             R"( "namespace": "n\"s"}})");
  SameDryRun(file, {"--validate=false"});
  auto bad_kind = File("k.json", R"({"apiVersion": "x/v1\"", "kind": "No\tpe", "metadata": {"name": "a"}})");
  SameDryRun(bad_kind, {"--validate=false"});
}

// Validation failures: a failure ends the documents of its file; each file
// fails on its own.
TEST_F(ManifestConformance, ValidationFailures) {
  const std::string no_version = "kind: PulsarCluster\nmetadata: {name: x}\n";
  auto one = File("v1.yaml", no_version + "---\n" + no_version);
  auto two = File("v2.yaml", no_version);
  auto between = File("v3.yaml", Manifest("a", "", "  replicas: 1\n") + "---\n" + no_version + "---\n" +
                                     Manifest("c", "", "  replicas: 1\n"));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-f", one}, {"-f", one, "-f", two}, {"-f", between}}) {
    std::vector<std::string> k = {"create", "--dry-run=client", "-o", "name"}, c = {"create", "--dry-run", "-o", "name"};
    k.insert(k.end(), args.begin(), args.end());
    c.insert(c.end(), args.begin(), args.end());
    Same(k, c);
  }
  SameSteps({{"create", "-f", between}});
}

// Controls in a refused document separator are quoted, the rest kept as
// kubectl prints it (kubectl writes them raw).
TEST_F(ManifestConformance, SeparatorControlsQuoted) {
  const std::string text = Manifest("a", "", "  replicas: 1\n") + "--- \x1b]0;PWNED\x07\x1b[2J\x9b" "31m\n";
  // Without a byte order mark the stray byte is read as U+FFFD; after one,
  // as it is.
  for (const auto& [prefix, shown] : {std::pair{std::string(), std::string("\xEF\xBF\xBD")},
                                      std::pair{std::string("\xEF\xBB\xBF"), std::string("\\x9b")}}) {
    auto file = File("s.yaml", prefix + text);
    auto got = Cvctl({"create", "-f", file, "--dry-run", "-o", "name", "-n", CNs()});
    EXPECT_EQ(got.err, "error: error parsing " + file + ": invalid Yaml document separator: \"\\x1b]0;PWNED\\a\\x1b[2J" +
                           shown + "31m\"\n");
    EXPECT_EQ(got.status, 1);
  }
}

// Ill-formed UTF-8 after a byte order mark is taken as it is: JSON names
// the byte as Go's decoder does.
TEST_F(ManifestConformance, IllFormedTextAfterAByteOrderMarkInJSON) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const std::string& text : {bom + Object("a\xff\x9b"), bom + Object("a", ", \xff"),
                                  bom + Object("a", ", \"\xc3\xa9\": 1, \xc3\xa9")}) {
    SameDryRun(File("b.json", text), {"--validate=false"});
  }
}

// The same in YAML: refused as go-yaml refuses the octets.
TEST_F(ManifestConformance, IllFormedTextAfterAByteOrderMarkInYaml) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const std::string& text : {bom + Manifest("a\xff", "", "  replicas: 1\n"),
                                  bom + Manifest("\"a\xe2\x82\"", "", "  replicas: 1\n")}) {
    SameDryRun(File("b.yaml", text));
  }
}

// A kind in lower case maps as kubectl's mapper maps it, and is sent as it
// is written (the server refuses it); other cases of the kind stay unknown.
TEST_F(ManifestConformance, KindsInLowerCase) {
  auto user = [&](const std::string& file, const std::string& kind, const std::string& name) {
    return File(file, "apiVersion: cloud.corvane.io/v1alpha1\nkind: " + kind + "\nmetadata:\n  name: " + name +
                          "\nspec:\n  email: a@b.c\n");
  };
  auto lower = user("lower.yaml", "user", "fresh");
  auto seeded = user("seeded.yaml", "user", "seeded");
  auto upper = user("upper.yaml", "USER", "fresh");
  auto plural = user("plural.yaml", "users", "fresh");
  auto cluster = File("cluster.yaml", ReplaceAll(Manifest("pc", "", "  replicas: 1\n"), "PulsarCluster", "pulsarcluster"));
  for (const auto& ns : {KNs(), CNs()}) {
    server_->Control("POST", "/_sandbox/seed",
                     R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"User","metadata":{"name":"seeded",)"
                     R"("namespace":")" + ns + R"(","uid":"uid-seeded","creationTimestamp":"2024-01-02T03:04:05Z"},)"
                     R"("spec":{"email":"x@y.z"}})");
  }
  SameDryRun(lower, {"--validate=false"});
  SameDryRun(cluster, {"--validate=false"});
  SameSteps({
      {"create", "-f", lower, "--validate=false"},
      {"apply", "-f", lower},
      {"apply", "-f", lower, "--validate=false"},
      {"apply", "-f", lower, "--validate=false", "--dry-run=client", "-o", "yaml"},
      {"apply", "-f", cluster, "--validate=false", "--dry-run=client"},
      {"apply", "-f", lower, "--validate=false", "--server-side"},
      {"get", "-f", seeded},
      {"get", "-f", seeded, "-o", "name"},
      {"apply", "-f", seeded, "--validate=false"},
      {"delete", "-f", seeded},
      {"get", "-f", upper},
      {"get", "-f", plural},
      {"delete", "-f", plural},
  });
  auto want = Bodies(KNs()), got = Bodies(CNs());
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got, want);
}

// A chain of `levels` folders "d" under `root`, made and removed level by
// level: the paths of its depths are past what the system's calls take.
class Chain {
 public:
  Chain(std::string root, int levels) : root_(std::move(root)) {
    int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
      mkdirat(fd, "d", 0755);
      const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = next;
    }
    if (fd >= 0) close(fd);
  }
  ~Chain() {
    // The level below the top takes the top's place, one level at a time.
    const std::string top = root_ + "/d", below = top + "/d", moved = root_ + "/up";
    while (rename(below.c_str(), moved.c_str()) == 0) {
      rmdir(top.c_str());
      rename(moved.c_str(), top.c_str());
    }
    rmdir(top.c_str());
  }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

 private:
  std::string root_;
};

// A folder that cannot be walked fails every verb that reads manifests as
// kubectl fails it, before any request: a folder named directly or met
// under -R that cannot be read (a folder's own sub-folders are read without
// -R too), names that cannot be lstat'ed, a folder removed while open (its
// read fails), a path past the system's bound ten thousand levels down.
// File modes hold for both programs, as for a user other than root.
TEST_F(ManifestConformance, FoldersThatCannotBeWalked) {
  const auto under = WhereFileModesHold();
  if (!under) GTEST_SKIP() << "setpriv cannot take root's power over file modes here";
  run_under_ = *under;
  const std::string a = Manifest("a", "", "  replicas: 1\n");
  for (const char* d : {"u/locked", "v/sub/locked", "w", "x/rx", "deep"}) {
    std::filesystem::create_directories(dir_.Path(d));
  }
  File("u/a.yaml", a);
  File("v/sub/b.yaml", a);
  File("x/rx/c.yaml", a);
  File("deep/a.yaml", a);
  const Chain chain(dir_.Path("deep"), 10000);
  for (const auto& [d, mode] : {std::pair{"u/locked", 0}, {"v/sub/locked", 0}, {"w", 0}, {"x/rx", 0444}}) {
    ASSERT_EQ(chmod(dir_.Path(d).c_str(), mode), 0);
  }
  // Inherited by both programs.
  std::filesystem::create_directories(dir_.Path("gone"));
  const int gone_fd = open(dir_.Path("gone").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(gone_fd, 0);
  ASSERT_EQ(rmdir(dir_.Path("gone").c_str()), 0);
  const std::string gone = "/dev/fd/" + std::to_string(gone_fd) + "/";
  const std::string u = dir_.Path("u"), v = dir_.Path("v"), w = dir_.Path("w"), x = dir_.Path("x");
  const std::vector<std::vector<std::string>> paths = {
      {"-f", u},
      {"-R", "-f", u},
      {"-f", v},
      {"-R", "-f", v},
      {"-f", w},
      {"-f", x},
      {"-R", "-f", x},
      {"-f", x + "/rx"},
      {"-f", w, "-f", dir_.Path("nope.yaml"), "-f", u + "," + dir_.Path("v/sub/b.yaml")},
      {"-R", "-f", dir_.Path("deep")},
      {"-f", gone},
  };
  // Every verb reads paths through the same walk: get meets every fault, the
  // others two of them.
  std::vector<std::vector<std::string>> cases;
  for (const auto& p : paths) {
    cases.push_back({"get"});
    cases.back().insert(cases.back().end(), p.begin(), p.end());
  }
  for (const std::string verb : {"create", "apply", "delete"}) {
    cases.push_back({verb, "-f", u});
    cases.push_back({verb, "-R", "-f", x});
  }
  server_->ClearRequests();
  ForEachAtOnce(cases.size(), 3, [&](size_t i) { Same(cases[i]); });
  close(gone_fd);
  // kubectl's dispatcher asks for the server's version first.
  const nlohmann::json requests = nlohmann::json::parse(server_->Requests());
  ASSERT_TRUE(requests["items"].is_array());
  for (const auto& r : requests["items"]) EXPECT_EQ(r["path"], "/version");
}

// Paths that do not exist are all told, before anything is sent; a URL that
// cannot be read fails in its turn, after what comes before it is done.
TEST_F(ManifestConformance, MissingPathsAndURLs) {
  auto one = File("one.yaml", Manifest("one", "", "  replicas: 1\n"));
  auto two = File("two.yaml", Manifest("two", "", "  replicas: 1\n") + "---\n" + Manifest("three", "", "  replicas: 1\n"));
  const std::string a = dir_.Path("nope-a.yaml"), b = dir_.Path("nope-b.yaml"), tab = dir_.Path("no\tpe.yaml");
  const std::string url = server_->url() + "/nope.yaml";
  const std::vector<std::vector<std::string>> paths = {
      {"-f", a, "-f", b},
      {"-f", a + "," + b + "," + one},
      {"-f", one, "-f", a, "-f", two, "-f", a},
      {"-f", tab},
      {"-f", a, "-f", url},
      {"-f", url + "," + one},
      {"-f", two + "," + url + "," + one},
      {"-f", url, "-f", url},
  };
  // Ages differ between the runs: once the objects exist they are got by name.
  const std::vector<std::vector<std::string>> verbs = {{"get"}, {"create"}, {"apply"}, {"get", "-o", "name"}, {"delete"}};
  for (const auto& verb : verbs) {
    for (const auto& p : paths) {
      std::vector<std::string> args = verb;
      args.insert(args.end(), p.begin(), p.end());
      Same(args);
    }
  }
}

// A "---" line that ends no document opens the next one and stays in it, as
// kubectl's stream reader keeps it: a syntax error of that document is told
// with the separator's line counted, from a file and from standard input.
TEST_F(ManifestConformance, ErrorLinesOfADocumentOpenedByASeparator) {
  const std::string a = Manifest("a", "", "  replicas: 1\n");
  const std::vector<std::string> texts = {
      "---\nkey: [\n",
      "---\n: x\n",
      "--- \nkey: [\n",
      "--- # first\nkey: [\n",
      "---\t\nkey: \"\n",
      "---\n---\nkey: [\n",
      "---\n---\n---\n  a: [\n",
      "---\n\n\n\nkey: {\n",
      "---\r\nkey: [\r\n",
      "\xEF\xBB\xBF---\nkey: [\n",
      "---\n\xEF\xBB\xBFkey: [\n",
      "---\n- a\n-b: [\n",
      a + "---\n---\nkey: [\n",
      a + "---\nkey: [\n",
      "---\n" + a + "---\n---\nspec: [\n",
  };
  for (const std::string& text : texts) {
    SameDryRun(File("m.yaml", text));
    Same({"create", "-f", "-", "--dry-run=client", "-o", "name"}, {"create", "-f", "-", "--dry-run", "-o", "name"}, text);
  }
}

// Manifests of list kinds: kubectl's run next to cvctl's, one after the
// other, with the same answers and the same requests of discovery and of the
// resource "lists" (those of the items differ as the verbs' do elsewhere).
class ManifestLists : public ManifestConformance {
 protected:
  void SameWithRequests(const std::vector<std::string>& args) {
    SCOPED_TRACE(JoinArgs(args));
    // "METHOD path", the namespace as "NS".
    auto requests = [&](const std::string& ns) {
      std::vector<std::string> out;
      const auto log = nlohmann::json::parse(server_->Requests());
      for (const auto& e : log["items"]) {
        const std::string path = e["path"];
        if (path == "/api" || path == "/apis" || path.find("/lists") != std::string::npos) {
          out.push_back(std::string(e["method"]) + " " + ReplaceAll(path, ns, "NS"));
        }
      }
      return out;
    };
    server_->ClearRequests();
    auto want = Kubectl(WithNamespace(args, KNs()));
    auto kubectl_requests = requests(KNs());
    server_->ClearRequests();
    auto got = Cvctl(WithNamespace(args, CNs()));
    ExpectSameNormalized(want, got);
    EXPECT_EQ(requests(CNs()), kubectl_requests);
    last_requests_ = std::move(kubectl_requests);
  }
  // kubectl's requests of the last SameWithRequests.
  std::vector<std::string> last_requests_;
};

// A List's kind maps in every group version discovered, an empty version
// taken as the group's preferred one, as kubectl's mapper guesses it: a List
// without items is one object of the resource "lists", an empty one is no
// object at all; every verb alike.
TEST_F(ManifestLists, ListKindsOfEveryGroupVersion) {
  const std::string item = R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster", )"
                           R"("metadata": {"name": "in-list"}, "spec": {"replicas": 1}})";
  const std::vector<std::string> texts = {
      "kind: List\n",
      "apiVersion: v1\nkind: List\nmetadata: {name: named}\n",
      "apiVersion: cloud.corvane.io/v1alpha1\nkind: List\n",
      "apiVersion: cloud.corvane.io/v1alpha2\nkind: List\nmetadata: {name: named}\n",
      "apiVersion: cloud.corvane.io/\nkind: List\n",
      "kind: List\nitems: []\n",
      "kind: List\nitems: null\n",
      "apiVersion: cloud.corvane.io/v1alpha1\nkind: List\nitems: [" + item + "]\n",
      "apiVersion: billing.corvane.io/v1alpha1\nkind: List\nitems: [" + item + "]\n",
      "apiVersion: cloud.corvane.io/\nkind: PulsarClusterList\nitems: [" + item + "]\n",
      // No group version, or no kind of its name, to guess from.
      "apiVersion: v2\nkind: List\n",
      "apiVersion: cloud.corvane.io/v1alpha1\nkind: pulsarclusterList\n",
      "kind: PulsarClusterList\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto file = File("l.yaml", text);
    SameDryRun(file, {"--validate=false"});
    SameWithRequests({"create", "-f", file, "--validate=false"});
    SameWithRequests({"get", "-f", file});
    SameWithRequests({"get", "-f", file, "-o", "json"});
    SameWithRequests({"get", "-f", file, "-o", "name"});
    SameWithRequests({"apply", "-f", file, "--validate=false"});
    SameWithRequests({"apply", "--server-side", "-f", file, "--validate=false"});
    SameWithRequests({"delete", "-f", file});
  }
}

// A List manifest is mapped through the cached discovery: with the cache
// warm no command asks for it again, whatever the verb, as kubectl's; cold,
// both ask once.
TEST_F(ManifestLists, ListsReadDiscoveryThroughTheCache) {
  const std::string item = R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster", )"
                           R"("metadata": {"name": "cached"}, "spec": {"replicas": 1}})";
  auto v1 = File("v1.json", R"({"apiVersion": "v1", "kind": "List", "items": [)" + item + "]}");
  auto typed = File("typed.json", R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarClusterList", )"
                                  R"("items": [)" + item + "]}");
  auto grouped = File("grouped.yaml", "apiVersion: cloud.corvane.io/v1alpha1\nkind: List\nitems: [" + item + "]\n");
  // The first command of each program fills its cache.
  SameWithRequests({"get", "-f", v1, "-o", "name"});
  EXPECT_EQ(last_requests_, (std::vector<std::string>{"GET /api", "GET /apis"}));
  for (const auto& file : {v1, typed, grouped}) {
    SameWithRequests({"create", "-f", file, "--validate=false"});
    SameWithRequests({"get", "-f", file, "-o", "name"});
    SameWithRequests({"apply", "-f", file, "--validate=false"});
    SameWithRequests({"delete", "-f", file});
    SameWithRequests({"delete", "-f", file, "--ignore-not-found"});
    EXPECT_TRUE(last_requests_.empty()) << file;
  }
}

}  // namespace
}  // namespace cv::e2e
