// cvctl against a hostile API server and hostile input: group names that
// would pick cache paths, endless and huge answers, an endless watch event,
// raw bodies past their bound, a manifest that is not UTF-8, and answers
// that take more memory than the process may have.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/loopback.h"
#include "test/e2e/support/process.h"

namespace cv::e2e {
namespace {

constexpr const char* kListPath = "/apis/cloud.corvane.io/v1alpha1/namespaces/default/pulsarclusters";

class HostileE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { api_ = new SandboxAPIServer(); }
  static void TearDownTestSuite() { delete api_; }
  void SetUp() override {
    api_->Control("DELETE", "/_sandbox/faults");
    api_->Control("POST", "/_sandbox/config", R"({"hostileGroups": [], "repeatContinue": false, "continueBytes": 0})");
    std::filesystem::create_directories(dir_.Path("cfg"));
    WriteFile(dir_.Path("cfg/config"), ConfigFile(api_->url()), 0600);
  }
  ProcessResult Run(std::vector<std::string> args) {
    ProcessOptions o;
    o.env["CVCTL_CONFIG_DIR"] = dir_.Path("cfg");
    o.timeout = std::chrono::seconds(60);
    args.insert(args.begin(), {"--keyring-backend", "file"});
    return RunCvctl(args, dir_.path(), o);
  }
  void Fault(const std::string& fault) { api_->Control("POST", "/_sandbox/faults", fault); }

