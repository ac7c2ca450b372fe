// cvctl get and api-resources side by side with kubectl against the sandbox:
// the same standard output, standard error and status, with "cvctl" in the
// place of kubectl's own name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

// Objects with fixed creation times, so that ages agree between the two runs.
std::string Fixture() {
  std::string items;
  auto add = [&](const std::string& kind, const std::string& ns, const std::string& name, const std::string& env,
                 const std::string& api_version = "cloud.corvane.io/v1alpha1") {
    if (!items.empty()) items += ",";
    items += R"({"apiVersion":")" + api_version + R"(","kind":")" + kind + R"(","metadata":{"name":")" + name +
             R"(","namespace":")" + ns + R"(","creationTimestamp":"2024-01-02T03:04:05Z","labels":{"env":")" + env +
             R"("}},"spec":{"replicas":)" + std::to_string(name.size()) + "}}";
  };
  add("PulsarCluster", "default", "charlie", "prod");
  add("PulsarCluster", "default", "alpha", "dev");
  add("PulsarCluster", "default", "bravo-longer-name", "prod");
  add("PulsarCluster", "other", "delta", "prod");
  add("PulsarInstance", "default", "inst", "dev");
  items += R"(,{"apiVersion":"authorization.corvane.io/v1alpha1","kind":"IamAccount","metadata":{"name":"acct",)"
           R"("namespace":"default","creationTimestamp":"2024-01-02T03:04:05Z"},"spec":{"poolMemberRef":)"
           R"({"namespace":"pools","name":"pm"}},"status":{"conditions":[{"type":"Ready","status":"True",)"
           R"("lastTransitionTime":null}]}})";
  add("FlinkCluster", "default", "fc", "dev", "flink.corvane.io/v1alpha1");
  return "[" + items + "]";
}

// Waits until the sandbox has logged `n` watch requests since its log was
// cleared, for at most 15 s.
void AwaitWatches(const SandboxAPIServer& server, int n) {
  for (int i = 0; i < 150; ++i) {
    int watches = 0;
    const auto log = nlohmann::json::parse(server.Requests());
    for (const auto& e : log["items"]) watches += e["query"].contains("watch");
    if (watches >= n) return;
    usleep(100000);
  }
}

class GetConformance : public ConformanceTest<GetConformance> {
 public:
  static void SeedSandbox(SandboxAPIServer& server) { server.Control("POST", "/_sandbox/seed", Fixture()); }
};

TEST_F(GetConformance, SameAnswersAsKubectl) {
  const std::vector<std::vector<std::string>> cases = {
      {"get", "pulsarclusters"},
      {"get", "pulsarclusters", "-o", "wide"},
      {"get", "pulsarclusters", "-o", "json"},
      {"get", "pulsarclusters", "-o", "yaml"},
      {"get", "pulsarclusters", "-o", "name"},
      {"get", "pulsarclusters", "-o", "jsonpath={.items[*].metadata.name}"},
      {"get", "pulsarclusters", "-o", R"(jsonpath={range .items[*]}{.metadata.name}{"\t"}{.spec}{"\n"}{end})"},
      {"get", "pulsarclusters", "-o", "custom-columns=NAME:.metadata.name,REPLICAS:.spec.replicas"},
      {"get", "pulsarclusters", "-o", "go-template={{range .items}}{{.metadata.name}} {{end}}"},
      {"get", "pulsarclusters", "-o", "go-template={{index .items 3}}"},
      {"get", "pulsarclusters", "-o", "go-template={{index .kind 4}}"},
      {"get", "pulsarclusters", "charlie", "-o", "json"},
      {"get", "pulsarclusters/charlie", "pulsarinstances/inst", "-o", "name"},
      {"get", "pulsarclusters", "-A"},
      {"get", "pulsarclusters", "-A", "-o", "name"},
      {"get", "pulsarclusters", "-l", "env=prod"},
      {"get", "pulsarclusters", "-l", "env in (prod"},
      {"get", "pulsarclusters", "--field-selector", "metadata.name=alpha"},
      {"get", "pulsarclusters", "--sort-by", "{.spec.replicas}"},
      {"get", "pulsarclusters", "--sort-by", ".metadata.name", "-o", "name"},
      {"get", "pulsarclusters", "--show-labels"},
      {"get", "pulsarclusters", "-L", "env", "--no-headers"},
      {"get", "pulsarclusters", "--chunk-size", "1"},
      {"get", "pulsarclusters", "--chunk-size", "2", "-o", "json"},
      {"get", "pulsarclusters", "--chunk-size", "2", "-o", "yaml"},
      {"get", "pulsarclusters,pulsarinstances", "--chunk-size", "1", "-o", "name"},
      {"get", "pulsarclusters,pulsarinstances"},
      {"get", "pulsar", "--show-kind"},
      {"get", "pulsarclusters", "nope"},
      {"get", "pulsarclusters", "nope", "alpha", "-o", "name"},
      {"get", "pulsarclusters", "nope", "--ignore-not-found"},
      // Failures that the ignored ones leave one of are still several.
      {"get", "pulsarclusters", "", "nope", "--ignore-not-found"},
      {"get", "pulsarclusters", "", "nope", "--ignore-not-found", "-o", "name"},
      {"get", "pulsarclusters", "-n", "empty"},
      {"get", "pulsarclusters", "-n", "empty", "-o", "json"},
      {"get", "pulsarclusters", "-n", "empty", "-o", "yaml"},
      {"get", "pulsarclusters", "-n", "empty", "-o", "json", "--ignore-not-found"},
      {"get", "foo"},
      {"get", "pulsarclusters/a", "pulsarinstances"},
      {"get", "pulsarclusters/"},
      {"get", "pulsarclusters", "-o", "bogus"},
      {"get", "iamaccounts"},
      {"get", "iamaccounts", "-o", "json"},
      {"get", "iamaccounts", "acct", "-o", "yaml"},
      {"get", "flinkclusters"},
      {"get", "flinkclusters", "fc", "-o", "json"},
      {"get", "flink", "-o", "name"},
  };
  ExpectSameAnswers(cases);
}

