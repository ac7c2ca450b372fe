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
#include <functional>
#include <map>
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

inline std::string JoinArgs(const std::vector<std::string>& args) {
  std::string what;
  for (const auto& a : args) what += " " + a;
  return what;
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

  // `env` adds variables to the child's environment.
  ProcessResult Cvctl(std::vector<std::string> args, std::chrono::seconds timeout = std::chrono::seconds(60),
                      const std::string& in = "", const std::map<std::string, std::string>& env = {}) {
    ProcessOptions o;
    o.env = env;
    o.env["CVCTL_CONFIG_DIR"] = dir_.Path("cfg");
    o.timeout = timeout;
    o.in = in;
    args.insert(args.begin(), {"--keyring-backend", "file"});
    return RunCvctl(args, dir_.path(), o);
  }
  ProcessResult Kubectl(std::vector<std::string> args, std::chrono::seconds timeout = std::chrono::seconds(60),
                        const std::string& in = "", const std::map<std::string, std::string>& env = {}) {
    ProcessOptions o;
    o.env = env;
    o.env["HOME"] = dir_.path();
    o.env["KUBECONFIG"] = "/dev/null";
    o.timeout = timeout;
    o.in = in;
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

  static SandboxAPIServer* server_;
  TempDir dir_;
};
template <typename Suite>
SandboxAPIServer* ConformanceTest<Suite>::server_ = nullptr;

}  // namespace cv::e2e
