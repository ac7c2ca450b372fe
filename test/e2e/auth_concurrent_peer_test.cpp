// Commands side by side on one Secret Service (gnome-keyring on a private
// bus) while the issuer rotates refresh tokens: a `logs -f` left running
// beside commands that refresh the grant keeps working, and leaves a grant
// that the commands after it can use.

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "test/e2e/auth_sandbox.h"
#include "test/e2e/support/peers.h"

namespace cv::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSecret = "sandbox-signing-secret";
constexpr const char* kListPath = "/apis/cloud.corvane.io/v1alpha1/namespaces/default/pulsarclusters";

class BesideALongRunningCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = MissingProgram({"dbus-daemon", "dbus-send", "gnome-keyring-daemon"}); !missing.empty()) {
      GTEST_SKIP() << missing << " is not installed";
    }
    secrets_.emplace(home_.Path("secrets"));
    env_ = secrets_->env();
    env_.erase("HOME");  // cvctl's is the test's
    issuer_.emplace(std::vector<std::string>{"--jwt-secret", kSecret, "--interval", "1", "--auto-approve", "0",
                                             "--rotate-refresh-tokens"});
    api_.emplace(std::vector<std::string>{"--tls", "--jwt-secret", kSecret});
    logs_.emplace("logservice.py", std::vector<std::string>{"--tls", "--lines", "3"});
    std::filesystem::create_directories(home_.Path(".cvctl"));
    WriteFile(home_.Path(".cvctl/config"), "server: " + api_->url() + "\ncertificate-authority-data: " +
                                               Base64(api_->ca_pem()) + "\nauth:\n  issuer: " + issuer_->url() +
                                               "/\n  audience: aud\n  client-id: cid\n");
  }
  void TearDown() override {
    if (follower_.joinable()) StopFollowing();
  }

  ProcessResult Cvctl(std::vector<std::string> args, ProcessOptions o = {}) {
    args.insert(args.begin(), {"--keyring-backend", "secret-service"});
    o.env.insert(env_.begin(), env_.end());
    return RunCvctl(args, home_.path(), o);
  }
  // A device login, approved at its first poll.
  void LogIn() {
    auto r = Cvctl({"auth", "login", "--skip-open"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  ProcessResult GetClusters() { return Cvctl({"get", "pulsarclusters"}); }

  // `logs -f` from the service's first entries, in a thread of its own: it
  // asks for a page about every 2 seconds, each with the user's token.
  void StartFollowing() {
    follower_ = std::thread([this] {
      ProcessOptions o;
      o.timeout = 120s;
      o.started = [this](int pid) { follower_pid_ = pid; };
      following_ = Cvctl({"logs", "-f", "-k", "-u", logs_->url(), "-o", "org", "-i", "inst", "-c", "cl", "--name",
                          "fn", "--pulsar-tenant", "public", "--pulsar-namespace", "default", "--timestamp", "1"},
                         o);
      followed_ = true;
    });
  }
  size_t Pages() const { return nlohmann::json::parse(logs_->Requests())["items"].size(); }
  // Waits until the follower has asked for `more` pages after those so far;
  // false when it ends first.
  bool WaitForPages(size_t more) {
    const size_t want = Pages() + more;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (Pages() < want) {
      if (followed_ || std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }
  // The follower's result once it has ended, by itself or on SIGTERM.
  ProcessResult StopFollowing() {
    if (!followed_ && follower_pid_ > 0) kill(follower_pid_, SIGTERM);
    follower_.join();
    return following_;
  }
  ProcessResult FollowerResult() {
    follower_.join();
    return following_;
  }

  TempDir home_;
  std::map<std::string, std::string> env_;
  std::optional<SecretService> secrets_;
  std::optional<SandboxIssuer> issuer_;
  std::optional<SandboxAPIServer> api_;
  std::optional<SandboxServer> logs_;

  std::thread follower_;
  std::atomic<int> follower_pid_{0};
  std::atomic<bool> followed_{false};
  ProcessResult following_;
};

// Every token is issued stale (less than the minute of margin), so each
// request refreshes: the follower's next page after another command's refresh
// uses the refresh token that the other command got.
TEST_F(BesideALongRunningCommand, FollowingGoesOnWhileOtherCommandsRefresh) {
  issuer_->Set(R"({"tokenLifetime": 30})");
  ASSERT_NO_FATAL_FAILURE(LogIn());
  StartFollowing();
  ASSERT_TRUE(WaitForPages(2)) << StopFollowing().err;
  for (int i = 0; i < 2; ++i) {
    auto r = GetClusters();
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(WaitForPages(2)) << "logs -f ended: " << StopFollowing().err;
  }
  auto follow = StopFollowing();
  EXPECT_EQ(follow.status, 128 + SIGTERM) << follow.err;
  EXPECT_EQ(follow.err, "");
  EXPECT_EQ(follow.out.substr(follow.out.find("log line 3")), "log line 3\n") << follow.out;
  auto r = GetClusters();
  EXPECT_EQ(r.status, 0) << r.err;
}

// The follower's token is refused after another command has replaced the
// grant (its own token refused, then renewed): the follower forgets only its
// token, and the grant stays one that the commands after it can refresh.
TEST_F(BesideALongRunningCommand, ItsRefusedTokenLeavesTheNewerGrant) {
  ASSERT_NO_FATAL_FAILURE(LogIn());  // tokens for an hour
  StartFollowing();
  ASSERT_TRUE(WaitForPages(1)) << StopFollowing().err;
  api_->Control("POST", "/_sandbox/faults", R"({"path": ")" + std::string(kListPath) + R"(", "status": 401, "times": 1})");
  EXPECT_EQ(GetClusters().status, 1);
  auto r = GetClusters();  // refreshes: the refresh token of the login is spent
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(WaitForPages(1)) << "logs -f ended: " << StopFollowing().err;

  logs_->Control("POST", "/_sandbox/faults", R"({"path": "/v1alpha1/logs", "status": 401, "times": 1})");
  auto follow = FollowerResult();
  EXPECT_EQ(follow.status, 1);
  EXPECT_EQ(follow.err, "error: injected failure\n");  // the 401 answer's own text
  for (int i = 0; i < 2; ++i) {
    r = GetClusters();
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

}  // namespace
}  // namespace cv::e2e
