// Commands side by side on one login, each refreshing it with an issuer that
// spends every refresh token once, whatever stands at the grant lock's place
// in the configuration folder; and a command that waits for the grant lock.
// The credential store is a stand-in `pass` that writes an item in place, in
// two steps, so that a read between them fails as gpg's would.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "test/e2e/auth_sandbox.h"
#include "test/e2e/support/peers.h"

namespace cv::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kWaiting = "\nWaiting for another cvctl command that is using this login...\n";
const std::string kNone = "No resources found in default namespace.\n";

// Items in the clear; an insert writes the item in place, half of it, then
// the rest a moment later; a show of an item not whole fails.
constexpr const char* kStandInPass =
    "#!/bin/sh\nfor name; do :; done\nf=\"$PASSWORD_STORE_DIR/$name.gpg\"\n"
    "case \"$1\" in\n"
    "show) [ \"$(tail -n 1 \"$f\")\" = '#end' ] || "
    "{ echo 'gpg: WARNING: encrypted message has been manipulated!' >&2; exit 2; }; exec sed '$d' \"$f\" ;;\n"
    "insert) cat > \"$f.in\"; exec 3> \"$f\"; head -c 10 \"$f.in\" >&3; sleep 0.05\n"
    "  tail -c +11 \"$f.in\" >&3; printf '\\n#end\\n' >&3; rm -f \"$f.in\" ;;\n"
    "rm) rm -f \"$f\" ;;\n"
    "esac\n";

class GrantLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.Path(".password-store"));
    WriteFile(home_.Path(".password-store/.gpg-id"), "cv-e2e@example.invalid\n");
    fs::create_directories(home_.Path("bin"));
    WriteFile(home_.Path("bin/pass"), kStandInPass, 0755);
    fs::create_directories(home_.Path(".cvctl"));
    chmod(home_.Path(".cvctl").c_str(), 0700);
    // An audience of this test's own: the lock's name is its alone, in the
    // user's own folder too.
    WriteFile(home_.Path(".cvctl/config"), "server: " + api_.url() + "\ncertificate-authority-data: " +
                                               Base64(api_.ca_pem()) + "\nauth:\n  issuer: " + issuer_.url() +
                                               "/\n  audience: " + audience_ + "\n  client-id: cid\n");
    env_ = {{"HOME", home_.path()}, {"PATH", home_.Path("bin") + ":" + std::getenv("PATH")}};
  }
  void TearDown() override {
    for (const char* user : {"0", "65534"}) fs::remove(std::string("/tmp/cvctl-") + user + "/" + LockName());
  }

  std::string LockName() const { return ".grant-" + key_ + ".lock"; }
  std::string LockPath() const { return home_.Path(".cvctl/" + LockName()); }

  ProcessResult Cvctl(const std::vector<std::string>& args, ProcessOptions o = {}) {
    std::vector<std::string> a{"--keyring-backend", "pass"};
    a.insert(a.end(), args.begin(), args.end());
    o.env.insert(env_.begin(), env_.end());
    return RunCvctl(a, home_.path(), o);
  }

  // Eight `get`s at once, each refreshing and saving the grant, in the shell
  // `wrap` gives (its "%s" the commands): the standard error of each, with
  // the waiting line left out, and its exit status after it.
  std::vector<std::string> EightGets(const std::string& wrap = "%s") {
    std::string run;
    for (int i = 0; i < 8; ++i) {
      run += "(" + CvctlPath() + " --keyring-backend pass get pulsarclusters 2>\"$HOME/err." + std::to_string(i) +
             "\" >/dev/null; echo \"status $?\" >>\"$HOME/err." + std::to_string(i) + "\") & ";
    }
    run += "wait";
    std::string script = wrap;
    script.replace(script.find("%s"), 2, run);
    ProcessOptions o;
    o.env = env_;
    o.timeout = std::chrono::seconds(120);
    auto r = RunProcess("/bin/sh", {"-c", script}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> errs;
    for (int i = 0; i < 8; ++i) {
      std::string err = Exists(home_.Path("err." + std::to_string(i))) ? ReadFile(home_.Path("err." + std::to_string(i)))
                                                                       : "not run";
      for (size_t at; (at = err.find(kWaiting)) != std::string::npos;) err.erase(at, kWaiting.size());
      errs.push_back(err);
    }
    return errs;
  }

  const std::string audience_ = "urn:cv:e2e-grant-lock-" + std::to_string(getpid());
  const std::string key_ = Sha1Hex(audience_);
  SandboxIssuer issuer_{{"--jwt-secret", "lock-jwt-secret", "--rotate-refresh-tokens", "--token-lifetime", "30",
                         "--auto-approve", "0", "--interval", "1"}};
  SandboxAPIServer api_{{"--tls", "--jwt-secret", "lock-jwt-secret"}};
  TempDir home_;
  std::map<std::string, std::string> env_;

 private:
  static std::string Sha1Hex(const std::string& s) {
    ProcessOptions o;
    o.in = s;
    auto r = RunProcess("sha1sum", {}, o);
    return r.out.substr(0, 40);
  }
};