TEST_F(GetConformance, ManifestFromFileAndStandardInput) {
  WriteFile(dir_.Path("m.yaml"),
            "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: alpha\n---\n"
            "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarInstance\nmetadata:\n  name: inst\n");
  WriteFile(dir_.Path("other.json"),
            R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"delta","namespace":"other"}})");
  // One object of another namespace than -n, one not found.
  WriteFile(dir_.Path("mixed.yaml"), Manifest("delta", "", "  replicas: 1\n", "other") + "---\n" +
                                         Manifest("gone", "", "  replicas: 1\n"));
  // An object without a name is shown as the manifest has it, not asked for.
  WriteFile(dir_.Path("noname.yaml"), "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nspec: {}\n");
  const std::vector<std::vector<std::string>> cases = {
      {"get", "-f", dir_.Path("noname.yaml")},
      {"get", "-f", dir_.Path("noname.yaml"), "-o", "name"},
      {"get", "-f", dir_.Path("m.yaml")},
      {"get", "-f", dir_.Path("m.yaml"), "-o", "name"},
      {"get", "-f", dir_.Path("other.json"), "-o", "name"},
      {"get", "-f", dir_.Path("other.json"), "-n", "default"},
      {"get", "-f", dir_.Path("mixed.yaml"), "-n", "default", "--ignore-not-found"},
      {"get", "-f", dir_.Path("mixed.yaml"), "-n", "default", "--ignore-not-found", "-o", "name"},
      {"get", "-f", dir_.Path("missing.yaml")},
      {"get", "-f", dir_.Path("m.yaml"), "pulsarclusters"},
  };
  ExpectSameAnswers(cases);
}

// An object not found in a namespace that does not exist is told as the
// namespace's absence; the namespace is asked for only then, with the
// object's headers and parameters: never for "default" or a cluster-scoped
// kind, and a failure to ask leaves the object's own error.
TEST_F(GetConformance, MissingNamespacesAsKubectl) {
  WriteFile(dir_.Path("nons.yaml"), Manifest("alpha", "", "  replicas: 1\n", "nosuchns"));
  const std::vector<std::vector<std::string>> cases = {
      {"get", "pulsarclusters", "nope", "-n", "nosuchns"},
      {"get", "pulsarclusters", "nope", "alpha", "-n", "nosuchns", "-o", "name"},
      {"get", "pulsarclusters/nope", "pulsarinstances/inst", "-n", "nosuchns", "--sort-by", ".metadata.name"},
      {"get", "pulsarclusters", "nope", "-n", "nosuchns", "--ignore-not-found"},
      {"get", "pulsarclusters", "nope", "-n", "other"},
      {"get", "pulsarclusters", "nope", "-n", "default"},
      {"get", "organizations", "nope", "-n", "nosuchns"},
      {"get", "pulsarclusters", "-n", "nosuchns"},
      {"get", "-f", dir_.Path("nons.yaml"), "-o", "json"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(JoinArgs(args));
    ExpectSameRequests(args, "/namespaces/");
  }
  auto want = ExpectSameUnderFault(R"({"method":"GET","path":"/api/v1/namespaces/nosuchns","times":1,"status":403})",
                                   {"get", "pulsarclusters", "nope", "-n", "nosuchns"});
  EXPECT_NE(want.err.find(R"(pulsarclusters.cloud.corvane.io "nope" not found)"), std::string::npos) << want.err;
}

// One file, one URL or one kustomization implies a single item, and so does
// a directory, a tree or a pattern that holds one file: when one of its
// objects cannot be had, the printers that are no table print only the
// error; with --ignore-not-found the one object left is printed as itself.
// Several paths, a directory of several files and standard input print what
// was found.
TEST_F(GetConformance, OneSourceWithAMissingObjectAsKubectl) {
  const std::string found = Manifest("alpha", "", "  replicas: 1\n"), missing = Manifest("missing", "", "  replicas: 1\n");
  WriteFile(dir_.Path("two.yaml"), found + "---\n" + missing);
  WriteFile(dir_.Path("list.json"),
            R"({"apiVersion":"v1","kind":"List","items":[)"
            R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"alpha"}},)"
            R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"missing"}}]})");
  std::filesystem::create_directories(dir_.Path("d"));
  WriteFile(dir_.Path("d/1.yaml"), found);
  WriteFile(dir_.Path("d/2.yaml"), missing);
  std::filesystem::create_directories(dir_.Path("k"));
  WriteFile(dir_.Path("k/kustomization.yaml"), "resources:\n- two.yaml\n");
  WriteFile(dir_.Path("k/two.yaml"), found + "---\n" + missing);
  std::filesystem::create_directories(dir_.Path("one/tree/sub"));
  WriteFile(dir_.Path("one/two.yaml"), found + "---\n" + missing);
  WriteFile(dir_.Path("one/tree/sub/two.yaml"), found + "---\n" + missing);
  std::filesystem::create_directories(dir_.Path("alone"));
  WriteFile(dir_.Path("alone/alpha.yaml"), found);
  ExpectSameAnswers({
      {"get", "-f", dir_.Path("list.json"), "-o", "yaml"},
      {"get", "-f", dir_.Path("two.yaml"), "-o", "name"},
      {"get", "-f", dir_.Path("two.yaml"), "-o", "jsonpath={.items[*].metadata.name}"},
      {"get", "-f", dir_.Path("two.yaml"), "-o", "json", "--ignore-not-found"},
      {"get", "-f", dir_.Path("two.yaml")},
      {"get", "-k", dir_.Path("k"), "-o", "name"},
      {"get", "-f", dir_.Path("d"), "-o", "name"},
      {"get", "-f", dir_.Path("d/1.yaml"), "-f", dir_.Path("d/2.yaml"), "-o", "yaml"},
      {"get", "-f", dir_.Path("one"), "-o", "name"},
      {"get", "-f", dir_.Path("one"), "-n", "elsewhere", "-o", "yaml"},
      {"get", "-f", dir_.Path("one/tree"), "-R", "-o", "name"},
      {"get", "-f", dir_.Path("on[e]"), "-o", "name"},
      {"get", "-f", dir_.Path("tw?.yaml"), "-o", "name"},
      {"get", "-f", dir_.Path("alone"), "-o", "jsonpath={.kind}"},
      {"get", "-f", dir_.Path("alone"), "-R", "-o", "jsonpath={.kind}"},
      {"get", "-f", dir_.Path("one"), "-f", dir_.Path("alone"), "-o", "name"},
      {"get", "-f", "-", "-f", dir_.Path("alone"), "-o", "jsonpath={.kind}"},
      {"get", "-f", dir_.Path("one"), "-R", "-o", "name"},
  });
  const std::string url_fault =
      nlohmann::json{{"method", "GET"}, {"path", "/two.yaml"}, {"times", 1}, {"status", 200}, {"body", found + "---\n" + missing}}
          .dump();
  auto want = ExpectSameUnderFault(url_fault, {"get", "-f", server_->url() + "/two.yaml", "-o", "name"});
  EXPECT_EQ(want.out, "");
}

