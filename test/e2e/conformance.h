#pragma once
// Tests only: runs cvctl and kubectl side by side against one sandbox API
// server and compares what they print, with "cvctl" in the place of kubectl's
// own name.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/process.h"

namespace cv::e2e {

inline const char* kKubectl = "/usr/bin/kubectl";

inline std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// Runs fn(0) ... fn(n - 1) on up to `width` threads at once.
inline void ForEachAtOnce(size_t n, size_t width, const std::function<void(size_t)>& fn) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < std::min(n, width); ++t) {
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < n;) fn(i);
    });
  }
  for (auto& t : threads) t.join();
}

// a() and b() at once; they must not touch the same objects.
inline void BothAtOnce(const std::function<void()>& a, const std::function<void()>& b) {
  std::thread t(a);
  b();
  t.join();
}

// How to run a program so that file modes hold for it: as it is for a user
// other than root; for root through setpriv, the capabilities that pass the
// modes by taken away. None where setpriv cannot take them.
inline std::optional<std::vector<std::string>> WhereFileModesHold() {
  if (geteuid() != 0) return std::vector<std::string>{};
  ProcessOptions o;
  o.run_under = {"setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search", "--"};
  if (RunProcess("true", {}, o).status != 0) return std::nullopt;
  return o.run_under;
}

// One sandbox per test suite, seeded by the suite's SeedSandbox(); each test
// has its own home and configuration directory.
template <typename Suite>
class ConformanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new SandboxAPIServer();
    Suite::SeedSandbox(*server_);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (access(kKubectl, X_OK) != 0) GTEST_SKIP() << "kubectl is not installed";
    std::filesystem::create_directories(dir_.Path("cfg"));
    WriteFile(dir_.Path("cfg/config"), ConfigFile(server_->url()), 0600);
  }

  // `env` adds variables to the child's environment; `done` stops the child
  // early (as the timeout would) once its output satisfies it; `in_fd`, when
  // set, is its standard input in place of `in`.
  ProcessResult Cvctl(std::vector<std::string> args, std::chrono::seconds timeout = std::chrono::seconds(60),
                      const std::string& in = "", const std::map<std::string, std::string>& env = {},
                      const std::function<bool(const std::string&)>& done = {}, int in_fd = -1) {
    ProcessOptions o;
    o.in_fd = in_fd;
    o.done = done;
    o.env = env;
    o.env["CVCTL_CONFIG_DIR"] = dir_.Path("cfg");
    o.timeout = timeout;
    o.in = in;
    o.run_under = run_under_;
    args.insert(args.begin(), {"--keyring-backend", "file"});
    return RunCvctl(args, dir_.path(), o);
  }
  ProcessResult Kubectl(std::vector<std::string> args, std::chrono::seconds timeout = std::chrono::seconds(60),
                        const std::string& in = "", const std::map<std::string, std::string>& env = {},
                        const std::function<bool(const std::string&)>& done = {}, int in_fd = -1) {
    ProcessOptions o;
    o.in_fd = in_fd;
    o.done = done;
    o.env = env;
    o.env["HOME"] = dir_.path();
    o.env["KUBECONFIG"] = "/dev/null";
    o.timeout = timeout;
    o.in = in;
    o.run_under = run_under_;
    args.insert(args.begin(), {"--server", server_->url()});
    return RunProcess(kKubectl, args, o);
  }

  // Both programs print the same streams and end with the same status.
  void ExpectSame(const ProcessResult& want, const ProcessResult& got) {
    EXPECT_EQ(got.out, ReplaceAll(want.out, "kubectl", "cvctl"));
    EXPECT_EQ(got.err, ReplaceAll(want.err, "kubectl", "cvctl"));
    EXPECT_EQ(got.status, want.status);
  }
  // For read-only commands: kubectl and cvctl with the same arguments. They
  // change nothing, so the cases run a few at a time once the first has
  // filled both programs' discovery caches.
  void ExpectSameAnswers(const std::vector<std::vector<std::string>>& cases) {
    std::vector<ProcessResult> want(cases.size()), got(cases.size());
    auto run = [&](size_t i) {
      BothAtOnce([&] { want[i] = Kubectl(cases[i]); }, [&] { got[i] = Cvctl(cases[i]); });
    };
    if (!cases.empty()) run(0);
    if (cases.size() > 1) ForEachAtOnce(cases.size() - 1, 3, [&](size_t i) { run(i + 1); });
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(JoinArgs(cases[i]));
      ExpectSame(want[i], got[i]);
    }
  }

  // Both programs with the same arguments, each meeting the sandbox fault
  // `fault` afresh; kubectl's result, for checks of its own.
  ProcessResult ExpectSameUnderFault(const std::string& fault, const std::vector<std::string>& args) {
    server_->Control("POST", "/_sandbox/faults", fault);
    auto want = Kubectl(args);
    server_->Control("POST", "/_sandbox/faults", fault);
    auto got = Cvctl(args);
    server_->Control("DELETE", "/_sandbox/faults", "");
    ExpectSame(want, got);
    return want;
  }

  // Both programs with the same arguments, one after the other: the same
  // answers, and the same requests ("METHOD path?query") whose path holds
  // `part`; kubectl's result, for checks of its own.
  ProcessResult ExpectSameRequests(const std::vector<std::string>& args, const std::string& part) {
    auto requests = [&] {
      std::vector<std::string> out;
      const auto log = nlohmann::json::parse(server_->Requests());
      for (const auto& e : log["items"]) {
        const std::string path = e["path"];
        if (path.find(part) != std::string::npos) out.push_back(std::string(e["method"]) + " " + path + "?" + e["query"].dump());
      }
      return out;
    };
    server_->ClearRequests();
    auto want = Kubectl(args);
    auto kubectl_requests = requests();
    server_->ClearRequests();
    auto got = Cvctl(args);
    ExpectSame(want, got);
    EXPECT_EQ(requests(), kubectl_requests);
    return want;
  }

  static SandboxAPIServer* server_;
  TempDir dir_;
  // What both programs run under (ProcessOptions::run_under).
  std::vector<std::string> run_under_;
};
template <typename Suite>
SandboxAPIServer* ConformanceTest<Suite>::server_ = nullptr;

