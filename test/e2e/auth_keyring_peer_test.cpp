// auth login / whoami / activate-service-account / logout of the built cvctl
// over each real credential store: encrypted files (passphrase typed on the
// terminal), pass with gpg, gnome-keyring's Secret Service on a private bus.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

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
    env_ = {{"HOME", home_.path()}};
    if (b.name == "pass") {
      pass_.emplace(home_.path());
      env_ = pass_->env();
      labels_ = [this](const std::string& key) -> std::vector<std::string> {
        auto r = pass_->Pass({"show", key});
        if (r.status != 0) return {};
        return {nlohmann::json::parse(r.out).at("Label").get<std::string>()};
      };
    } else if (b.name == "secret-service") {
      secrets_.emplace(home_.Path("secrets"));
      env_ = secrets_->env();
      env_["HOME"] = home_.path();
      labels_ = [this](const std::string& key) {
        // One block per item: "[/path]", then "label = ..." and "attribute.NAME = ..." lines.
        auto r = secrets_->SecretTool({"search", "--all", "service", "Corvane"});
        std::vector<std::string> labels;
        std::istringstream blocks(r.out + r.err);
        std::string line, label;
        while (std::getline(blocks, line)) {
          if (line.starts_with("[/")) label.clear();
          if (line.starts_with("label = ")) label = line.substr(8);
          if (line == "attribute.key = " + key) labels.push_back(label);
        }
        return labels;
      };
    } else if (HaveJose()) {
      labels_ = [this](const std::string& key) -> std::vector<std::string> {
        std::string file = home_.Path(".cvctl/credentials/" + key);
        if (!Exists(file)) return {};
        ProcessOptions o;
        o.in = kPassphrase;
        auto r = RunProcess("node", {SourcePath("test/peers/jose_decrypt.mjs"), file}, o);
        auto item = nlohmann::json::parse(nlohmann::json::parse(r.out).at("payload").get<std::string>());
        return {item.at("Label").get<std::string>()};
      };
    }
  }

  // cvctl with its standard input on a terminal that answers the file store's prompt.
  TerminalResult Cvctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"--keyring-backend", GetParam().name});
    ProcessOptions o;
    o.env = env_;
    return RunOnTerminal(CvctlPath(), args, {Prompt(), kPassphrase}, o);
  }
  std::string Prompt() const { return "Enter passphrase to unlock " + home_.Path(".cvctl/credentials"); }
  // What standard error shows of `prompts` answered passphrase prompts.
  std::string Prompted(int prompts) const {
    std::string s;
    for (int i = 0; i < prompts; ++i) s += Prompt() + "\n";
    return s;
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
  auto r = Cvctl({"auth"});  // the pre-run opens the store and creates the configuration directory
  ASSERT_EQ(r.status, 0) << r.err;
  WriteFile(home_.Path(".cvctl/config"), "server: https://127.0.0.1:1\nauth:\n  issuer: " + url +
                                             "/\n  audience: " + kAudience + "\n  client-id: cid\n");
  WriteFile(home_.Path("key.json"),
            R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");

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
  EXPECT_EQ(r.err, Prompted(file ? 1 : 0));  // once for the save and the read-back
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
    EXPECT_EQ(r.err, Prompted(file ? s.file_prompts : 0) + s.err);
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

}  // namespace
}  // namespace cv::e2e
