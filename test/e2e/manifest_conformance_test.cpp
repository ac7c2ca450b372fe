// Manifest files read as kubectl reads them (JSON streams, document
// separators, the types of metadata fields): cvctl and kubectl side by side
// against the sandbox, each program in a namespace of its own.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

using nlohmann::json;

class ManifestConformance : public NamespacedConformanceTest<ManifestConformance> {
 public:
  static void SeedSandbox(SandboxAPIServer&) {}

 protected:
  // A PulsarCluster as JSON; `metadata` goes on after the name, `extra`
  // after the metadata.
  static std::string Object(const std::string& name, const std::string& extra = "",
                            const std::string& metadata = "") {
    return R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster", "metadata": {"name": ")" + name +
           "\"" + metadata + "}" + extra + "}";
  }
  // kubectl's client dry run next to cvctl's.
  void SameDryRun(const std::string& file, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> k = {"create", "-f", file, "--dry-run=client", "-o", "json"};
    std::vector<std::string> c = {"create", "-f", file, "--dry-run", "-o", "json"};
    k.insert(k.end(), extra.begin(), extra.end());
    c.insert(c.end(), extra.begin(), extra.end());
    Same(k, c);
  }
  // The bodies of the writes to namespace `ns`, the namespace evened out.
  std::vector<json> Bodies(const std::string& ns) const {
    std::vector<json> out;
    for (const auto& w : Writes(ns)) {
      out.push_back({w["method"], json::parse(ReplaceAll(w["body"].get<std::string>(), ns, "NS"))});
    }
    return out;
  }
};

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
  // Objects read before a failure are printed by kubectl as it goes; cvctl
  // reads the whole file first and prints nothing.
  for (const std::string& text : {Object("a") + "\n---\nkind: PulsarCluster\n", Object("a") + "{\"kind\""}) {
    auto file = File("then.json", text);
    auto want = Kubectl({"create", "-f", file, "--dry-run=client", "-o", "name", "-n", KNs()});
    auto got = Cvctl({"create", "-f", file, "--dry-run", "-o", "name", "-n", CNs()});
    EXPECT_EQ(want.out, "pulsarcluster.cloud.corvane.io/a\n");
    EXPECT_EQ(got.out, "");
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
  std::string deep_seq;
  for (int i = 0; i < 10001; ++i) deep_seq += "- ";
  const std::vector<std::string> texts = {
      head + "spec:\n  x: {.inf: 1, -.Inf: 2, .NaN: 3, +.INF: 4}\n  y: -0.0\n  z: {0.0: a, -0.0: b}\n",
      head + "spec:\n  x: {a: .nan, a: 1}\n  y: {a: {~: 1}, a: 2}\n",
      head + "spec:\n  x: {a: .nan, b: !!int zz}\n",
      head + "spec:\n  x: !!timestamp 2001-12-14  21:59:43\n  y: !!binary gA==\n",
      head + bomb,
      head + unused,
      head + "spec: " + std::string(10001, '[') + std::string(10001, ']') + "\n",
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

}  // namespace
}  // namespace cv::e2e
