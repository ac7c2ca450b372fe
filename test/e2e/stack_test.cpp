// cvctl under small stacks and a capped address space, and the stack it
// holds while it waits: deep input reads as it does at the defaults, and no
// command keeps a large stack mapping for its life.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/testing/loopback.h"
#include "test/e2e/conformance.h"
#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/process.h"

namespace cv::e2e {
namespace {

// The sanitizer reserves terabytes of address space and maps its shadow
// memory writable: neither a cap on the address space nor a look at the
// mappings means anything there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// A PulsarCluster whose spec nests to `depth` levels in all (the readers
// allow 9,999), as JSON or as YAML's flow form.
std::string DeepObject(const std::string& name, size_t depth, bool yaml) {
  const size_t n = depth - 2;  // the object and its spec are two levels
  std::string x = std::string(n, '[') + "1" + std::string(n, ']');
  if (yaml) {
    return "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: " + name +
           "\nspec:\n  replicas: 1\n  x: " + x + "\n";
  }
  return R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster", "metadata": {"name": ")" + name +
         R"("}, "spec": {"replicas": 1, "x": )" + x + "}}";
}

class StackE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path("cfg"));
    WriteFile(dir_.Path("cfg/config"), ConfigFile(api_.url()), 0600);
  }
  ProcessOptions Options() const {
    ProcessOptions o;
    o.env["HOME"] = dir_.path();
    o.env["CVCTL_CONFIG_DIR"] = dir_.Path("cfg");
    o.timeout = std::chrono::seconds(60);
    return o;
  }
  // cvctl with `ulimit -s stack_kib` (and a 1 GiB address space), or at the
  // defaults.
  ProcessResult Run(std::vector<std::string> args, int stack_kib = 0) const {
    args.insert(args.begin(), {"--keyring-backend", "file"});
    if (stack_kib == 0) return RunProcess(CvctlPath(), args, Options());
    std::string limits = (kSanitized ? "" : "ulimit -v 1048576; ") + std::string("ulimit -s ") +
                         std::to_string(stack_kib) + "; exec \"$0\" \"$@\"";
    std::vector<std::string> argv = {"-c", limits, CvctlPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess("/bin/bash", argv, Options());
  }

  SandboxAPIServer api_{{"--deep"}};
  TempDir dir_;
};

// Every command ends under small stacks as it ends at the defaults, deep
// (9,999 levels) and small input alike: the same status and the same bytes.
TEST_F(StackE2E, SmallStacksReadWhatTheDefaultsRead) {
  auto deep_json = dir_.Path("deep.json"), deep_yaml = dir_.Path("deep.yaml"), small = dir_.Path("small.yaml");
  WriteFile(deep_json, DeepObject("deep", 9999, false));
  WriteFile(deep_yaml, DeepObject("deepy", 9999, true));
  WriteFile(small, "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: small\n"
                   "spec:\n  replicas: 1\n");
  for (const auto& f : {deep_json, deep_yaml}) {
    auto created = Run({"apply", "-f", f});
    ASSERT_EQ(created.status, 0) << created.err;
  }
  // The names of a table's rows (its ages change from one run to the next).
  auto names = [](const std::string& table) {
    std::string out;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) out += line.substr(0, line.find(' ')) + "\n";
    return out;
  };
  const std::vector<std::vector<std::string>> commands = {
      {"create", "--dry-run", "-f", small},
      {"get", "pulsarclusters"},
      {"apply", "-f", deep_json},
      {"apply", "-f", deep_yaml},
      {"describe", "pulsarcluster", "deep"},
      {"describe", "pulsarcluster", "deepy"},
      {"create", "--dry-run", "-o", "yaml", "-f", deep_yaml},
      {"get", "-f", deep_json, "-o", "name"},
      {"get", "pulsarcluster", "deepy", "-o", "yaml"},
  };
  for (const auto& args : commands) {
    bool table = args.size() == 2;
    auto want = Run(args);
    ASSERT_EQ(want.status, 0) << want.err;
    for (int stack_kib : {256, 64}) {
      SCOPED_TRACE(args[0] + " " + args[1] + " " + args.back() + ", ulimit -s " + std::to_string(stack_kib));
      auto got = Run(args, stack_kib);
      EXPECT_EQ(got.status, want.status) << got.err;
      EXPECT_EQ(got.err, want.err);
      EXPECT_EQ(table ? names(got.out) : got.out, table ? names(want.out) : want.out);
    }
  }
}