// A PulsarCluster manifest; `labels` and `spec` are indented YAML lines.
inline std::string Manifest(const std::string& name, const std::string& labels, const std::string& spec,
                            const std::string& ns = "") {
  std::string m = "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: " + name + "\n";
  if (!ns.empty()) m += "  namespace: " + ns + "\n";
  if (!labels.empty()) m += "  labels:\n" + labels;
  return m + "spec:\n" + spec;
}

// The AGE column of tables made "X": an object's age when it is printed
// follows from its creationTimestamp and from how long after that the
// program ran, which differ between two runs one after the other (0s and 1s
// on either side of a second).
inline std::string EvenOutAges(const std::string& s) {
  std::string out;
  size_t column = std::string::npos;  // of AGE in the table's heading
  for (size_t at = 0; at < s.size();) {
    size_t end = s.find('\n', at);
    std::string line = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? s.size() : end + 1;
    const bool heading = std::none_of(line.begin(), line.end(), [](unsigned char c) { return std::islower(c); });
    const size_t age = (" " + line + " ").find(" AGE ");
    if (heading && age != std::string::npos) {
      column = age;
    } else if (line.empty()) {
      column = std::string::npos;
    } else if (column < line.size() && (column == 0 || line[column - 1] == ' ') && line[column] != ' ') {
      line.replace(column, line.find(' ', column) - column, "X");
    }
    out += line;
    if (end != std::string::npos) out += '\n';
  }
  return out;
}

// Values the server gives each object, which differ between the two runs.
inline std::string EvenOut(std::string s) {
  static const std::regex kServerValues(
      R"re(((?:uid|creationTimestamp|resourceVersion|time)"?: ?"?)[0-9A-Za-z:.-]+)re");
  return EvenOutAges(std::regex_replace(s, kServerValues, "$1X"));
}

// kubectl's own log lines (klog: "W1215 10:20:14.283784   32418 file.go:71] ...").
inline std::string WithoutLogLines(const std::string& s) {
  static const std::regex kLogLine(R"([IWE]\d{4} \d\d:\d\d:\d\d\.\d+ +\d+ [^\]]+\] [^\n]*\n)");
  return std::regex_replace(s, kLogLine, "");
}

// kubectl's logged warnings as the program writes them ("warning: ..."), its
// other log lines left out.
inline std::string LogWarningsAsWarnings(const std::string& s) {
  static const std::regex kWarning(R"(W\d{4} \d\d:\d\d:\d\d\.\d+ +\d+ [^\]]+\] ([^\n]*\n))");
  return WithoutLogLines(std::regex_replace(s, kWarning, "warning: $1"));
}