// Whatever stands at the grant lock's place, or whatever the configuration
// folder is, 8 commands side by side that each refresh the login all
// succeed, and leave a login that the next command refreshes: where the
// lock file cannot serve, every one of them takes the one of the same name
// in the user's own folder. A link's target is never touched.
TEST_F(GrantLockTest, EightRefreshingCommandsSideBySideAllSucceed) {
  const bool root = geteuid() == 0;
  const std::string ro_mount = "mount --bind \"$HOME/.cvctl\" \"$HOME/.cvctl\" && "
                               "mount -o remount,bind,ro \"$HOME/.cvctl\" && %s";
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string wrap = "%s";  // the shell the commands run in
  };
  const std::string target = home_.Path("target");
  const Case cases[] = {
      {"nothing", [] {}},
      {"a read-only configuration folder",
       [&] {
         if (!root) chmod(home_.Path(".cvctl").c_str(), 0555);
       },
       root ? "unshare -m sh -c '" + ro_mount + "'" : "%s"},
      {"a lock file the user may not open",
       [&] {
         // root's, 0600, as a `sudo cvctl` leaves it; the user one who is not root
         WriteFile(LockPath(), "", 0);
         if (root) RunProcess("chown", {"-R", "65534:65534", home_.path()});
         if (root) RunProcess("chown", {"0:0", LockPath()});
       },
       root ? "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '%s'" : "%s"},
      {"a dangling link", [&] { fs::create_symlink(target, LockPath()); }},
      {"a link to a file",
       [&] {
         WriteFile(target, "kept", 0600);
         fs::create_symlink(target, LockPath());
       }},
      {"a folder", [&] { fs::create_directory(LockPath()); }},
      {"a FIFO", [&] { mkfifo(LockPath().c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.wrap.starts_with("unshare") &&
        RunProcess("unshare", {"-m", "sh", "-c", "mount --bind /tmp /tmp"}).status != 0) {
      continue;  // no mount namespace of its own here
    }
    if (c.wrap.starts_with("setpriv") && !MissingProgram({"setpriv"}).empty()) continue;
    auto r = Cvctl({"auth", "login", "--skip-open"});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::remove(LockPath());  // the login's
    c.make();
    const std::string target_before = Exists(target) ? ReadFile(target) : "missing";
    for (const std::string& err : EightGets(c.wrap)) EXPECT_EQ(err, kNone + "status 0\n");
    chmod(home_.Path(".cvctl").c_str(), 0700);
    if (root) RunProcess("chown", {"-R", "0:0", home_.path()});
    r = Cvctl({"get", "pulsarclusters"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kNone);
    EXPECT_EQ(Exists(target) ? ReadFile(target) : "missing", target_before);
    fs::remove_all(LockPath());
    fs::remove(target);
  }
}

// A command behind a held grant lock tries without waiting first; after a
// second it says what it waits for, once, and Ctrl-C ends it at once, the
// lock still held.
TEST_F(GrantLockTest, AWaitIsToldAndCtrlCEndsIt) {
  ASSERT_EQ(Cvctl({"auth", "login", "--skip-open"}).status, 0);
  int held = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::string err = home_.Path("waiting.err");
  std::atomic<int> pid{0};
  ProcessResult r;
  std::thread command([&] {
    ProcessOptions o;
    o.env = env_;
    o.started = [&](int p) { pid = p; };
    r = RunProcess("/bin/sh", {"-c", "exec " + CvctlPath() + " --keyring-backend pass get pulsarclusters 2>" + err}, o);
  });
  bool told = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !told && std::chrono::steady_clock::now() < deadline;) {
    told = Exists(err) && ReadFile(err) == kWaiting;
    if (!told) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  while (pid == 0) std::this_thread::yield();
  kill(pid, SIGINT);
  command.join();
  close(held);
  EXPECT_TRUE(told) << ReadFile(err);
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_EQ(ReadFile(err), kWaiting);
}

}  // namespace
}  // namespace cv::e2e