  TempDir dir_;
  static inline SandboxAPIServer* api_ = nullptr;
};

// Group names that would lead out of the host's cache folder are answered
// and not cached; every file written stays under the host's folder.
TEST_F(HostileE2E, GroupNamesPickNoCachePath) {
  const std::string escape = "../../../../../../../../.." + dir_.Path("escaped");
  api_->Control("POST", "/_sandbox/config",
                nlohmann::json{{"hostileGroups", {escape, "..", "../..", ".", "a\\b", "ok.io/.."}}}.dump());
  auto r = Run({"api-resources"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("things"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pulsarclusters"), std::string::npos) << r.out;

  const std::string host_dir = dir_.Path("cfg/cache/discovery/127.0.0.1_" + api_->url().substr(api_->url().rfind(':') + 1));
  std::vector<std::string> cached;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
    if (!e.is_regular_file()) continue;
    std::string f = e.path().string();
    if (f == dir_.Path("cfg/config") || f.starts_with(dir_.Path("cfg/cache/http/"))) continue;
    ASSERT_TRUE(f.starts_with(host_dir + "/")) << f;
    cached.push_back(f.substr(host_dir.size() + 1));
  }
  std::sort(cached.begin(), cached.end());
  EXPECT_EQ(cached, (std::vector<std::string>{
                        "authorization.corvane.io/v1alpha1/serverresources.json",
                        "billing.corvane.io/v1alpha1/serverresources.json",
                        "cloud.corvane.io/v1alpha1/serverresources.json",
                        "cloud.corvane.io/v1alpha2/serverresources.json",
                        "flink.corvane.io/v1alpha1/serverresources.json",
                        "servergroups.json",
                        "v1/serverresources.json",
                    }));
}

// Answers past their limits fail with a clear error, in bounded time and
// memory; a long Status message is printed cut.
TEST_F(HostileE2E, EndlessAndHugeAnswersFail) {
  struct Case {
    std::string name;
    std::string fault;
    std::vector<std::string> args;
    std::string want;  // the end of standard error
  } cases[] = {
      {"endless discovery document", R"({"path": "/apis", "status": 200, "endless": "{\"groups\": [\""})",
       {"api-resources"},
       "Unable to connect to the server: the answer is longer than 67108864 bytes\n"},
      {"huge Status", R"({"path": ")" + std::string(kListPath) + R"(", "status": 500, "messageBytes": 8000000})",
       {"get", "pulsarclusters"},
       "Unable to connect to the server: the answer of status 500 is longer than 4194304 bytes\n"},
      {"long Status", R"({"path": ")" + std::string(kListPath) + R"(", "status": 500, "messageBytes": 100000})",
       {"get", "pulsarclusters"}, std::string(4096, 'm') + "... (95904 more bytes)\n"},
      {"endless watch event",
       R"({"path": ")" + std::string(kListPath) + R"(", "watch": true, "status": 200, "endless": "{\"type\":\"ADDED\",\"object\":{\"kind\":\""})",
       {"get", "pulsarclusters", "-w"}, "a watch event is longer than 67108864 bytes\n"},
      {"endless manifest", R"({"path": "/endless.yaml", "status": 200, "endless": "apiVersion: v1\nkind: "})",
       {"create", "-f", api_->url() + "/endless.yaml", "--dry-run"},
       "error: error parsing " + api_->url() + "/endless.yaml: a document is longer than 67108864 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api_->Control("DELETE", "/_sandbox/faults");
    Fault(c.fault);
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.err.ends_with(c.want)) << r.err.substr(0, 600);
    EXPECT_LT(r.err.size(), 8192u);
  }
}

// Raw bodies from standard input or a file are read up to the manifest bound
// only, and a manifest's document up to the document bound: an input far
// longer is refused after that much, and nothing is sent.
TEST_F(HostileE2E, RawBodiesAreBounded) {
  const std::string item = std::string(kListPath) + "/x";
  const std::string longer = ": a document is longer than 67108864 bytes\n";
  struct Case {
    std::vector<std::string> args;
    std::string want;  // the end of standard error
  } cases[] = {
      {{"create", "--raw", kListPath, "-f", "-"}, "error: standard input is too large\n"},
      {{"create", "--raw", kListPath, "-f", "/dev/stdin"}, "error: /dev/stdin: file is too large\n"},
      {{"delete", "--raw", item, "-f", "-"}, "error: standard input is too large\n"},
      {{"delete", "--raw", item, "-f", "/dev/stdin"}, "error: /dev/stdin: file is too large\n"},
      {{"create", "-f", "-"}, "error: error parsing STDIN" + longer},
      {{"apply", "-f", "/dev/stdin"}, "error: error parsing /dev/stdin" + longer},
  };
  // 200 MB of zeros, past the 64 MiB bound; the generator's status tells
  // whether the reader stopped it early (SIGPIPE) or took everything.
  const std::string status = dir_.Path("generator-status");
  const std::string script = "{ head -c 200000000 /dev/zero 2>/dev/null; echo $? > '" + status + "'; } | \"$@\"";
  for (const auto& c : cases) {
    SCOPED_TRACE(JoinArgs(c.args));
    api_->ClearRequests();
    std::vector<std::string> args = {"-c", script, "sh", CvctlPath(), "--keyring-backend", "file"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessOptions o;
    o.env["CVCTL_CONFIG_DIR"] = dir_.Path("cfg");
    o.env["HOME"] = dir_.path();
    auto r = RunProcess("/bin/sh", args, o);
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 600);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.err.ends_with(c.want)) << r.err.substr(0, 600);
    EXPECT_NE(ReadFile(status), "0\n") << "the whole input was read";
    const auto log = nlohmann::json::parse(api_->Requests());
    for (const auto& e : log["items"]) {
      EXPECT_EQ(e["method"], "GET") << e.dump().substr(0, 300);
    }
  }
}

// A list whose page names the continue token it was asked with, or a token
// past 64 KiB, ends with an error after the pages read so far: the next page
// is not asked for. The table's printer tells list failures without "error: ".
TEST_F(HostileE2E, BrokenContinueTokensEndTheList) {
  api_->Control("POST", "/_sandbox/seed?count=3&kind=PulsarCluster", "{}");
  const std::string repeated =
      "the server answered the list page with the continue token it was asked for: the list would never end\n";
  const std::string huge = "the server's continue token is longer than 65536 bytes\n";
  struct Case {
    std::string config;
    bool table;
    std::string err;
    size_t pages;  // list requests sent, each printed
  } cases[] = {
      {R"({"repeatContinue": true, "continueBytes": 0})", false, "error: " + repeated, 2},
      {R"({"repeatContinue": true, "continueBytes": 0})", true, repeated, 2},
      {R"({"repeatContinue": false, "continueBytes": 8000000})", false, "error: " + huge, 1},
      {R"({"repeatContinue": false, "continueBytes": 8000000})", true, huge, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config + (c.table ? " table" : " name"));
    api_->Control("POST", "/_sandbox/config", c.config);
    api_->ClearRequests();
    std::vector<std::string> args = {"get", "pulsarclusters", "--chunk-size", "1"};
    if (!c.table) args.insert(args.end(), {"-o", "name"});
    auto r = Run(args);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err) << r.err.substr(0, 600);
    // The first column of each line.
    std::vector<std::string> want, got;
    if (c.table) want.push_back("NAME");
    for (size_t i = 0; i < c.pages; ++i) {
      want.push_back((c.table ? "" : "pulsarcluster.cloud.corvane.io/") + std::string("pulsarcluster-0000") +
                     std::to_string(i));
    }
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) got.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(got, want) << r.out;
    size_t lists = 0;
    const auto log = nlohmann::json::parse(api_->Requests());
    for (const auto& e : log["items"]) lists += e["path"] == kListPath;
    EXPECT_EQ(lists, c.pages);
  }
  api_->Control("DELETE", "/_sandbox/objects");
}