// A cell of 100,000 tabs, in an annotation shown by custom columns and in a
// table the server made, prints as kubectl prints it (one column a tab),
// under small stacks as at the defaults.
TEST_F(StackE2E, ARowOfManyTabsAsKubectl) {
  if (access(kKubectl, X_OK) != 0) GTEST_SKIP() << "kubectl is not installed";
  const std::string tabs(100000, '\t');
  nlohmann::json obj = {{"apiVersion", "cloud.corvane.io/v1alpha1"},
                        {"kind", "PulsarCluster"},
                        {"metadata", {{"name", "tabs"}, {"namespace", "default"}, {"annotations", {{"t", tabs}}}}},
                        {"spec", {{"replicas", 1}}}};
  api_.Control("POST", "/_sandbox/seed", obj.dump());
  nlohmann::json table = {
      {"kind", "Table"},
      {"apiVersion", "meta.k8s.io/v1"},
      {"metadata", {{"resourceVersion", "1"}}},
      {"columnDefinitions",
       {{{"name", "Name"}, {"type", "string"}, {"format", "name"}, {"priority", 0}},
        {{"name", "Note"}, {"type", "string"}, {"format", ""}, {"priority", 0}}}},
      {"rows", {{{"cells", {"tabs", "a" + tabs + "b"}}, {"object", nullptr}}}}};
  const std::string table_fault =
      nlohmann::json{{"method", "GET"}, {"path", "/apis/cloud.corvane.io/v1alpha1/namespaces/default/pulsarclusters"},
                     {"times", 1}, {"status", 200}, {"body", table.dump()}}
          .dump();
  struct Case {
    std::string fault;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"", {"get", "pulsarcluster", "tabs", "-o", "custom-columns=NAME:.metadata.name,T:.metadata.annotations.t"}},
      {table_fault, {"get", "pulsarclusters"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    if (!c.fault.empty()) api_.Control("POST", "/_sandbox/faults", c.fault);
    ProcessOptions o = Options();
    o.env["KUBECONFIG"] = "/dev/null";
    std::vector<std::string> kargs = {"--server", api_.url()};
    kargs.insert(kargs.end(), c.args.begin(), c.args.end());
    auto want = RunProcess(kKubectl, kargs, o);
    ASSERT_EQ(want.status, 0) << want.err;
    ASSERT_GT(want.out.size(), tabs.size());
    for (int stack_kib : {0, 64}) {
      SCOPED_TRACE("ulimit -s " + std::to_string(stack_kib));
      if (!c.fault.empty()) api_.Control("POST", "/_sandbox/faults", c.fault);
      auto got = Run(c.args, stack_kib);
      EXPECT_EQ(got.status, want.status) << got.err;
      EXPECT_EQ(got.err, want.err);
      EXPECT_TRUE(got.out == want.out) << got.out.size() << " bytes, kubectl " << want.out.size();
    }
  }
}

// The threads a command starts (one for each group version it discovers)
// have a worker's stack, whatever the caller's is.
TEST_F(StackE2E, ThreadsACommandStartsHaveAWorkersStack) {
  api_.Control("POST", "/_sandbox/config", R"({"aggregatedDiscovery": false})");
  auto want = Run({"api-resources"});
  ASSERT_EQ(want.status, 0) << want.err;
  std::filesystem::remove_all(dir_.Path("cfg/cache"));
  auto got = Run({"api-resources"}, 16);
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, want.out);
}

// The anonymous writable mappings of a process of at least `bytes`, as
// /proc/<pid>/maps lines.
std::vector<std::string> LargeMappings(pid_t pid, uint64_t bytes) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> out;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream in(line);
    std::string range, perms, offset, dev, inode, path;
    in >> range >> perms >> offset >> dev >> inode >> path;
    auto dash = range.find('-');
    uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (perms == "rw-p" && inode == "0" && path.empty() && end - start >= bytes) out.push_back(line);
  }
  return out;
}

// A command waiting for an answer (from a server that takes the request and
// never answers) holds no large stack.
TEST_F(StackE2E, AWaitingCommandHoldsNoLargeStack) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory is one large writable mapping";
  auto [listener, port] = cv::testing::ListenOnLoopback(4);
  WriteFile(dir_.Path("cfg/config"), ConfigFile("http://127.0.0.1:" + std::to_string(port)), 0600);

  ExecVectors exec(CvctlPath(), {"--keyring-backend", "file", "get", "pulsarclusters"}, Options());
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, CvctlPath().c_str(), nullptr, nullptr, exec.argv(), exec.envp()), 0);
  // Waiting once its request is read.
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(conn, 0);
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd c{conn, POLLIN, 0};
    if (poll(&c, 1, 20000) != 1) break;
    ssize_t n = read(conn, buf, sizeof buf);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(request.find("\r\n\r\n"), std::string::npos) << request;
  auto large = LargeMappings(pid, uint64_t{64} << 20);
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  close(conn);
  close(listener);
  EXPECT_TRUE(large.empty()) << large.front();
}

}  // namespace
}  // namespace cv::e2e