// For commands that change what they touch: each program works in a
// namespace of its own, kubectl in "k-<case>", cvctl in "c-<case>"; outputs
// are compared with the namespace, the program's name and the server's
// per-object values evened out.
template <typename Suite>
class NamespacedConformanceTest : public ConformanceTest<Suite> {
 protected:
  using ConformanceTest<Suite>::server_;
  using ConformanceTest<Suite>::dir_;

  std::string KNs() const { return "k-" + Case(); }
  std::string CNs() const { return "c-" + Case(); }
  static std::string Case() {
    std::string n = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n;
  }
  std::string File(const std::string& name, const std::string& text) {
    WriteFile(dir_.Path(name), text, 0644);
    return dir_.Path(name);
  }
  std::string Normalize(const std::string& s) const {
    return ReplaceAll(EvenOut(ReplaceAll(s, KNs(), CNs())), "kubectl", "cvctl");
  }
  static std::vector<std::string> WithNamespace(std::vector<std::string> args, const std::string& ns) {
    args.insert(args.end(), {"-n", ns});
    return args;
  }
  // kubectl's logged warnings are read as the program's.
  void ExpectSameNormalized(const ProcessResult& want, const ProcessResult& got) const {
    EXPECT_EQ(Normalize(got.out), Normalize(want.out));
    EXPECT_EQ(Normalize(got.err), Normalize(LogWarningsAsWarnings(want.err)));
    EXPECT_EQ(got.status, want.status);
  }

  // Runs `args` with kubectl in its namespace, then cvctl in its own, and
  // expects the same answers.
  void Same(const std::vector<std::string>& args) { Same(args, args); }
  // kubectl runs `k`, cvctl runs `c`, both with standard input `in` and the
  // variables `env`; kubectl's logged warnings are read as the program's.
  void Same(std::vector<std::string> k, std::vector<std::string> c, const std::string& in = "",
            const std::map<std::string, std::string>& env = {}) {
    SCOPED_TRACE(JoinArgs(c));
    k.insert(k.end(), {"-n", KNs()});
    c.insert(c.end(), {"-n", CNs()});
    ProcessResult want, got;
    BothAtOnce([&] { want = this->Kubectl(k, std::chrono::seconds(60), in, env); },
               [&] { got = this->Cvctl(c, std::chrono::seconds(60), in, env); });
    ExpectSameNormalized(want, got);
  }
  // Same, one program after the other, and the same number of requests
  // ("GET /openapi/v3" -> n) whose path starts with `prefix`; kubectl's counts.
  std::map<std::string, int> SameRequestCounts(const std::vector<std::string>& args, const std::string& prefix) {
    SCOPED_TRACE(JoinArgs(args));
    auto counted = [&](const std::function<ProcessResult()>& run) {
      server_->ClearRequests();
      std::pair<ProcessResult, std::map<std::string, int>> out{run(), {}};
      const auto log = nlohmann::json::parse(server_->Requests());
      for (const auto& e : log["items"]) {
        const std::string path = e["path"];
        if (path.starts_with(prefix)) ++out.second[std::string(e["method"]) + " " + path];
      }
      return out;
    };
    auto [want, want_counts] = counted([&] { return this->Kubectl(WithNamespace(args, KNs())); });
    auto [got, got_counts] = counted([&] { return this->Cvctl(WithNamespace(args, CNs())); });
    ExpectSameNormalized(want, got);
    EXPECT_EQ(got_counts, want_counts);
    return want_counts;
  }
  void SameSteps(const std::vector<std::vector<std::string>>& steps) {
    for (const auto& s : steps) Same(s);
  }

  // The sandbox's record of the writes to namespace `ns`.
  std::vector<nlohmann::json> Writes(const std::string& ns) const {
    std::vector<nlohmann::json> out;
    const auto log = nlohmann::json::parse(server_->Requests());
    for (const auto& e : log["items"]) {
      std::string m = e["method"];
      std::string path = e["path"];
      if (m == "GET" || path.find("/namespaces/" + ns + "/") == std::string::npos) continue;
      out.push_back(e);
    }
    return out;
  }
};

}  // namespace cv::e2e