// A Latin-1 manifest is sent with U+FFFD in place of each invalid byte.
TEST_F(HostileE2E, Latin1ManifestIsApplied) {
  WriteFile(dir_.Path("latin1.yaml"),
            "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: latin1\n"
            "  annotations:\n    note: caf\xe9\nspec:\n  instanceName: caf\xe9\n");
  auto r = Run({"apply", "-f", dir_.Path("latin1.yaml")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "pulsarcluster.cloud.corvane.io/latin1 created\n");
  auto got = Run({"get", "pulsarcluster", "latin1", "-o", "jsonpath={.spec.instanceName} {.metadata.annotations.note}"});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "caf\xef\xbf\xbd caf\xef\xbf\xbd");
  Run({"delete", "pulsarcluster", "latin1"});
}

// A string the server chose, written by `get -o yaml` as a literal block that
// starts with a line separator, is applied back unchanged.
TEST_F(HostileE2E, YamlOfLineSeparatorsAppliesBack) {
  WriteFile(dir_.Path("ls.json"),
            R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster",
                "metadata": {"name": "ls", "annotations": {"note": "\u2028a\nb", "other": "x\u2029\n"}},
                "spec": {"instanceName": "i"}})");
  auto r = Run({"apply", "-f", dir_.Path("ls.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  auto got = Run({"get", "pulsarcluster", "ls", "-o", "yaml"});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find("note: |2-\n"), std::string::npos) << got.out;
  WriteFile(dir_.Path("ls.yaml"), got.out);
  r = Run({"apply", "-f", dir_.Path("ls.yaml")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "pulsarcluster.cloud.corvane.io/ls configured\n");
  auto note = Run({"get", "pulsarcluster", "ls", "-o", "jsonpath={.metadata.annotations.note}|{.metadata.annotations.other}"});
  EXPECT_EQ(note.out, "\xE2\x80\xA8" "a\nb|x\xE2\x80\xA9\n");
  Run({"delete", "pulsarcluster", "ls"});
}

// An API server on a loopback port whose answers take far more memory than
// the process may have (`ulimit -v`): a wide object, a deep one, the one
// answer of a list for --sort-by, and a list whose second page is read
// ahead on a thread of its own. Each run ends with a clear error and
// status 1, never with the runtime's abort.
TEST(OutOfMemoryE2E, AnswersPastTheAddressSpaceEndWithAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
  const std::string group = "/apis/cloud.corvane.io/v1alpha1";
  const std::string objects = group + "/namespaces/default/pulsarclusters";
  auto object = [](const std::string& name, const std::string& spec) {
    return R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":")" + name +
           R"(","namespace":"default"},"spec":)" + spec + "}";
  };
  std::string zeros = "[0";  // 8 Mi elements: 128 MiB as a document tree
  zeros.reserve(size_t{16} << 20);
  for (int i = 1; i < (8 << 20); ++i) zeros += ",0";
  zeros += "]";
  const std::string wide = object("wide", R"({"x":)" + zeros + "}");
  const std::string deep = object("deep", std::string(5000, '[') + zeros + std::string(5000, ']'));
  // A small object whose description, indented a level deeper on each of its
  // 9,990 lines, is about 100 MB.
  std::string nested;
  for (int i = 0; i < 9990; ++i) nested += R"({"a":)";
  nested += "1" + std::string(9990, '}');
  const std::string indented = object("indented", nested);
  // 5,000 objects of 200 fields each, about 15 MB: ten times that as trees.
  std::string fields = R"({"f0":"")";
  for (int k = 1; k < 200; ++k) fields += ",\"f" + std::to_string(k) + "\":\"\"";
  fields += "}";
  std::string items, rows;
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "c" + std::to_string(i), item = object(name, fields);
    items += (i ? "," : "") + item;
    rows += (i ? R"(,{"cells":[")" : R"({"cells":[")") + name + R"("],"object":)" + item + "}";
  }
  const std::string table = R"({"kind":"Table","apiVersion":"meta.k8s.io/v1","metadata":{},)"
                            R"("columnDefinitions":[{"name":"Name","type":"string","format":"name"}],"rows":[)" +
                            rows + "]}";
  auto list = [](const std::string& cont, const std::string& items) {
    return R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarClusterList","metadata":{"continue":")" + cont +
           R"("},"items":[)" + items + "]}";
  };
  LoopbackServer api([&](const std::string& target) -> LoopbackAnswer {
    // Discovery asks with its time-out.
    const std::string asked = target.substr(0, target.rfind("?timeout=32s"));
    if (asked == "/api") return {200, R"({"kind":"APIVersions","versions":["v1"]})"};
    if (asked == "/api/v1") return {200, R"({"kind":"APIResourceList","groupVersion":"v1","resources":[]})"};
    if (asked == "/apis") {
      return {200, R"({"kind":"APIGroupList","apiVersion":"v1","groups":[{"name":"cloud.corvane.io","versions":)"
                   R"([{"groupVersion":"cloud.corvane.io/v1alpha1","version":"v1alpha1"}],"preferredVersion":)"
                   R"({"groupVersion":"cloud.corvane.io/v1alpha1","version":"v1alpha1"}}]})"};
    }
    if (asked == group) {
      return {200, R"({"kind":"APIResourceList","apiVersion":"v1","groupVersion":"cloud.corvane.io/v1alpha1",)"
                   R"("resources":[{"name":"pulsarclusters","singularName":"pulsarcluster","namespaced":true,)"
                   R"("kind":"PulsarCluster","verbs":["get","list"]}]})"};
    }
    if (target == objects + "/wide") return {200, wide};
    if (target == objects + "/deep") return {200, deep};
    if (target == objects + "/indented") return {200, indented};
    if (target.find("includeObject=Object") != std::string::npos) return {200, table};
    if (target.find("continue=next") != std::string::npos) return {200, list("", items)};
    if (target.starts_with(objects + "?")) return {200, list("next", object("first", "{}"))};
    return {404, R"({"kind":"Status","apiVersion":"v1","status":"Failure","reason":"NotFound","code":404})"};
  });
  TempDir dir;
  std::filesystem::create_directories(dir.Path("cfg"));
  WriteFile(dir.Path("cfg/config"), ConfigFile(api.url()), 0600);
  const std::vector<std::vector<std::string>> runs = {
      {"get", "pulsarcluster", "wide", "-o", "json"},
      {"get", "pulsarcluster", "deep", "-o", "json"},
      {"get", "pulsarclusters", "--sort-by", ".metadata.name"},
      {"get", "pulsarclusters", "-o", "json"},
      {"describe", "pulsarcluster", "wide"},
      {"describe", "pulsarcluster", "indented"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(JoinArgs(args));
    std::vector<std::string> a = {"-c", "ulimit -v 131072 && exec \"$0\" \"$@\"", CvctlPath(), "-n", "default"};
    a.insert(a.end(), args.begin(), args.end());
    ProcessOptions o;
    o.env["CVCTL_CONFIG_DIR"] = dir.Path("cfg");
    o.env["HOME"] = dir.path();
    auto r = RunProcess("/bin/sh", a, o);
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 600);
    EXPECT_EQ(r.err, "error: out of memory\n");
  }
}

}  // namespace
}  // namespace cv::e2e