// A path that is not there is a pattern, matched level by level (names that
// start with a dot too); what it matches is read as paths are. Symbolic links
// are read as files, never followed into a directory.
TEST_F(GetConformance, PatternsAndLinksAsKubectl) {
  const std::string g = dir_.Path("g"), links = dir_.Path("links");
  std::filesystem::create_directories(dir_.Path("g/sub"));
  WriteFile(dir_.Path("g/x1.yaml"), Manifest("alpha", "", "  replicas: 1\n"));
  WriteFile(dir_.Path("g/.hidden.yaml"), Manifest("charlie", "", "  replicas: 1\n"));
  WriteFile(dir_.Path("g/sub/s.yaml"), Manifest("delta", "", "  replicas: 1\n", "other"));
  WriteFile(dir_.Path("g/notes.txt"), "notes\n");
  std::filesystem::create_directories(dir_.Path("e1"));
  std::filesystem::create_directories(dir_.Path("e2"));
  std::filesystem::create_directories(links);
  std::filesystem::create_symlink("../g/sub", links + "/dir");
  std::filesystem::create_symlink("../g/sub", links + "/dir.yaml");
  std::filesystem::create_symlink("../g/x1.yaml", links + "/alpha.yaml");
  std::filesystem::create_symlink("nowhere", links + "/gone.yaml");
  std::filesystem::create_symlink("..", links + "/up");
  ExpectSameAnswers({
      {"get", "-f", g + "/*.yaml", "-o", "name"},
      {"get", "-f", g + "/*", "-o", "name"},
      {"get", "-f", g + "/[^x]*", "-o", "name"},
      {"get", "-f", g + "/*/*.yaml", "-o", "name"},
      {"get", "-f", g + "/x?.yaml", "-o", "jsonpath={.kind}"},
      {"get", "-f", g + "/[a-]"},
      {"get", "-f", g + "/x1.yaml\\"},
      {"get", "-f", g + "/nomatch*"},
      {"get", "-f", g + "/nomatch*", "-f", g + "/[", "-f", g + "/x1.yaml"},
      {"get", "-f", dir_.Path("e?")},
      {"get", "-f", g + "/x1.yaml/x"},
      {"get", "-f", links, "-o", "name"},
      {"get", "-f", links, "-R", "-o", "name"},
      {"get", "-f", links + "/dir"},
      {"get", "-f", links + "/dir/", "-o", "name"},
  });
}

// A file that reads only once: a pipe, as a shell's <(...) passes it
// (/dev/fd/N, inherited by the child), or a FIFO whose writer writes once.
class ReadOnceFile {
 public:
  ReadOnceFile(const std::string& text, const std::string& fifo) {
    if (fifo.empty()) {
      int fds[2];
      if (pipe(fds) != 0) throw std::runtime_error("pipe");
      (void)!write(fds[1], text.data(), text.size());
      close(fds[1]);
      fd_ = fds[0];
      path_ = "/dev/fd/" + std::to_string(fd_);
      return;
    }
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + fifo);
    path_ = fifo;
    writer_ = std::thread([this, text] {
      int fd = open(path_.c_str(), O_WRONLY);
      (void)!write(fd, text.data(), text.size());
      close(fd);
    });
  }
  ~ReadOnceFile() {
    if (fd_ >= 0) close(fd_);
    if (!writer_.joinable()) return;
    // A writer still waiting for its reader is let go.
    int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    writer_.join();
    if (fd >= 0) close(fd);
    unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::thread writer_;
};

// Template, JSONPath and column files are read once per command, so that a
// list is printed from a pipe or a FIFO as kubectl prints it.
TEST_F(GetConformance, PrinterFilesAreReadOnce) {
  const std::vector<std::pair<std::string, std::string>> formats = {
      {"go-template-file", "{{range .items}}{{.metadata.name}} {{end}}"},
      {"templatefile", "{{range .items}}{{.metadata.name}},{{end}}"},
      {"jsonpath-file", "{.items[*].metadata.name}"},
      {"custom-columns-file", "NAME REPLICAS\n.metadata.name .spec.replicas\n"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"get", "pulsarclusters"},
      {"get", "pulsarclusters", "--sort-by", ".metadata.name"},
      {"get", "pulsarclusters", "charlie"},
  };
  for (const bool fifo : {false, true}) {
    for (const auto& [format, text] : formats) {
      for (auto args : commands) {
        SCOPED_TRACE((fifo ? "fifo " : "pipe ") + format + JoinArgs(args));
        auto run = [&](bool kubectl) {
          ReadOnceFile file(text, fifo ? dir_.Path("fifo") : "");
          auto with = args;
          with.insert(with.end(), {"-o", format + "=" + file.path()});
          return kubectl ? Kubectl(with, std::chrono::seconds(20)) : Cvctl(with, std::chrono::seconds(20));
        };
        auto want = run(true);
        ASSERT_FALSE(want.timed_out);
        if (args.size() == 2) {
          EXPECT_EQ(want.status, 0) << want.err;
          EXPECT_NE(want.out.find("alpha"), std::string::npos) << want.out;
        }
        ExpectSame(want, run(false));
      }
    }
  }
}

// A table across all namespaces keeps its NAMESPACE column, blank, for the
// cluster-scoped types that follow a namespaced one (even one without
// objects), with headers or without.
TEST_F(GetConformance, NamespaceColumnAfterANamespacedTypeAsKubectl) {
  server_->Control("POST", "/_sandbox/seed",
                   R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"Organization","metadata":{"name":"org",)"
                   R"("creationTimestamp":"2024-01-02T03:04:05Z"}})");
  ExpectSameAnswers({
      {"get", "pulsarclusters,organizations", "-A"},
      {"get", "pulsarclusters,organizations", "-A", "--no-headers"},
      {"get", "organizations,pulsarclusters", "-A"},
      {"get", "pulsarclusters,organizations", "-A", "--server-print=false", "-o", "wide", "-L", "env"},
      {"get", "serviceaccounts,organizations", "-A"},
      {"get", "pulsarclusters,organizations"},
  });
}

