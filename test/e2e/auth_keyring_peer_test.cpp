// auth login / whoami / activate-service-account / logout of the built cvctl
// over each real credential store: encrypted files (passphrase typed on the
// terminal), pass with gpg, gnome-keyring's Secret Service on a private bus.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "test/e2e/auth_sandbox.h"
#include "test/e2e/support/peers.h"
#include "test/e2e/support/terminal.h"

namespace cv::e2e {
namespace {

using ::testing::ElementsAre;

const std::string kAudience = "urn:cv:e2e-api";
const std::string kItemKey = "3abcdf5959aef8e03b4533d5d5744435b6300829";  // SHA-1 of kAudience
const std::string kPassphrase = "typed pass phrase";

bool HaveJose() { return MissingProgram({"node"}).empty() && Exists(SourcePath("test/peers/node_modules/jose")); }

// The labels of the items stored under `key`, as each store's own tools show them.
std::vector<std::string> PassLabels(const PassStore& pass, const std::string& key) {
  auto r = pass.Pass({"show", key});
  if (r.status != 0) return {};
  return {nlohmann::json::parse(r.out).at("Label").get<std::string>()};
}

std::vector<std::string> SecretServiceLabels(const SecretService& secrets, const std::string& key) {
  // One block per item: "[/path]", then "label = ..." and "attribute.NAME = ..." lines.
  auto r = secrets.SecretTool({"search", "--all", "service", "Corvane"});
  std::vector<std::string> labels;
  std::istringstream blocks(r.out + r.err);
  std::string line, label;
  while (std::getline(blocks, line)) {
    if (line.starts_with("[/")) label.clear();
    if (line.starts_with("label = ")) label = line.substr(8);
    if (line == "attribute.key = " + key) labels.push_back(label);
  }
  return labels;
}

// Decrypted with jose.
std::vector<std::string> FileLabels(const std::string& home, const std::string& key) {
  std::string file = home + "/.cvctl/credentials/" + key;
  if (!Exists(file)) return {};
  ProcessOptions o;
  o.in = kPassphrase;
  auto r = RunProcess("node", {SourcePath("test/peers/jose_decrypt.mjs"), file}, o);
  auto item = nlohmann::json::parse(nlohmann::json::parse(r.out).at("payload").get<std::string>());
  return {item.at("Label").get<std::string>()};
}

std::string Prompt(const std::string& home) { return "Enter passphrase to unlock " + home + "/.cvctl/credentials"; }

// cvctl with its standard input on a terminal that answers the file store's prompt.
TerminalResult Cvctl(const std::string& home, std::map<std::string, std::string> env,
                     const std::vector<std::string>& args) {
  ProcessOptions o;
  o.env = std::move(env);
  o.env["HOME"] = home;
  return RunOnTerminal(CvctlPath(), args, {Prompt(home), kPassphrase}, o);
}

// ~/.cvctl/config for the issuer at `url`, and a key file of its client "sa".
void Configure(const TempDir& home, const std::string& url) {
  std::filesystem::create_directories(home.Path(".cvctl"));
  WriteFile(home.Path(".cvctl/config"), "server: https://127.0.0.1:1\nauth:\n  issuer: " + url +
                                            "/\n  audience: " + kAudience + "\n  client-id: cid\n");
  WriteFile(home.Path("key.json"),
            R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
}

// An issuer that spends each refresh token once and issues only stale
// tokens (less than the minute of margin), so that every command refreshes,
// and an API server that takes its tokens.
struct RotatingSandbox {
  // `clients`: the issuer's --client arguments.
  explicit RotatingSandbox(const std::string& secret, const std::vector<std::string>& clients = {})
      : issuer(IssuerArgs(secret, clients)),
        api({"--tls", "--jwt-secret", secret}) {}
  // ~/.cvctl/config of `home` for the two.
  void Configure(const TempDir& home) const {
    std::filesystem::create_directories(home.Path(".cvctl"));
    WriteFile(home.Path(".cvctl/config"), "server: " + api.url() + "\ncertificate-authority-data: " +
                                              Base64(api.ca_pem()) + "\nauth:\n  issuer: " + issuer.url() +
                                              "/\n  audience: " + kAudience + "\n  client-id: cid\n");
  }
  SandboxIssuer issuer;
  SandboxAPIServer api;

 private:
  static std::vector<std::string> IssuerArgs(const std::string& secret, const std::vector<std::string>& clients) {
    std::vector<std::string> args{"--jwt-secret", secret, "--rotate-refresh-tokens", "--token-lifetime", "30",
                                  "--auto-approve", "0", "--interval", "1"};
    for (const auto& c : clients) args.insert(args.end(), {"--client", c});
    return args;
  }
};

struct BackendCase {
  std::string name;                   // --keyring-backend
  std::vector<std::string> programs;  // the peers it needs on PATH
};
void PrintTo(const BackendCase& b, std::ostream* os) { *os << b.name; }

class KeyringTour : public ::testing::TestWithParam<BackendCase> {
 protected:
  void SetUp() override {
    const BackendCase& b = GetParam();
    if (auto missing = MissingProgram(b.programs); !missing.empty()) {
      GTEST_SKIP() << missing << " is not installed";
    }
    if (b.name == "pass") {
      pass_.emplace(home_.path());
      env_ = pass_->env();
      labels_ = [this](const std::string& key) { return PassLabels(*pass_, key); };
    } else if (b.name == "secret-service") {
      secrets_.emplace(home_.Path("secrets"));
      env_ = secrets_->env();
      labels_ = [this](const std::string& key) { return SecretServiceLabels(*secrets_, key); };
    } else if (HaveJose()) {
      labels_ = [this](const std::string& key) { return FileLabels(home_.path(), key); };
    }
  }

  TerminalResult Cvctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"--keyring-backend", GetParam().name});
    return e2e::Cvctl(home_.path(), env_, args);
  }
  TempDir home_;
  std::map<std::string, std::string> env_;
  std::optional<PassStore> pass_;
  std::optional<SecretService> secrets_;
  std::function<std::vector<std::string>(const std::string&)> labels_;  // labels of the items stored under a key
};