// -l with -f keeps the objects whose labels match: of the objects as the
// server has them (get reads them again), of the tables when tables are
// read. The selector is checked before any file is read; a file that does
// not parse fails in its turn.
TEST_F(GetConformance, SelectorsPickManifestObjects) {
  std::filesystem::create_directories(dir_.Path("sel"));
  // Labelled the other way round from the server's objects.
  WriteFile(dir_.Path("sel/two.yaml"),
            "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: alpha\n  labels:\n"
            "    env: prod\n---\napiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n"
            "  name: charlie\n  labels:\n    env: dev\n");
  const std::string sel = dir_.Path("sel"), bad = dir_.Path("bad.yaml"), nons = dir_.Path("sel/two.yaml");
  WriteFile(bad, "apiVersion: v1\nkind: [\n");
  const std::string missing = dir_.Path("missing.yaml");
  ExpectSameAnswers({
      {"get", "-f", sel, "-l", "env=nomatch"},
      {"get", "-f", sel, "-l", "env=prod", "-o", "name"},
      {"get", "-f", sel, "-l", "env in (prod,dev)", "-o", "name"},
      {"get", "-f", sel, "-l", "!env"},
      {"get", "-f", sel, "-l", "env=prod,"},
      {"get", "-f", sel, "-l", "!"},
      {"get", "-f", sel, "-l", "env in prod"},
      {"get", "-f", sel, "-l", "a=b=c"},
      {"get", "-f", sel, "-l", "-env=x"},
      {"get", "-f", bad, "-l", "!"},
      {"get", "-f", bad},
      {"get", "-f", bad, "-f", sel},
      {"get", "-f", nons, "-A"},
      {"get", "-f", missing, "pulsarclusters"},
      {"get", "pulsarclusters/alpha", "pulsarclusters", "-f", missing},
      {"get", "-f", sel, "pulsarclusters/alpha"},
  });
}

// What kubectl refuses, and which of its checks comes first.
TEST_F(GetConformance, RefusedAsKubectlRefuses) {
  WriteFile(dir_.Path("m.yaml"),
            "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: alpha\n---\n"
            "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarInstance\nmetadata:\n  name: inst\n");
  const std::string m = dir_.Path("m.yaml");
  const std::string two = dir_.Path("two.yaml"), list = dir_.Path("list.json");
  WriteFile(two, "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: alpha\n---\n"
                 "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: charlie\n");
  WriteFile(list, R"({"apiVersion":"v1","kind":"List","items":[{"apiVersion":"cloud.corvane.io/v1alpha1",)"
                  R"("kind":"PulsarCluster","metadata":{"name":"alpha"}}]})");
  // The failures of a list's items are told as the list's.
  const std::string missing = dir_.Path("missing.json");
  auto item = [](const std::string& name) {
    return R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":")" + name + "\"}}";
  };
  WriteFile(missing, R"({"apiVersion":"v1","kind":"List","items":[)" + item("alpha") + "," + item("nope") + "," +
                         item("nope2") + "]}");
  const std::string unmapped = dir_.Path("unmapped.json");
  WriteFile(unmapped, R"({"apiVersion":"v1","kind":"List","items":[)" + item("alpha") +
                          R"(,{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"Nope","metadata":{"name":"x"}},)" +
                          item("charlie") + R"(,{"kind":"Nope2"}]})");
  // A kustomization that cannot be built fails when its objects are read.
  const std::string nokust = dir_.Path("nokust");
  std::filesystem::create_directories(nokust);
  // Directories without a manifest file of their own, or in all their tree.
  const std::string notes = dir_.Path("notes"), bare = dir_.Path("bare"), nowhere = dir_.Path("nowhere.yaml");
  std::filesystem::create_directories(dir_.Path("notes/sub"));
  std::filesystem::create_directories(dir_.Path("bare/sub"));
  WriteFile(dir_.Path("notes/readme.txt"), "notes\n");
  WriteFile(dir_.Path("notes/sub/alpha.yaml"), Manifest("alpha", "", "  replicas: 1\n"));
  WriteFile(dir_.Path("bare/sub/readme.txt"), "notes\n");
  ExpectSameAnswers({
      {"get", "--raw", "-A"},
      {"get", "pulsarclusters", "--raw", "/apis/cloud.corvane.io/v1alpha1"},
      {"get", "pulsarclusters", "--raw", "/api", "-w", "--sort-by", ".x"},
      {"get", "-A", "--raw", "/healthz"},
      {"get", "-o", "wide", "--raw", "/api"},
      {"get", "--raw", "/version", "--field-selector", "a=b", "-f", m},
      {"get", "--raw", "/version", "--watch-only"},
      {"get", "--raw", "/a%zz"},
      {"get", "--raw", ":x"},
      // A URL asks the configured server for its path, never the host it names.
      {"get", "--raw", server_->url() + "/version"},
      {"get", "--raw", "http://127.0.0.1:1/version?x=1"},
      {"get", "--raw", "//elsewhere.invalid/version"},
      {"get", "--raw", "//elsewhere.invalid:x/version"},
      {"get", "--subresource", "status", "pulsarclusters"},
      {"get", "--subresource", "status", "pulsarclusters", "-l", "env=prod"},
      {"get", "--subresource", "status", "nosuch"},
      {"get", "pulsarclusters", "charlie", "alpha", "--sort-by", ".metadata.namespace"},
      {"get", "pulsarclusters", "charlie", "nope", "alpha", "--sort-by", ".metadata.namespace"},
      {"get", "pulsarclusters,pulsarinstances", "--sort-by", ".metadata.name"},
      {"get", "pulsarclusters", "charlie", "alpha", "--sort-by", ".metadata.name", "--server-print=false"},
      {"get", "-f", m, "--sort-by", "{.metadata.name"},
      {"get", "nosuch", "alpha", "-l", "x"},
      {"get", "-w", "-l", "x"},
      {"get", "-w"},
      {"get", "pulsarclusters,pulsarinstances", "-w"},
      {"get", "pulsarclusters/alpha", "pulsarinstances/inst", "-w"},
      {"get", "-f", m, "-w"},
      {"get", "-f", two, "-w"},
      {"get", "-f", two, "-f", two, "-w"},
      {"get", "-f", two, "-f", list, "--watch-only"},
      {"get", "-f", list, "-w"},
      {"get", "-f", two, "--subresource", "bogus"},
      {"get", "-f", missing},
      {"get", "-f", missing, "-A"},
      {"get", "-f", list, "-f", missing, "-f", two},
      {"get", "-f", unmapped},
      {"get", "-f", unmapped, "-o", "name"},
      {"get", "pulsarclusters", "alpha", ""},
      {"get", "events", "-l", "a=b=c"},
      {"get", "pulsarclusters/alpha", "-A", "nosuch/b"},
      {"get", "-k", nokust},
      {"get", "-k", nokust, "-l", "env=prod", "-A"},
      {"get", "-k", nokust, "-o", "name"},
      {"get", "-k", m},
      {"get", "-f", nokust},
      {"get", "-f", nokust, "-R", "-o", "name"},
      {"get", "-f", notes},
      {"get", "-f", notes, "-R", "-o", "name"},
      {"get", "-f", bare, "-R"},
      {"get", "-f", nokust, "-f", nowhere},
      {"get", "-f", nowhere, "-f", nokust},
      {"get", "-f", nokust, "-f", notes},
      {"get", "-f", "-", "-f", nokust},
      {"get", "-f", nokust, "-f", "-"},
      {"get", "-f", m, "-f", nokust, "-o", "name"},
      {"get", "-f", nokust, "-f", m},
  });
}