TEST_P(KeyringTour, LoginWhoamiActivateLogout) {
  const bool file = GetParam().name == "file";
  SandboxIssuer issuer({"--auto-approve", "0", "--interval", "1", "--client", "sa:sec:sa@example.com"});
  const std::string url = issuer.url();
  auto r = Cvctl({"auth"});  // the pre-run opens the store
  ASSERT_EQ(r.status, 0) << r.err;
  Configure(home_, url);

  r = Cvctl({"auth", "whoami"});  // nothing stored: not even the passphrase is asked for
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Not logged in.\n");

  r = Cvctl({"auth", "login", "--skip-open"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Please follow these steps to complete the login procedure:\n"
                                "1. Using your web browser, go to: " + url + "/activate\n"
                                "2. Enter the following code: "))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("\n\nWaiting for login to complete...\nLogged in as sandbox-user@example.com.\n"
                              "Welcome to Corvane Cloud!\n"))
      << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.prompts, file ? 1 : 0);  // on the terminal, once for the save and the read-back
  EXPECT_EQ(r.echoed.find(kPassphrase), std::string::npos) << "the passphrase was echoed";
  if (labels_) {
    EXPECT_THAT(labels_(kItemKey), ElementsAre("sandbox-user@example.com"));
  }

  struct Step {
    std::vector<std::string> args;
    std::string out, err;
    int file_prompts;
    std::vector<std::string> labels;  // of the item afterwards
  };
  const Step steps[] = {
      {{"auth", "whoami"}, "sandbox-user@example.com\n", "", 1, {"sandbox-user@example.com"}},
      {{"auth", "activate-service-account", "-f", home_.Path("key.json")},
       "Logged in as sa@example.com.\nWelcome to Corvane Cloud!\n", "", 1, {"sa@example.com"}},
      {{"auth", "whoami", "extra", "args"}, "sa@example.com\n", "", 1, {"sa@example.com"}},
      {{"auth", "logout"}, "Goodbye!\n", "", 0, {}},
      {{"auth", "logout"}, "Goodbye!\n", "", 0, {}},
      {{"auth", "whoami"}, "", "Not logged in.\n", 0, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::PrintToString(s.args));
    r = Cvctl(s.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, s.out);
    EXPECT_EQ(r.err, s.err);
    EXPECT_EQ(r.prompts, file ? s.file_prompts : 0);
    if (labels_) {
      EXPECT_EQ(labels_(kItemKey), s.labels);
    }
  }
  if (file) {
    EXPECT_FALSE(Exists(home_.Path(".cvctl/credentials/" + kItemKey)));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, KeyringTour,
                         ::testing::Values(BackendCase{"file", {}}, BackendCase{"pass", {"pass", "gpg", "gpgconf"}},
                                           BackendCase{"secret-service",
                                                       {"dbus-daemon", "dbus-send", "gnome-keyring-daemon",
                                                        "secret-tool"}}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           std::erase(n, '-');
                           return n;
                         });

// A locked login collection whose unlock prompt the service cannot show (no
// display): `auth login` and `auth activate-service-account` fail before
// they ask the issuer anything (no code is shown), and `get` fails reading
// the grant, as `auth logout` does removing it, each in one line that says
// the keyring is locked and how to unlock it. Unlocked from a shell, all work.
TEST(SecretServiceLocked, CommandsSayHowToUnlockAndAskTheIssuerNothing) {
  if (auto missing = MissingProgram({"dbus-daemon", "dbus-send", "gnome-keyring-daemon"}); !missing.empty()) {
    GTEST_SKIP() << missing << " is not installed";
  }
  TempDir home;
  SecretService secrets(home.Path("secrets"));
  RotatingSandbox sandbox("locked-jwt-secret", {"sa:sec:sa@example.com"});
  Configure(home, sandbox.issuer.url());  // the key file
  sandbox.Configure(home);
  auto cvctl = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--keyring-backend", "secret-service"});
    return Cvctl(home.path(), secrets.env(), args);
  };
  const std::vector<std::string> login{"auth", "login", "--skip-open"},
      activate{"auth", "activate-service-account", "-f", home.Path("key.json")}, get{"get", "pulsarclusters"},
      logout{"auth", "logout"};
  ASSERT_EQ(cvctl(activate).status, 0);
  secrets.Lock();

  const std::string locked =
      "secret service: {}: the keyring is locked: unlock it by logging in to the desktop session or with "
      "\"gnome-keyring-daemon --replace --unlock\" (its password on standard input), or choose another store with "
      "--keyring-backend";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;  // err: its first line
  } cases[] = {
      {login, "unable to store the authorization data: " + fmt::format(fmt::runtime(locked), "store") + "\n",
       "Error: unable to store the authorization data: " + fmt::format(fmt::runtime(locked), "store")},
      {activate, "Unable to store the authorization data: " + fmt::format(fmt::runtime(locked), "store") + "\n",
       "Error: Unable to store the authorization data: " + fmt::format(fmt::runtime(locked), "store")},
      {get, "", "error: " + fmt::format(fmt::runtime(locked), "read secret")},
      {logout, "unable to logout: unable to update the keyring: " + fmt::format(fmt::runtime(locked), "remove") + "\n",
       "Error: unable to logout: unable to update the keyring: " + fmt::format(fmt::runtime(locked), "remove")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(JoinArgs(c.args));
    sandbox.issuer.ClearRequests();
    auto r = cvctl(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << r.err;
    EXPECT_EQ(nlohmann::json::parse(sandbox.issuer.Requests()).at("items"), nlohmann::json::array());
  }

  secrets.Unlock();
  for (const auto& args : {login, activate, get, logout}) {
    SCOPED_TRACE(JoinArgs(args));
    auto r = cvctl(args);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// Holds a write lease on the file in argv[1] until its standard input
// closes; says "leased", then "breaking" once another process opens the file
// (the kernel holds that open until the lease ends).
constexpr const char* kLeaseHolder = R"(
import fcntl, os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGIO])
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)
print("leased", flush=True)
signal.sigwait([signal.SIGIO])
print("breaking", flush=True)
sys.stdin.read()
)";

// The next line of `peer` that holds `text`; throws after `timeout`.
std::string LineWith(PeerProcess& peer, const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  for (;;) {
    std::string line = peer.ReadLine("", timeout);
    if (line.find(text) != std::string::npos) return line;
  }
}