// --show-labels is refused beside the -o typed, not beside the go-template
// that --template implies. Where the template fails, the builder's and the
// server's failures come first: the printer is made only to print.
TEST_F(GetConformance, TemplateBesideShowLabels) {
  ExpectSameAnswers({
      {"get", "pulsarclusters", "alpha", "--template", "{{.metadata.name}}", "--show-labels"},
      {"get", "pulsarclusters", "--template", "{{range .items}}{{.metadata.name}} {{end}}", "--show-labels"},
      {"get", "pulsarclusters", "-o", "go-template", "--template", "{{.kind}}", "--show-labels"},
      {"get", "pulsarclusters", "-o", "template={{.kind}}", "--show-labels"},
      {"get", "serviceaccount", "--template", "{{", "alpha-", "-l", "app=web,!tier", "--show-labels"},
      {"get", "pulsarclusters", "--template", "{{", "--show-labels"},
      {"get", "pulsarclusters", "nope", "--template", "{{", "--show-labels"},
      // Served for create only.
      {"get", "selfsubjectuserreviews", "x", "--template", "{{", "--show-labels"},
      {"get", "selfsubjectuserreviews", "--template", "{{", "--show-labels"},
  });
}

// Template functions given a missing value (X: .spec.none) or a null (X: the
// condition's lastTransitionTime), as kubectl's: html, js and urlquery print
// either as "<no value>" where print and printf print "<nil>"; exists of the
// value alone is true; len, index, slice and the comparisons fail as its do.
TEST_F(GetConformance, TemplateFunctionsOfMissingValues) {
  const std::vector<std::string> templates = {
      "{{html X}}",
      "{{js X}}",
      "{{urlquery X}}",
      "{{html 1 X 2}}",
      "{{js \"a\" X \"b\"}}",
      "{{urlquery X X}}",
      "{{X | html}}",
      "{{html X | js}}",
      "{{html nil}}",
      "{{html (print X)}}",
      "{{print X}}",
      "{{print 1 X 2}}",
      "{{println X}}",
      "{{printf \"%v %s %d %q\" X X X X}}",
      "{{printf \"%T\" X}}",
      "{{len X}}",
      "{{index X 0}}",
      "{{slice X}}",
      "{{eq X nil}}",
      "{{eq X 1}}",
      "{{ne X \"\"}}",
      "{{lt X 1}}",
      "{{not X}}",
      "{{and X 1}}",
      "{{or X \"y\"}}",
      "{{if X}}y{{else}}n{{end}}",
      "{{range X}}r{{else}}e{{end}}",
      "{{exists X}}",
      "{{exists X \"a\"}}",
      "{{exists . \"spec\" \"none\"}}",
      "{{base64decode X}}",
      "{{call X}}",
      "{{X}}",
  };
  std::vector<std::vector<std::string>> cases = {{"get", "organizations", "-o", "go-template={{html .spec.items}}"}};
  for (const auto& t : templates) {
    cases.push_back({"get", "pulsarclusters", "charlie", "-o", "go-template=" + ReplaceAll(t, "X", ".spec.none")});
    cases.push_back({"get", "iamaccounts", "acct", "-o",
                     "go-template={{$n := (index .status.conditions 0).lastTransitionTime}}" + ReplaceAll(t, "X", "$n")});
  }
  ExpectSameAnswers(cases);
}

// The list requests both programs send: a negative chunk size goes to the
// server as the limit it is.
TEST_F(GetConformance, ListRequestsMatchKubectls) {
  const std::string path = "/apis/cloud.corvane.io/v1alpha1/namespaces/default/pulsarclusters";
  auto queries = [&](bool kubectl) {
    std::vector<std::string> out;
    const auto log = nlohmann::json::parse(server_->Requests());
    for (const auto& e : log["items"]) {
      const std::string agent = e["headers"].value("User-Agent", "");
      if (e["path"] == path && agent.starts_with("kubectl") == kubectl) out.push_back(e["query"].dump());
    }
    return out;
  };
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"get", "pulsarclusters", "--chunk-size=-5"},
           {"get", "pulsarclusters", "--chunk-size=-5", "-o", "name"},
       }) {
    SCOPED_TRACE(JoinArgs(args));
    server_->ClearRequests();
    auto want = Kubectl(args);
    auto got = Cvctl(args);
    ExpectSame(want, got);
    auto kubectl_queries = queries(true);
    ASSERT_EQ(kubectl_queries.size(), 1u);
    EXPECT_NE(kubectl_queries[0].find(R"("limit":["-5"])"), std::string::npos) << kubectl_queries[0];
    EXPECT_EQ(queries(false), kubectl_queries);
  }
}

// Two events arrive while both programs watch the same list.
TEST_F(GetConformance, WatchPrintsTheListThenTwoEvents) {
  const std::vector<std::string> args = {"get", "pulsarinstances", "-w", "--output-watch-events", "-o", "name"};
  ProcessResult want, got;
  server_->ClearRequests();
  // Each is stopped once it has shown the second event.
  auto shown = [](const std::string& out) { return out.find("/w2\n") != std::string::npos; };
  std::thread k([&] { want = Kubectl(args, std::chrono::seconds(20), "", {}, shown); });
  std::thread c([&] { got = Cvctl(args, std::chrono::seconds(20), "", {}, shown); });
  // Both programs watch before the events come, however slow they start.
  AwaitWatches(*server_, 2);
  // One control call for both events, so that
  // they arrive well before the programs are stopped.
  server_->Control("POST", "/_sandbox/seed",
                   R"([{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarInstance","metadata":{"name":"w1","namespace":"default","creationTimestamp":"2024-01-02T03:04:05Z"}},)"
                   R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarInstance","metadata":{"name":"w2","namespace":"default","creationTimestamp":"2024-01-02T03:04:05Z"}}])");
  k.join();
  c.join();
  EXPECT_NE(want.out.find("w2"), std::string::npos) << want.out << want.err;
  EXPECT_EQ(got.out, want.out);
}

// Where each form of watch starts: the requests both programs send (a list
// resumes from its resource version, one object from "0"), and what they
// print before they are stopped (the warning that a watch is not sorted
// included). Each case runs in its own namespace, all at
// once, so the log tells them apart by path and user agent.
TEST_F(GetConformance, WatchRequestsMatchKubectls) {
  // Of a manifest's objects, the one -l keeps (by the server's labels) is watched.
  WriteFile(dir_.Path("ab.yaml"),
            "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarInstance\nmetadata:\n  name: a\n---\n"
            "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarInstance\nmetadata:\n  name: b\n");
  const std::vector<std::vector<std::string>> cases = {
      {"get", "pulsarinstances", "-w"},
      {"get", "pulsarinstances", "a", "-w"},
      {"get", "pulsarinstances", "-w", "--watch-only"},
      {"get", "pulsarinstances", "-w", "--sort-by", ".metadata.name"},
      {"get", "pulsarinstances", "--watch-only", "--sort-by", "{.metadata.name", "-o", "name"},
      {"get", "pulsarinstances/a", "--watch-only", "--output-watch-events"},
      {"get", "pulsarinstances", "--chunk-size", "1", "-w", "-o", "name"},
      {"get", "pulsarinstances", "a", "b", "-w"},
      {"get", "-f", dir_.Path("ab.yaml"), "-l", "x=two", "-w", "-o", "name", "--server-print=false"},
  };
  auto ns = [](size_t i) { return "watch-" + std::to_string(i); };
  nlohmann::json seed = nlohmann::json::array();
  for (size_t i = 0; i < cases.size(); ++i) {
    for (const char* name : {"a", "b"}) {
      seed.push_back({{"apiVersion", "cloud.corvane.io/v1alpha1"},
                      {"kind", "PulsarInstance"},
                      {"metadata",
                       {{"name", name},
                        {"namespace", ns(i)},
                        {"creationTimestamp", "2024-01-02T03:04:05Z"},
                        {"labels", {{"x", std::string(name) == "a" ? "one" : "two"}}}}}});
    }
  }
  server_->Control("POST", "/_sandbox/seed", seed.dump());
  server_->ClearRequests();
  std::vector<ProcessResult> want(cases.size()), got(cases.size());
  std::vector<std::thread> runs;
  for (size_t i = 0; i < cases.size(); ++i) {
    auto args = cases[i];
    args.insert(args.end(), {"-n", ns(i)});
    runs.emplace_back([&, i, args] { want[i] = Kubectl(args, std::chrono::seconds(6)); });
    runs.emplace_back([&, i, args] { got[i] = Cvctl(args, std::chrono::seconds(6)); });
  }
  for (auto& t : runs) t.join();

  // "METHOD path?query" of each program's requests of case i, in order.
  const auto log = nlohmann::json::parse(server_->Requests())["items"];
  auto requests = [&](size_t i, bool kubectl) {
    std::vector<std::string> out;
    for (const auto& e : log) {
      const std::string path = e["path"];
      const std::string agent = e["headers"].value("User-Agent", "");
      if (path.find("/namespaces/" + ns(i) + "/") == std::string::npos || agent.starts_with("kubectl") != kubectl) {
        continue;
      }
      out.push_back(std::string(e["method"]) + " " + path + "?" + e["query"].dump());
    }
    return out;
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(JoinArgs(cases[i]));
    auto kubectl_requests = requests(i, true);
    ASSERT_FALSE(kubectl_requests.empty());
    EXPECT_EQ(requests(i, false), kubectl_requests);
    EXPECT_EQ(got[i].out, want[i].out);
    EXPECT_EQ(got[i].err, want[i].err);
    if (!want[i].timed_out) {
      EXPECT_EQ(got[i].status, want[i].status);
    }
  }
}

// Under -A a watch prints the NAMESPACE column whatever the kind's scope, as
// kubectl's does (its plain get leaves it out for a cluster-scoped kind): the
// list first, then an event of --watch-only.
TEST_F(GetConformance, WatchUnderAllNamespacesHasTheNamespaceColumn) {
  auto organization = [](const std::string& name) {
    return R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"Organization","metadata":{"name":")" + name +
           R"(","creationTimestamp":"2024-01-02T03:04:05Z","labels":{"env":"prod"}}})";
  };
  server_->Control("POST", "/_sandbox/seed", organization("org-w"));
  struct Case {
    std::vector<std::string> args;
    std::string last;  // the output is all there once a line holding this has ended
  } cases[] = {
      {{"get", "organizations", "-A", "-w"}, "org-w"},
      {{"get", "organizations", "-A", "-w", "-o", "wide"}, "org-w"},
      {{"get", "organizations", "-A", "-w", "--no-headers"}, "org-w"},
      {{"get", "organizations", "-A", "-w", "--show-kind"}, "org-w"},
      {{"get", "organizations", "-A", "-w", "-L", "env"}, "org-w"},
      {{"get", "organizations", "-A", "-w", "--server-print=false"}, "org-w"},
      {{"get", "organizations", "-A", "-w", "--output-watch-events"}, "org-w"},
      {{"get", "organizations", "org-w", "-A", "-w"}, "org-w"},
      {{"get", "organizations", "-w"}, "org-w"},
      {{"get", "pulsarclusters", "-A", "-w"}, "delta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(JoinArgs(c.args));
    auto shown = [&](const std::string& out) {
      return out.find(c.last) != std::string::npos && out.ends_with("\n");
    };
    ProcessResult want, got;
    BothAtOnce([&] { want = Kubectl(c.args, std::chrono::seconds(30), "", {}, shown); },
               [&] { got = Cvctl(c.args, std::chrono::seconds(30), "", {}, shown); });
    EXPECT_NE(want.out.find(c.last), std::string::npos) << want.err;
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
  }
  // An event, once both watch.
  const std::vector<std::string> args = {"get", "organizations", "-A", "--watch-only"};
  auto shown = [](const std::string& out) { return out.find("org-late") != std::string::npos && out.ends_with("\n"); };
  server_->ClearRequests();
  ProcessResult want, got;
  std::thread k([&] { want = Kubectl(args, std::chrono::seconds(30), "", {}, shown); });
  std::thread c([&] { got = Cvctl(args, std::chrono::seconds(30), "", {}, shown); });
  AwaitWatches(*server_, 2);
  server_->Control("POST", "/_sandbox/seed", organization("org-late"));
  k.join();
  c.join();
  EXPECT_NE(want.out.find("org-late"), std::string::npos) << want.err;
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, want.err);
}