// Waits in the open of a FIFO until the other end is opened (by the peer
// that waits on it, or by Unblock); closed at the end, which lets the peer go on.
class FifoEnd {
 public:
  explicit FifoEnd(std::string path) : path_(std::move(path)) {
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_);
  }
  ~FifoEnd() {
    Close();
    unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void Open() { fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Ends a wait in Open that nothing else will end.
  void Unblock() const {
    if (int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) close(fd);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// What keeps a store's save waiting until the test lets it go.
struct HeldSave {
  std::optional<FifoEnd> fifo;
  std::optional<PeerProcess> watcher;
  std::function<void()> held;     // returns once the save is held
  std::function<void()> release;  // lets it go on
  std::function<void()> unblock;  // ends `held` when no save comes
};

// Ctrl-C or Ctrl-\ (SIGINT or SIGQUIT to the terminal's process group)
// while a grant that the issuer has just given is being saved, by a login or
// by a refresh: the save goes on, then the command ends by the signal. The issuer spends each
// refresh token once and issues only stale tokens (less than the minute of
// margin), so that every command refreshes, and each can only with the grant
// that the one before saved. Each store's save waits until the test lets it
// go: a `pass` whose insert waits on a FIFO; for the encrypted files, a write
// lease on another item's file, which the save opens to check the passphrase;
// the Secret Service stopped while the issuer holds its answer, until the bus
// shows the save's first call to it.
class ASignalWhileTheGrantIsSaved : public KeyringTour {
 protected:
  void Hold(HeldSave& h, const SandboxIssuer& issuer) {
    const std::string store = GetParam().name;
    if (store == "pass") {
      FifoEnd& fifo = h.fifo.emplace(home_.Path("saving"));
      h.held = [&fifo] { fifo.Open(); };
      h.release = [&fifo] { fifo.Close(); };
      h.unblock = [&fifo] { fifo.Unblock(); };
    } else if (store == "file") {
      const std::string other = home_.Path(".cvctl/credentials/other");
      std::filesystem::create_directories(home_.Path(".cvctl/credentials"));
      WriteFile(other, "x", 0600);
      PeerProcess& holder = h.watcher.emplace(std::vector<std::string>{PythonPath(), "-c", kLeaseHolder, other});
      holder.ReadLine("leased");
      h.held = [&holder] { LineWith(holder, "breaking"); };
      h.release = [&h] { h.watcher.reset(); };
      h.unblock = [other] {
        if (int fd = open(other.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) close(fd);
      };
    } else {
      FifoEnd& fifo = h.fifo.emplace(home_.Path("hold"));
      issuer.Control("POST", "/_sandbox/faults",
                     R"({"method": "POST", "path": "/oauth/token", "hold": ")" + fifo.path() + R"(", "times": 1})");
      PeerProcess& monitor = h.watcher.emplace(std::vector<std::string>{"dbus-monitor"}, env_);
      LineWith(monitor, "member=NameLost");  // watching
      const int keyring = secrets_->keyring_pid();
      ProcessOptions marker;
      marker.env = env_;
      h.held = [&fifo, &monitor, keyring, marker] {
        fifo.Open();  // the request is at the issuer, the store's calls before it answered
        kill(keyring, SIGSTOP);
        RunProcess("dbus-send", {"--session", "--type=signal", "/cv/e2e", "cv.e2e.Marker"}, marker);
        LineWith(monitor, "member=Marker");
        fifo.Close();
        // The save's first call to the service: it waits for the answer.
        while (LineWith(monitor, "method call").find("destination=org.freedesktop.DBus ") != std::string::npos) {
        }
      };
      h.release = [keyring] { kill(keyring, SIGCONT); };
      h.unblock = [&fifo] { fifo.Unblock(); };
    }
  }
};

TEST_P(ASignalWhileTheGrantIsSaved, EndsTheCommandOnceTheGrantIsSaved) {
  RotatingSandbox sandbox("save-jwt-secret");
  SandboxIssuer& issuer = sandbox.issuer;
  sandbox.Configure(home_);
  if (GetParam().name == "pass") {
    std::filesystem::create_directories(home_.Path("bin"));
    WriteFile(home_.Path("bin/pass"),
              "#!/bin/sh\nif [ \"$1\" = insert ] && [ -p \"$HOME/saving\" ]; then read _ < \"$HOME/saving\"; fi\n"
              "exec " + cv::testing::Which("pass") + " \"$@\"\n",
              0755);
    env_["PATH"] = home_.Path("bin") + ":" + std::getenv("PATH");
  }

  struct Case {
    std::vector<std::string> args;
    int sig;
  };
  const std::vector<std::string> login{"auth", "login", "--skip-open"}, get{"get", "pulsarclusters"};
  for (const Case& c : {Case{login, SIGINT}, Case{get, SIGINT}, Case{login, SIGQUIT}, Case{get, SIGQUIT}}) {
    const std::vector<std::string>& args = c.args;
    SCOPED_TRACE(args[1] + " " + strsignal(c.sig));
    std::optional<HeldSave> hold;
    ASSERT_NO_THROW(Hold(hold.emplace(), issuer));
    std::atomic<int> pid{0};
    std::atomic<bool> ended{false};
    TerminalResult r;
    std::thread command([&] {
      ProcessOptions o;
      o.env = env_;
      o.env["HOME"] = home_.path();
      o.started = [&](int p) { pid = p; };
      std::vector<std::string> a{"--keyring-backend", GetParam().name};
      a.insert(a.end(), args.begin(), args.end());
      r = RunOnTerminal(CvctlPath(), a, {Prompt(home_.path()), kPassphrase}, o);
      ended = true;
      hold->unblock();
    });
    bool saving = false;
    try {
      hold->held();
      saving = !ended;
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    if (saving) kill(-pid, c.sig);
    hold->release();
    command.join();
    hold.reset();
    ASSERT_TRUE(saving) << "the save was not held: " << r.err;
    EXPECT_EQ(r.status, 128 + c.sig) << r.err;
    EXPECT_FALSE(r.core_dumped);
  }

  auto r = Cvctl({"get", "pulsarclusters"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "No resources found in default namespace.\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, ASignalWhileTheGrantIsSaved,
                         ::testing::Values(BackendCase{"file", {}}, BackendCase{"pass", {"pass", "gpg", "gpgconf"}},
                                           BackendCase{"secret-service",
                                                       {"dbus-daemon", "dbus-monitor", "gnome-keyring-daemon"}}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           std::erase(n, '-');
                           return n;
                         });

// Where and how the issuer holds a request (GetWhileHeld).
struct Held {
  std::string fault;  // "hold": before it acts on the request; "holdAnswer": once it has
  std::string method, path;
  bool release_at_once;  // else once the command has ended
};

// `cvctl --keyring-backend file get pulsarclusters` at a terminal of its own
// while the issuer holds a request as `h` says: `held` runs with the
// command's process id once the request is held.
TerminalResult GetWhileHeld(const SandboxIssuer& issuer, const TempDir& home, const Held& h,
                            const std::function<void(int pid)>& held) {
  FifoEnd fifo(home.Path("hold"));
  issuer.Control("POST", "/_sandbox/faults",
                 R"({"method": ")" + h.method + R"(", "path": ")" + h.path + R"(", ")" + h.fault + R"(": ")" +
                     fifo.path() + R"(", "times": 1})");
  std::atomic<int> pid{0};
  TerminalResult r;
  std::thread command([&] {
    ProcessOptions o;
    o.env["HOME"] = home.path();
    o.started = [&](int p) { pid = p; };
    r = RunOnTerminal(CvctlPath(), {"--keyring-backend", "file", "get", "pulsarclusters"},
                      {Prompt(home.path()), kPassphrase}, o);
    fifo.Unblock();
  });
  fifo.Open();
  held(pid);
  if (h.release_at_once) fifo.Close();
  command.join();
  return r;
}

// A refresh's Ctrl-C while the issuer holds its answer: once the request is
// out (the issuer may have spent the refresh token) the command waits for
// the answer, says so after a second, and ends after kAnswerBound (5 s),
// saying that nothing was saved, not after the 20 s the transport waits for
// a silent issuer. While the
// issuer's discovery document is read, before any request of the refresh,
// Ctrl-C ends the command at once.
TEST(ASignalBeforeTheAnswer, EndsTheCommandWithinTheBound) {
  TempDir home;
  SandboxIssuer issuer({"--rotate-refresh-tokens", "--token-lifetime", "30", "--auto-approve", "0", "--interval", "1"});
  Configure(home, issuer.url());
  ASSERT_EQ(Cvctl(home.path(), {}, {"--keyring-backend", "file", "auth", "login", "--skip-open"}).status, 0);
  const std::string told = "\nEnding once the login is saved...\n",
                    lapsed = "The issuer did not answer in time: ending without saving the login.\n";
  struct Case {
    std::string name, method, path;
    bool held;
  } cases[] = {
      {"discovery", "GET", "/.well-known/openid-configuration", false},
      {"refresh", "POST", "/oauth/token", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::chrono::steady_clock::time_point signalled;
    TerminalResult r = GetWhileHeld(issuer, home, {"hold", c.method, c.path, false}, [&](int pid) {
      signalled = std::chrono::steady_clock::now();
      kill(-pid, SIGINT);
    });
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    // A signal that waits is told after a second, always before the bound.
    EXPECT_EQ(r.err.find(told) != std::string::npos, c.held) << r.err;
    EXPECT_EQ(r.err.ends_with(told + lapsed), c.held) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(15));
  }
}

// Each ending signal that comes once the issuer has made its answer to a
// refresh (it has spent the refresh token) and before the answer is read:
// the command reads and saves the new grant, then ends by the signal; the
// next command refreshes with what it saved.
TEST(ASignalBeforeTheAnswer, WaitsForTheAnswerAndItsSave) {
  RotatingSandbox sandbox("answer-jwt-secret");
  SandboxIssuer& issuer = sandbox.issuer;
  TempDir home;
  sandbox.Configure(home);
  ASSERT_EQ(Cvctl(home.path(), {}, {"--keyring-backend", "file", "auth", "login", "--skip-open"}).status, 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    // Held once the answer is made: the refresh token is spent.
    TerminalResult r = GetWhileHeld(issuer, home, {"holdAnswer", "POST", "/oauth/token", true},
                                    [sig](int pid) { kill(-pid, sig); });
    EXPECT_EQ(r.status, 128 + sig) << r.err;
  }
  auto r = Cvctl(home.path(), {}, {"--keyring-backend", "file", "get", "pulsarclusters"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "No resources found in default namespace.\n");
}

// A stored item cut short or damaged, in each store that can hold one, is
// told as an unreadable login with its cause, by the commands that read it;
// a new login replaces it. A wrong passphrase of the files is told as it is.
TEST(KeyringReads, AnUnreadableItemIsToldAsSuch) {
  SandboxIssuer issuer({"--auto-approve", "0", "--interval", "1"});
  const std::string unreadable = "the stored login is unreadable (\"cvctl auth login\" makes a new one): ";
  struct Case {
    std::string name, backend;
    std::function<void(const std::string& item)> damage;
    std::string cause;  // what the store says, after the text above
  } cases[] = {
      {"pass, emptied", "pass", [](const std::string& item) { std::filesystem::resize_file(item, 0); },
       "pass show: gpg: "},
      {"pass, cut", "pass",
       [](const std::string& item) { std::filesystem::resize_file(item, std::filesystem::file_size(item) / 2); },
       "pass show: gpg: "},
      // Shown as nothing, or failed, as gpg's version has it.
      {"pass, cut in its session key", "pass", [](const std::string& item) { std::filesystem::resize_file(item, 20); },
       ""},
      {"file, cut", "file",
       [](const std::string& item) { std::filesystem::resize_file(item, std::filesystem::file_size(item) / 2); },
       "unable to decrypt "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.backend == "pass" && !MissingProgram({"pass", "gpg", "gpgconf"}).empty()) continue;
    TempDir home;
    std::optional<PassStore> pass;
    std::map<std::string, std::string> env;
    if (c.backend == "pass") env = pass.emplace(home.path()).env();
    Configure(home, issuer.url());
    auto cvctl = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"--keyring-backend", c.backend});
      return Cvctl(home.path(), env, args);
    };
    ASSERT_EQ(cvctl({"auth", "login", "--skip-open"}).status, 0);
    c.damage(c.backend == "pass" ? home.Path(".password-store/" + kItemKey + ".gpg")
                                 : home.Path(".cvctl/credentials/" + kItemKey));
    auto r = cvctl({"get", "pulsarclusters"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("error: " + unreadable + c.cause)) << r.err;
    r = cvctl({"auth", "whoami"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Error: unable to get information from the keyring: " + unreadable + c.cause))
        << r.err;
    ASSERT_EQ(cvctl({"auth", "login", "--skip-open"}).status, 0);
    r = cvctl({"auth", "whoami"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sandbox-user@example.com\n");
  }

  TempDir home;
  Configure(home, issuer.url());
  ASSERT_EQ(Cvctl(home.path(), {}, {"--keyring-backend", "file", "auth", "login", "--skip-open"}).status, 0);
  ProcessOptions o;
  o.env["HOME"] = home.path();
  auto r = RunOnTerminal(CvctlPath(), {"--keyring-backend", "file", "auth", "whoami"}, {Prompt(home.path()), "wrong"},
                         o);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: unable to get information from the keyring: incorrect passphrase for " +
                                home.Path(".cvctl/credentials") + "\n"))
      << r.err;
}

// Whether process `pid` waits for a lock (a line "N: -> FLOCK ... pid ..." of /proc/locks).
bool WaitsForALock(int pid) {
  std::istringstream locks(ReadFile("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string n, arrow, kind, advisory, mode;
    int holder = 0;
    if (fields >> n >> arrow >> kind >> advisory >> mode >> holder && arrow == "->" && holder == pid) return true;
  }
  return false;
}

// An initialised password store in `home`, run by a stand-in `pass` whose
// `case "$1"` (the operation) has the branches `ops`, the item's file in $f;
// the options of programs that use it.
ProcessOptions StandInPass(const TempDir& home, const std::string& ops) {
  std::filesystem::create_directories(home.Path(".password-store"));
  WriteFile(home.Path(".password-store/.gpg-id"), "cv-e2e@example.invalid\n");
  std::filesystem::create_directories(home.Path("bin"));
  WriteFile(home.Path("bin/pass"),
            "#!/bin/sh\nfor name; do :; done\nf=\"$PASSWORD_STORE_DIR/$name.gpg\"\ncase \"$1\" in\n" + ops + "esac\n",
            0755);
  ProcessOptions o;
  o.env = {{"HOME", home.path()}, {"PATH", home.Path("bin") + ":" + std::getenv("PATH")}};
  return o;
}

// `pass insert` has gpg write the item in place. A command that reads the
// grant while another writes it waits for the write to end, whatever it
// reads the grant for: its first load, or whoami. The stand-in `pass` keeps
// items in the clear, writes them in place in two steps, the second once a
// FIFO lets it, and fails a show of an item it has not finished as gpg does.
TEST(KeyringReads, AReadWaitsForAWriteInPlace) {
  RotatingSandbox sandbox("in-place-jwt-secret");
  TempDir home;
  sandbox.Configure(home);
  const ProcessOptions o = StandInPass(
      home,
      "show) [ \"$(tail -n 1 \"$f\")\" = '#end' ] || "
      "{ echo 'gpg: WARNING: encrypted message has been manipulated!' >&2; exit 2; }; exec sed '$d' \"$f\" ;;\n"
      "insert) cat > \"$f.in\"; exec 3> \"$f\"; head -c 10 \"$f.in\" >&3\n"
      "  [ -p \"$HOME/half\" ] && read _ < \"$HOME/half\"\n"
      "  tail -c +11 \"$f.in\" >&3; printf '\\n#end\\n' >&3; rm -f \"$f.in\" ;;\n"
      "rm) rm -f \"$f\" ;;\n");
  auto run = [&](const std::vector<std::string>& args, std::atomic<int>* pid = nullptr) {
    ProcessOptions p = o;
    if (pid != nullptr) p.started = [pid](int started) { *pid = started; };
    std::vector<std::string> a{"--keyring-backend", "pass"};
    a.insert(a.end(), args.begin(), args.end());
    return RunOnTerminal(CvctlPath(), a, {}, p);
  };
  ASSERT_EQ(run({"auth", "login", "--skip-open"}).status, 0);
  for (const std::vector<std::string>& reader : {std::vector<std::string>{"get", "pulsarclusters"},
                                                 std::vector<std::string>{"auth", "whoami"}}) {
    SCOPED_TRACE(reader[0]);
    FifoEnd half(home.Path("half"));
    TerminalResult writing, reading;
    std::thread writer([&] {
      writing = run({"get", "pulsarclusters"});  // refreshes and saves
      half.Unblock();
    });
    half.Open();  // the item is half written
    unlink(half.path().c_str());  // the writes after this one go straight on
    std::atomic<int> pid{0};
    std::atomic<bool> ended{false};
    std::thread reads([&] {
      reading = run(reader, &pid);
      ended = true;
    });
    while (!ended && !(pid != 0 && WaitsForALock(pid))) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    half.Close();  // the write ends
    writer.join();
    reads.join();
    EXPECT_EQ(writing.status, 0) << writing.err;
    EXPECT_EQ(reading.status, 0) << reading.err;
    // Told of its wait, which shows in /proc/locks once it has lasted a second.
    EXPECT_EQ(reading.err, "\nWaiting for another cvctl command that is using this login...\n" +
                               std::string(reader[0] == "get" ? "No resources found in default namespace.\n" : ""))
        << reading.err;
  }
}

// With pass, a command in the background that must wait for the foreground
// to have gpg ask for the key's passphrase waits holding no lock of the
// grant, whether it reads the grant for a refresh (the token cache) or for
// itself: a command in the foreground meanwhile refreshes and saves the
// grant at once, and the first, brought to the foreground, reads what that
// one saved. The stand-in `pass` keeps items in the clear. Where gpg cannot
// ask it fails as gpg does with a cold agent, but after a `pass show` where
// gpg may ask (the dialog answered) it shows the item once, after which
// the agent forgets the passphrase and the item changes, as when another
// command saves a refreshed grant: the next read must ask again. gpg runs
// once for each read, and once more for one that waits for the foreground.
TEST(KeyringReads, ABackgroundReadWaitsForTheForegroundHoldingNoLock) {
  RotatingSandbox sandbox("background-jwt-secret");
  TempDir home;
  sandbox.Configure(home);
  const ProcessOptions o = StandInPass(
      home,
      "show) case \"$PASSWORD_STORE_GPG_OPTS\" in\n"
      "  *--pinentry-mode*) echo silent >> \"$HOME/shows\"\n"
      "    [ -e \"$HOME/warm\" ] || { echo '[GNUPG:] KEY_CONSIDERED 0123 0' >&3; "
      "echo 'gpg: decryption failed: No secret key' >&2; exit 2; }\n"
      "    rm \"$HOME/warm\"; cat \"$f\"; exec touch \"$f\" ;;\n"
      "  *) echo asking >> \"$HOME/shows\"; touch \"$HOME/warm\"; exec cat \"$f\" ;;\n"
      "  esac ;;\n"
      "insert) exec cat > \"$f\" ;;\n"
      "rm) exec rm -f \"$f\" ;;\n");
  const std::string cvctl = CvctlPath() + " --keyring-backend pass ";
  ASSERT_EQ(RunOnTerminal(CvctlPath(), {"--keyring-backend", "pass", "auth", "login", "--skip-open"}, {}, o).status, 0);
  const std::string none = "No resources found in default namespace.\n";
  const struct {
    std::string args, out, err;  // of the command in the background
    std::vector<std::string> shows;  // the `pass show`s of both: where gpg cannot ask, or may
  } cases[] = {
      // Its first read, before the token cache's, is answered; the cache's
      // must ask, and is made after the foreground command's, which asks too.
      {"get pulsarclusters", "", none, {"silent", "silent", "asking", "asking"}},
      // Its one read is answered in the background, at once.
      {"auth whoami", "sandbox-user@example.com\n", "", {"silent", "asking"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    WriteFile(home.Path("warm"), "");
    std::filesystem::remove(home.Path("shows"));
    // Stopped in the background, it holds no flock (/proc/locks: "N: FLOCK ... <pid> ..."), and a command in
    // the foreground does not wait for it.
    TerminalResult r = RunOnTerminal(
        "/usr/bin/dash",
        {"-c", "set -m; " + cvctl + c.args + " & until ps -o stat=,args= | grep -q '^T.*" + c.args +
                   "' || ! kill -0 $! 2>/dev/null; do sleep 0.05; done; "
                   "if awk -v p=$! '$2 == \"FLOCK\" && $5 == p { held = 1 } END { exit !held }' /proc/locks; then "
                   "echo 'stopped holding a lock'; else " +
                   cvctl + "get pulsarclusters; echo \"status $?\"; fi; fg >/dev/null 2>&1 || wait $!; echo \"status $?\""},
        {}, o);
    EXPECT_EQ(r.out, c.out + "status 0\nstatus 0\n") << r.err;
    EXPECT_EQ(r.err, none + c.err);
    EXPECT_FALSE(r.timed_out);
    std::istringstream shows(ReadFile(home.Path("shows")));
    EXPECT_EQ(std::vector<std::string>(std::istream_iterator<std::string>(shows), {}), c.shows);
  }
}

// With pass, a command decrypts the grant once however often it reads it: a
// logged-in `get` and `auth whoami` each run `pass show` once.
TEST(KeyringReads, OneCommandRunsPassShowOnce) {
  if (auto missing = MissingProgram({"pass", "gpg", "gpgconf"}); !missing.empty()) {
    GTEST_SKIP() << missing << " is not installed";
  }
  const std::string secret = "pass-jwt-secret";
  SandboxIssuer issuer({"--jwt-secret", secret, "--client", "sa:sec:sa@example.com"});
  SandboxAPIServer api({"--tls", "--jwt-secret", secret});
  api.Control("POST", "/_sandbox/seed", R"([
    {"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarInstance","metadata":{"name":"inst","namespace":"default"}}
  ])");
  TempDir home;
  PassStore pass(home.path());
  Configure(home, issuer.url());  // the key file
  WriteFile(home.Path(".cvctl/config"), "server: " + api.url() + "\ncertificate-authority-data: " +
                                            Base64(api.ca_pem()) + "\nauth:\n  issuer: " + issuer.url() +
                                            "/\n  audience: " + kAudience + "\n  client-id: cid\n");
  // A `pass` on PATH that logs its first argument, then runs the real one.
  std::filesystem::create_directories(home.Path("bin"));
  WriteFile(home.Path("bin/pass"),
            "#!/bin/sh\necho \"$1\" >> \"" + home.Path("calls") + "\"\nexec " + cv::testing::Which("pass") + " \"$@\"\n",
            0755);
  ProcessOptions o;
  o.env = pass.env();
  o.env["PATH"] = home.Path("bin") + ":" + std::getenv("PATH");
  auto cvctl = [&](const std::vector<std::string>& args) {
    std::vector<std::string> a{"--keyring-backend", "pass"};
    a.insert(a.end(), args.begin(), args.end());
    std::filesystem::remove(home.Path("calls"));
    ProcessResult r = RunCvctl(a, home.path(), o);
    return std::make_pair(r, Exists(home.Path("calls")) ? ReadFile(home.Path("calls")) : "");
  };
  auto [r, calls] = cvctl({"auth", "activate-service-account", "-f", home.Path("key.json")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::tie(r, calls) = cvctl({"get", "pulsarinstances", "-o", "name"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "pulsarinstance.cloud.corvane.io/inst\n");
  EXPECT_EQ(calls, "show\n");
  std::tie(r, calls) = cvctl({"auth", "whoami"});
  EXPECT_EQ(r.out, "sa@example.com\n");
  EXPECT_EQ(calls, "show\n");
}

// gpg under `pass` asks for its key's passphrase on the terminal that GPG_TTY
// names: the command's controlling terminal when GPG_TTY is not set or empty
// (whatever its standard input), none without a terminal, an exported one as
// it is. Where gpg gets no passphrase, the failure says what fits.
TEST(KeyringReads, PassGetsTheTerminalInGPG_TTY) {
  TempDir home;
  Configure(home, "http://127.0.0.1:1");
  std::filesystem::create_directories(home.Path(".password-store"));
  WriteFile(home.Path(".password-store/.gpg-id"), "cv-e2e@example.invalid\n");
  WriteFile(home.Path(".password-store/" + kItemKey + ".gpg"),
            R"({"Key":")" + kItemKey + R"(","Data":"","Label":"sa@example.com","Description":"authorization grant"})");
  // A stand-in `pass` that logs GPG_TTY, its controlling terminal's device
  // number (/proc's seventh field) and the major and minor numbers (in hex)
  // of the device GPG_TTY names, then shows the item, or fails as gpg does
  // without a way to ask.
  std::filesystem::create_directories(home.Path("bin"));
  WriteFile(home.Path("bin/pass"),
            "#!/bin/sh\nop=\"$1\" name=\"$3\"\nstat=$(cat /proc/$$/stat)\nset -- ${stat##*\") \"}\n"
            "dev=$(stat -c '%t %T' \"${GPG_TTY:-/nonexistent}\" 2>/dev/null || echo - -)\n"
            "echo \"${GPG_TTY-unset} $5 $dev\" >> \"$HOME/calls\"\n"
            "[ -e \"$HOME/no-key\" ] && { echo 'gpg: decryption failed: No secret key' >&2; exit 2; }\n"
            "[ \"$op\" = show ] && exec cat \"$PASSWORD_STORE_DIR/$name.gpg\"\n",
            0755);
  const std::vector<std::string> whoami{"--keyring-backend", "pass", "auth", "whoami"};
  struct Case {
    std::string name;
    bool terminal, in_on_pipe;
    std::optional<std::string> exported;
    std::string gpg_tty;  // "tty": the command's terminal
  } cases[] = {
      {"standard input on the terminal", true, false, std::nullopt, "tty"},
      {"standard input a pipe", true, true, std::nullopt, "tty"},
      {"exported", true, false, "/dev/pts/999", "/dev/pts/999"},
      {"exported empty, which pass takes for unset", true, false, "", "tty"},
      {"no terminal", false, false, std::nullopt, "unset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(home.Path("calls"));
    ProcessOptions o;
    o.env = {{"HOME", home.path()}, {"PATH", home.Path("bin") + ":" + std::getenv("PATH")}};
    if (c.exported) o.env["GPG_TTY"] = *c.exported;
    ProcessResult r;
    if (c.terminal) {
      r = RunOnTerminal(CvctlPath(), whoami, {}, o, c.in_on_pipe);
    } else {
      r = RunCvctl(whoami, home.path(), o);
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sa@example.com\n");
    std::istringstream calls(Exists(home.Path("calls")) ? ReadFile(home.Path("calls")) : "");
    std::string gpg_tty, dev_major, dev_minor;
    unsigned long long tty = 0;
    ASSERT_TRUE(calls >> gpg_tty >> tty >> dev_major >> dev_minor);
    if (c.gpg_tty == "tty") {
      EXPECT_TRUE(gpg_tty.starts_with("/dev/pts/")) << gpg_tty;
      EXPECT_EQ(dev_major + ":" + dev_minor, fmt::format("{:x}:{:x}", major(tty), minor(tty)))
          << gpg_tty << " is not the terminal";
    } else {
      EXPECT_EQ(gpg_tty, c.gpg_tty);
      EXPECT_EQ(tty != 0, c.terminal);
    }
  }

  // gpg's one line for a passphrase it did not get, whether it had no
  // terminal to ask on, its dialog was cancelled, the passphrase was wrong
  // three times or there is no pinentry program. What the failure adds
  // depends on whether gpg was given a terminal in GPG_TTY.
  WriteFile(home.Path("no-key"), "");
  const std::string could_not_ask =
      "gpg could not ask for the key's passphrase: run the command at a terminal, with GPG_TTY unset or naming it, "
      "or unlock the key first with \"pass show\" of any entry";
  const std::string did_not_get =
      "gpg did not get the key's passphrase at the terminal GPG_TTY names: its dialog was cancelled, the passphrase "
      "was wrong, or gpg-agent has no pinentry program";
  struct Failure {
    std::string name;
    bool terminal;
    std::optional<std::string> exported;
    std::string hint;
  } failures[] = {
      {"no terminal", false, std::nullopt, could_not_ask},
      {"no terminal, GPG_TTY exported empty", false, "", could_not_ask},
      {"no terminal, GPG_TTY exported", false, "/dev/pts/999", did_not_get},
      {"at a terminal", true, std::nullopt, did_not_get},
      {"at a terminal, GPG_TTY exported", true, "/dev/pts/999", did_not_get},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    ProcessOptions o;
    o.env = {{"HOME", home.path()}, {"PATH", home.Path("bin") + ":" + std::getenv("PATH")}};
    if (f.exported) o.env["GPG_TTY"] = *f.exported;
    ProcessResult r = f.terminal ? RunOnTerminal(CvctlPath(), whoami, {}, o) : RunCvctl(whoami, home.path(), o);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Error: unable to get information from the keyring: pass show: gpg: decryption "
                                  "failed: No secret key (" + f.hint + ")\nUsage:\n"))
        << r.err;
  }
}

// A password store whose key has a passphrase, which gpg-agent asks for with
// pinentry-curses, holding a service account's grant; the agent has not
// been told the passphrase.
class PassPassphrase : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = MissingProgram({"pass", "gpg", "gpgconf", "gpg-connect-agent", "pinentry-curses"});
        !missing.empty()) {
      GTEST_SKIP() << missing << " is not installed";
    }
    pass_.emplace(home_.path(), kKeyPassphrase);
    Configure(home_, issuer_.url());
    opts_.env = pass_->env();
    opts_.env["TERM"] = "vt100";  // for the dialog's curses
    opts_.timeout = std::chrono::seconds(60);
    auto r = RunCvctl({"--keyring-backend", "pass", "auth", "activate-service-account", "-f", home_.Path("key.json")},
                      home_.path(), opts_);
    ASSERT_EQ(r.status, 0) << r.err;
    pass_->Forget();
  }

  // `script` at a job-control shell on a terminal where pinentry's dialog is
  // answered with the key's passphrase and Enter (a carriage return).
  TerminalResult AtShell(const std::string& script) {
    const std::string typed = std::string(kKeyPassphrase) + "\r";
    return RunOnTerminal("/usr/bin/dash", {"-c", "set -m; " + script}, {kDialog, "", {typed, typed, typed}}, opts_);
  }

  static constexpr const char* kKeyPassphrase = "pg-pass-10";
  static constexpr const char* kDialog = "Please enter the passphrase to unlock the OpenPGP secret key";
  SandboxIssuer issuer_{{"--client", "sa:sec:sa@example.com"}};
  TempDir home_;
  std::optional<PassStore> pass_;
  ProcessOptions opts_;
  const std::string whoami_ = CvctlPath() + " --keyring-backend pass auth whoami";
};

// A command in the background draws no dialog there and leaves the keys to
// the shell, whether gpg-agent was started elsewhere or at this very
// terminal, and whether GPG_TTY is exported naming this terminal: job
// control stops it, and `fg` brings the dialog.
TEST_F(PassPassphrase, ABackgroundCommandAsksOnlyInTheForeground) {
  const std::string stopped = "stopped in the background";
  const struct {
    const char* name;
    std::string before;
  } cases[] = {
      {"gpg-agent started elsewhere", ""},
      {"gpg-agent's own terminal this one", "GPG_TTY=$(tty) gpg-connect-agent updatestartuptty /bye >/dev/null; "},
      {"GPG_TTY exported naming this terminal", "export GPG_TTY=$(tty); "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pass_->Forget();
    TerminalResult r = AtShell(c.before + whoami_ + " & until ps -o stat=,args= | grep -q '^T.*whoami' || ! kill -0 $! " +
                               "2>/dev/null; do sleep 0.05; done; echo '" + stopped +
                               "' >/dev/tty; fg >/dev/null; echo \"status $?\"");
    EXPECT_EQ(r.out, "sa@example.com\nstatus 0\n") << r.err;
    EXPECT_EQ(r.prompts, 1);
    const size_t at = r.echoed.find(stopped), dialog = r.echoed.find(kDialog);
    ASSERT_NE(at, std::string::npos) << r.echoed;
    EXPECT_NE(dialog, std::string::npos);
    EXPECT_GT(dialog, at) << "the dialog was drawn in the background";
    EXPECT_TRUE(r.echo_at_exit);
  }
}

// A command that job control stops in the background until it can ask
// keeps no other waiting: it holds no lock of the grant while stopped, so
// one in the foreground reads the grant meanwhile (asking for the
// passphrase), and the first, brought to the foreground, needs no dialog.
TEST_F(PassPassphrase, AStoppedBackgroundCommandKeepsNoOtherWaiting) {
  TerminalResult r = AtShell(whoami_ + " & until ps -o stat=,args= | grep -q '^T.*whoami'; do sleep 0.05; done; " +
                             whoami_ + "; echo \"status $?\"; fg >/dev/null; echo \"status $?\"");
  EXPECT_EQ(r.out, "sa@example.com\nstatus 0\nsa@example.com\nstatus 0\n") << r.err;
  EXPECT_EQ(r.prompts, 1);
  EXPECT_FALSE(r.timed_out);
}

// With the passphrase in gpg-agent's memory, a command in the background
// neither stops nor asks, GPG_TTY exported naming this terminal or not.
TEST_F(PassPassphrase, ARememberedPassphraseServesInTheBackground) {
  for (const std::string before : {"", "export GPG_TTY=$(tty); "}) {
    SCOPED_TRACE(before);
    pass_->Unlock();
    TerminalResult r = AtShell(before + whoami_ + " & wait $!; echo \"status $?\"");
    EXPECT_EQ(r.out, "sa@example.com\nstatus 0\n") << r.err;
    EXPECT_EQ(r.prompts, 0);
    EXPECT_EQ(r.echoed.find(kDialog), std::string::npos) << r.echoed;
  }
}

// Ctrl-C or Ctrl-\ at gpg's dialog (gpg-agent's, which outlives the
// command) ends the command only once the dialog is closed, and Ctrl-Z stops
// it only then, each told how after a second: the shell never gets the
// terminal back while the dialog reads keys. Stopped, the command goes on
// with `fg` as it would have; an ending key after Ctrl-Z wins. Cancel ends it
// at once, with gpg's failure.
TEST_F(PassPassphrase, AKeyAtTheDialogTakesEffectOnceTheDialogIsClosed) {
  const std::string ending =
      "\nEnding once gpg's passphrase dialog is closed (its Cancel button, reached with Tab)...\n";
  const std::string stopping =
      "\nStopping once gpg's passphrase dialog is closed (its Cancel button, reached with Tab)...\n";
  const std::string cancel = "\t\t\r";  // to the Cancel button, which is pressed
  const std::string typed = std::string(kKeyPassphrase) + "\r";
  const std::string cancelled =
      "unable to get information from the keyring: pass show: gpg: decryption failed: No secret key (gpg did not "
      "get the key's passphrase at the terminal GPG_TTY names: its dialog was cancelled, the passphrase was wrong, or "
      "gpg-agent has no pinentry program)\n";
  const std::string stopped = "stopped\n";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> cues;
    std::vector<std::string> told;  // the dialog's lines on standard error, in turn
    std::string out;
  } cases[] = {
      {"Ctrl-C", {{kDialog, "\x03"}, {ending, cancel}}, {ending}, "status 130\n"},
      {"Ctrl-\\", {{kDialog, "\x1c"}, {ending, cancel}}, {ending}, "status 131\n"},
      {"Cancel", {{kDialog, cancel}}, {}, cancelled + "status 1\n"},
      {"Ctrl-Z, then the passphrase", {{kDialog, "\x1a"}, {stopping, typed}}, {stopping},
       stopped + "sa@example.com\nstatus 0\n"},
      {"Ctrl-Z, then Cancel", {{kDialog, "\x1a"}, {stopping, cancel}}, {stopping}, stopped + cancelled + "status 1\n"},
      {"Ctrl-Z, then Ctrl-C", {{kDialog, "\x1a"}, {stopping, "\x03"}, {ending, cancel}}, {stopping, ending},
       "status 130\n"},
  };
  // The shell goes on after a command that Ctrl-C ended (a trap, which the
  // command does not inherit) or that stopped; then tells whether gpg-agent
  // still runs a dialog (and closes it, so that the command can go on), and
  // for a stopped command what `jobs` says of it, and brings it back.
  const std::string after =
      "; s=$?; agent=$(gpg-connect-agent 'getinfo pid' /bye | sed -n 's/^D //p'); "
      "up=$(ps -o pid=,stat=,comm= --ppid \"$agent\" | awk '$2 !~ /^Z/ && $3 ~ /pinentry/ { print $1 }'); "
      "[ -n \"$up\" ] && { echo 'a dialog is up'; kill $up; }; "
      "if [ $s -eq 148 ]; then jobs >" + home_.Path("jobs") + "; grep -q Stopped " + home_.Path("jobs") +
      " && echo stopped; fg >/dev/null; s=$?; fi; echo \"status $s\"";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pass_->Forget();
    TerminalAnswer answer;
    answer.cues = c.cues;
    TerminalResult r = RunOnTerminal("/usr/bin/dash", {"-c", "set -m; trap : INT; " + whoami_ + after}, answer, opts_);
    EXPECT_EQ(r.out, c.out) << r.err;
    std::vector<std::string> told;
    for (size_t at = 0; at < r.err.size(); ++at) {
      for (const std::string& line : {ending, stopping}) {
        if (r.err.compare(at, line.size(), line) == 0) told.push_back(line);
      }
    }
    EXPECT_EQ(told, c.told) << r.err;
    EXPECT_TRUE(r.echo_at_exit);
    EXPECT_FALSE(r.timed_out);
  }
}

// Without the secret key no passphrase helps: a command in the background
// fails at once, as in the foreground, without stopping for `fg`.
TEST_F(PassPassphrase, WithoutTheSecretKeyABackgroundCommandFailsAtOnce) {
  std::filesystem::remove_all(home_.Path("gnupg/private-keys-v1.d"));
  TerminalResult r = AtShell(whoami_ + " & wait $!; echo \"status $?\"");
  EXPECT_EQ(r.out,
            "unable to get information from the keyring: pass show: gpg: decryption failed: No secret key (gpg did not "
            "get the key's passphrase at the terminal GPG_TTY names: its dialog was cancelled, the passphrase was wrong, "
            "or gpg-agent has no pinentry program)\nstatus 1\n");
  EXPECT_EQ(r.prompts, 0);
}

// In a background process group that job control does not stop (its shell,
// a subshell, has ended), the command fails without a dialog, saying so. It
// starts once the shell has taken the terminal back: until then its group,
// the subshell's, is the terminal's foreground.
TEST_F(PassPassphrase, AnOrphanedBackgroundCommandFailsWithoutAsking) {
  const std::string status = home_.Path("status"), err = home_.Path("err");
  const std::string in_background =
      "me=$(sh -c 'echo $PPID'); until ps -o tpgid=,pgid= -p $me | { read t g; [ \"$t\" != \"$g\" ]; }; do "
      "sleep 0.05; done; ";
  TerminalResult r = AtShell("( (" + in_background + whoami_ + " 2>" + err + "; echo $? >" + status +
                             ") & ); until [ -s " + status + " ]; do sleep 0.05; done; echo \"status $(cat " + status +
                             ")\"");
  const std::string failure =
      "unable to get information from the keyring: pass show: gpg: decryption failed: No secret key (gpg could not "
      "ask for the key's passphrase: the command runs in the background of its terminal, where job control does not "
      "stop it until it is in the foreground; run it in the foreground, or unlock the key first with \"pass show\" of "
      "any entry)\n";
  EXPECT_EQ(r.out, failure + "status 1\n");
  EXPECT_EQ(r.prompts, 0);
  EXPECT_EQ(r.echoed.find(kDialog), std::string::npos) << r.echoed;
  EXPECT_TRUE(ReadFile(err).starts_with("Error: " + failure + "Usage:\n")) << ReadFile(err);
}

// Whatever keeps the named store from opening, no command runs.
TEST(KeyringChoice, UnavailableBackendStopsTheCommand) {
  TempDir bus_dir;
  std::optional<SecretService> bare_bus;  // a session bus without the Secret Service
  if (MissingProgram({"dbus-daemon", "dbus-send"}).empty()) bare_bus.emplace(bus_dir.Path("bus"), false);
  struct Case {
    std::string name, backend;
    bool pass_store;  // HOME holds an initialised password store
    std::map<std::string, std::string> env;
  };
  std::vector<Case> cases = {
      {"unknown name", "nosuch", false, {}},
      {"not offered here", "kwallet", false, {}},
      {"password store not initialised", "pass", false, {}},
      {"pass program missing", "pass", true, {{"PATH", "/nonexistent"}}},
      {"no session bus", "secret-service", false, {}},
  };
  if (bare_bus) {
    cases.push_back({"no Secret Service on the bus", "secret-service", false,
                     {{"DBUS_SESSION_BUS_ADDRESS", bare_bus->env().at("DBUS_SESSION_BUS_ADDRESS")}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    if (c.pass_store) {
      ASSERT_EQ(mkdir(home.Path(".password-store").c_str(), 0700), 0);
      WriteFile(home.Path(".password-store/.gpg-id"), "cv-e2e@example.invalid\n");
    }
    ProcessOptions o;
    o.env = c.env;
    auto r = RunCvctl({"--keyring-backend", c.backend, "auth", "whoami"}, home.path(), o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Specified keyring backend not available\n");
    EXPECT_TRUE(r.err.starts_with("Error: Specified keyring backend not available\nUsage:\n")) << r.err;
  }
}

// Without --keyring-backend the first store that opens keeps the grant: the
// Secret Service, then pass, then the encrypted files.
TEST(KeyringChoice, DefaultOrder) {
  if (auto missing = MissingProgram({"pass", "gpg", "gpgconf", "dbus-daemon", "dbus-send", "gnome-keyring-daemon",
                                     "secret-tool"});
      !missing.empty()) {
    GTEST_SKIP() << missing << " is not installed";
  }
  SandboxIssuer issuer({"--client", "sa:sec:sa@example.com"});
  struct Case {
    std::string name;
    bool secret_service, pass;  // which stores are there
    std::string chosen;
  };
  const Case cases[] = {
      {"all", true, true, "secret-service"},
      {"no session bus", false, true, "pass"},
      {"no session bus, no password store", false, false, "file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    std::optional<PassStore> pass;
    std::optional<SecretService> secrets;
    std::map<std::string, std::string> env;
    if (c.pass) env = pass.emplace(home.path()).env();
    if (c.secret_service) env.merge(std::map(secrets.emplace(home.Path("secrets")).env()));
    Configure(home, issuer.url());
    auto r = Cvctl(home.path(), env, {"auth", "activate-service-account", "-f", home.Path("key.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Logged in as sa@example.com.\nWelcome to Corvane Cloud!\n");
    EXPECT_EQ(r.prompts, c.chosen == "file" ? 1 : 0);
    std::vector<std::string> holding;  // the stores that hold the grant
    if (secrets && !SecretServiceLabels(*secrets, kItemKey).empty()) holding.push_back("secret-service");
    if (pass && !PassLabels(*pass, kItemKey).empty()) holding.push_back("pass");
    if (Exists(home.Path(".cvctl/credentials/" + kItemKey))) holding.push_back("file");
    EXPECT_THAT(holding, ElementsAre(c.chosen));
  }
}

}  // namespace
}  // namespace cv::e2e