// A watch ended by Ctrl-C, a termination, a hang-up or a quit ends with
// status 1 and nothing more on either stream, as kubectl's; each signal is
// sent once an event has been printed, so both programs watch by then.
TEST_F(GetConformance, AWatchEndedBySignalExitsWithStatusOne) {
  const std::vector<std::string> args = {"get", "pulsarinstances", "-n", "signals", "--watch-only", "-o", "name"};
  // One program's run, `sig` sent to it once its output holds `shown`.
  auto run = [&](bool kubectl, int sig, const std::string& shown) {
    std::atomic<int> pid{0};
    bool sent = false;
    ProcessOptions o;
    o.timeout = std::chrono::seconds(30);
    o.started = [&](int p) { pid = p; };
    o.done = [&](const std::string& out) {
      if (!sent && out.find(shown) != std::string::npos) sent = kill(pid, sig) == 0;
      return false;
    };
    std::vector<std::string> a = args;
    if (kubectl) {
      o.env = {{"HOME", dir_.path()}, {"KUBECONFIG", "/dev/null"}};
      a.insert(a.begin(), {"--server", server_->url()});
      return RunProcess(kKubectl, a, o);
    }
    o.env = {{"CVCTL_CONFIG_DIR", dir_.Path("cfg")}};
    a.insert(a.begin(), {"--keyring-backend", "file"});
    return RunCvctl(a, dir_.path(), o);
  };
  for (const auto& [sig, name] : {std::pair{SIGINT, "int"}, std::pair{SIGTERM, "term"}, std::pair{SIGHUP, "hup"},
                                  std::pair{SIGQUIT, "quit"}}) {
    SCOPED_TRACE(name);
    const std::string shown = "pulsarinstance.cloud.corvane.io/sig-" + std::string(name) + "\n";
    server_->ClearRequests();
    ProcessResult want, got;
    std::thread k([&, sig = sig] { want = run(true, sig, shown); });
    std::thread c([&, sig = sig] { got = run(false, sig, shown); });
    // Both watch before the event comes, however slow they start.
    AwaitWatches(*server_, 2);
    server_->Control("POST", "/_sandbox/seed",
                     R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarInstance","metadata":{"name":"sig-)" +
                         std::string(name) + R"(","namespace":"signals"}})");
    k.join();
    c.join();
    EXPECT_EQ(want.out, shown);
    EXPECT_FALSE(want.timed_out);
    EXPECT_EQ(want.status, 1);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.status, want.status);
  }
}

// Failures of the server read as kubectl reports them: with or without the
// Status's details, for tables of lists and of named objects and for the
// other printers.
TEST_F(GetConformance, ServerFailuresReadAsKubectlSaysThem) {
  struct Case {
    std::string fault;
    std::vector<std::string> args;
  };
  const std::string invalid = R"("status":422,"reason":"Invalid","message":"bad thing happened")";
  const std::string bad_limit = R"("status":400,"reason":"BadRequest","message":"invalid limit: -5")";
  const std::vector<Case> cases = {
      {invalid, {"get", "pulsarclusters"}},
      {invalid, {"get", "pulsarclusters", "-o", "name"}},
      {invalid, {"get", "pulsarclusters", "alpha"}},
      {invalid, {"get", "pulsarclusters", "alpha", "-o", "json"}},
      {R"("status":403,"reason":"Forbidden","message":"not for you")", {"get", "pulsarclusters"}},
      {R"("status":409,"reason":"Conflict","message":"busy")", {"get", "pulsarclusters", "-o", "yaml"}},
      // A list refused without selectors is told as such.
      {bad_limit, {"get", "pulsarclusters", "--chunk-size=-5"}},
      {bad_limit, {"get", "pulsarclusters", "-l", "env=prod", "--chunk-size=-5", "-o", "name"}},
      {R"("status":404,"reason":"NotFound","message":"gone")", {"get", "pulsarclusters", "-o", "name"}},
  };
  const std::string fault_of =
      R"({"method":"GET","prefix":"/apis/cloud.corvane.io/v1alpha1/namespaces/default/pulsarclusters","times":1,)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault + JoinArgs(c.args));
    server_->Control("POST", "/_sandbox/faults", fault_of + c.fault + "}");
    auto want = Kubectl(c.args);
    server_->Control("POST", "/_sandbox/faults", fault_of + c.fault + "}");
    auto got = Cvctl(c.args);
    ExpectSame(want, got);
  }
  server_->Control("DELETE", "/_sandbox/faults", "");
}

TEST_F(GetConformance, ConnectionRefusedReadsAsKubectlSaysIt) {
  WriteFile(dir_.Path("cfg/config"), ConfigFile("http://127.0.0.1:1"), 0600);
  ProcessOptions o;
  o.env["HOME"] = dir_.path();
  o.env["KUBECONFIG"] = "/dev/null";
  auto want = RunProcess(kKubectl, {"--server", "http://127.0.0.1:1", "get", "pulsarclusters"}, o);
  auto got = Cvctl({"get", "pulsarclusters"});
  // kubectl's own log lines come first; its report is the last line.
  std::string last = want.err.substr(want.err.rfind('\n', want.err.size() - 2) + 1);
  EXPECT_EQ(got.err, last);
  EXPECT_EQ(got.status, 1);
}

// Ages worked out here (objects, not the server's table) of creation times
// far from now: spans beyond int64 nanoseconds saturate, the zero time is
// unknown, and the times are read as Go reads RFC 3339.
TEST_F(GetConformance, AgesOfTimesFarFromNow) {
  nlohmann::json seed = nlohmann::json::array();
  int n = 0;
  for (const char* t : {"2400-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "2262-04-11T23:47:17Z", "0001-01-01T00:00:00Z",
                        "0000-12-31T23:00:00-01:00", "0001-01-01T00:00:00.000000001Z", "1000-01-01T00:00:00Z",
                        "1677-09-21T00:12:43Z", "1970-01-01T00:00:00Z", "2024-01-02T03:04:05,5Z",
                        "2024-02-29T00:00:00Z", "2023-02-29T00:00:00Z", "2024-01-02T03:04:60Z", "2024-01-02t03:04:05z",
                        "2024-01-02T03:04:05+24:00", "2024-01-02T03:04:05+25:00", "2024-01-02T03:04:05+23:60",
                        "2024-01-02T3:04:05Z"}) {
    seed.push_back({{"apiVersion", "cloud.corvane.io/v1alpha1"},
                    {"kind", "PulsarInstance"},
                    {"metadata",
                     {{"name", std::string(n < 10 ? "t0" : "t") + std::to_string(n)},
                      {"namespace", "ages"},
                      {"creationTimestamp", t}}}});
    ++n;
  }
  server_->Control("POST", "/_sandbox/seed", seed.dump());
  ExpectSameAnswers({
      {"get", "pulsarinstances", "-n", "ages", "--server-print=false"},
      {"get", "pulsarinstances", "-n", "ages", "--server-print=false", "-o", "wide", "--show-kind"},
  });
}

TEST_F(GetConformance, IamAccountsAreListed) {
  auto got = Cvctl({"get", "iamaccounts"});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find("acct"), std::string::npos) << got.out;
  auto json = Cvctl({"get", "iamaccounts", "acct", "-o", "json"});
  EXPECT_NE(json.out.find(R"("poolMemberRef": {)"), std::string::npos) << json.out;
}

TEST_F(GetConformance, CvctlTexts) {
  auto help = Cvctl({"get", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Output format. One of: json|yaml|wide|name|custom-columns=...|custom-columns-file=...|"
                          "go-template=...|go-template-file=...|jsonpath=...|jsonpath-file=..."),
            std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("Get all resources of the specified type."), std::string::npos);
  EXPECT_NE(help.out.find("  cvctl get pulsarcluster"), std::string::npos);

  // kubectl's hint, without its pointer at an explain command this program lacks.
  auto bare = Cvctl({"get"});
  EXPECT_EQ(bare.err,
            "You must specify the type of resource to get. Use \"cvctl api-resources\" for a complete list of "
            "supported resources.\n\nerror: Required resource not specified.\nSee 'cvctl get -h' for help and "
            "examples\n");
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.status, 1);

  auto api = Cvctl({"api-resources"});
  EXPECT_EQ(api.status, 0) << api.err;
  EXPECT_TRUE(api.out.starts_with("NAME ")) << api.out;
  EXPECT_NE(api.out.find("SHORTNAMES   APIGROUP   "), std::string::npos) << api.out;
  EXPECT_NE(api.out.find("pulsarclusters "), std::string::npos);
  // Core group first, then by group and name.
  EXPECT_LT(api.out.find("\nevents "), api.out.find("\niamaccounts "));
  EXPECT_LT(api.out.find("\nbookkeepersets "), api.out.find("\nclusterrolebindings "));

  for (const auto& flag : {"-o", "--no-headers", "--api-group", "--cached"}) {
    std::vector<std::string> args = {"api-resources", flag};
    if (std::string(flag) == "-o" || std::string(flag) == "--api-group") args.push_back("wide");
    auto r = Cvctl(args);
    EXPECT_EQ(r.status, 1) << flag;
    EXPECT_NE(r.err.find("unknown"), std::string::npos) << flag << ": " << r.err;
  }
  auto extra = Cvctl({"api-resources", "extra"});
  EXPECT_EQ(extra.err, "error: unexpected arguments: [extra]\nSee 'cvctl api-resources -h' for help and examples\n");
  EXPECT_EQ(extra.status, 1);
}

// More clusters than Go's sort orders by insertion alone (12), spread over
// three namespaces; two have a display name, the others tie.
class SortConformance : public ConformanceTest<SortConformance> {
 public:
  static void SeedSandbox(SandboxAPIServer& server) {
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < 24; ++i) {
      nlohmann::json spec = {{"replicas", 1}, {"matrix", "m" + std::to_string(i)}};
      if (i == 5 || i == 17) spec["displayName"] = "d" + std::to_string(30 - i);
      items.push_back({{"apiVersion", "cloud.corvane.io/v1alpha1"},
                       {"kind", "PulsarCluster"},
                       {"metadata",
                        {{"name", "p" + std::to_string(i * 7 % 24)},
                         {"namespace", std::string("ns-") + "abc"[i % 3]},
                         {"creationTimestamp", "2024-01-02T03:04:05Z"}}},
                       {"spec", spec}});
    }
    server.Control("POST", "/_sandbox/seed", items.dump());
  }
};

// Rows that tie under --sort-by come out where kubectl's sort (Go's, not
// stable) leaves them: the server's tables, lists printed by the client, and
// the objects sorted before their tables are printed.
TEST_F(SortConformance, TiesAsKubectlLeavesThem) {
  ExpectSameAnswers({
      {"get", "PulsarCluster", "-A", "--sort-by", ".spec.displayName"},
      {"get", "pulsarcluster", "-o", "custom-columns=N:.spec.matrix", "-A", "--sort-by=.spec.displayName"},
      {"get", "pulsarcluster", "-o", "custom-columns=N:.spec.matrix", "-A", "--sort-by=.spec.nothing"},
      {"get", "pulsarcluster", "-A", "--sort-by", ".spec.replicas", "-o", "name"},
      {"get", "pulsarcluster", "-A", "--sort-by", ".spec.displayName", "--server-print=false"},
  });
}

class APIResourcesConformance : public ConformanceTest<APIResourcesConformance> {
 public:
  static void SeedSandbox(SandboxAPIServer&) {}
};

// Groups whose discovery fails: the table of the others, then one error
// naming each failed group version, and status 1. In the aggregated form a
// version the server marks stale is left out of its group, silently.
TEST_F(APIResourcesConformance, FailedGroupsAreToldAfterTheTable) {
  server_->Control("POST", "/_sandbox/config", R"({"hostileGroups": ["h.test"], "staleGroups": ["x.test", "a.test"]})");
  server_->Control("POST", "/_sandbox/faults", R"({"path": "/apis/h.test/v1", "status": 500})");
  for (bool aggregated : {false, true}) {
    SCOPED_TRACE(aggregated ? "aggregated" : "legacy");
    server_->Control("POST", "/_sandbox/config", aggregated ? R"({"aggregatedDiscovery": true})"
                                                            : R"({"aggregatedDiscovery": false})");
    auto want = Kubectl({"api-resources"});
    auto got = Cvctl({"api-resources"});
    EXPECT_EQ(got.err, WithoutLogLines(want.err));
    EXPECT_EQ(got.status, want.status);
    EXPECT_NE(got.out.find("\npulsarclusters "), std::string::npos) << got.out;
    EXPECT_EQ(got.out.find("\nthings ") != std::string::npos, aggregated) << got.out;
    if (!aggregated) {
      EXPECT_EQ(got.err,
                "error: unable to retrieve the complete list of server APIs: a.test/v1: the server is currently "
                "unable to handle the request, h.test/v1: Internal error occurred: injected failure, x.test/v1: the "
                "server is currently unable to handle the request\n");
    }
  }
}

}  // namespace
}  // namespace cv::e2e
