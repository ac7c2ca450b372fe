// The completion scripts loaded in real shells, completing through the
// program's __complete command.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "test/e2e/auth_sandbox.h"
#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/process.h"
#include "test/e2e/support/terminal.h"

namespace cv::e2e {
namespace {

// Loads the generated completion scripts into real bash, zsh and fish and compares the candidates
// each shell ends up with. The base fixture saves one script per shell in a temporary home, and
// the shells run with the built program on PATH because the scripts call back into it. The derived
// fixture adds a profile for a seeded API server that its tests share, so candidates come from
// stored objects. Some of its tests call __complete directly and see the raw reply, whose last
// line, such as `:4`, is meant for the script and is not a candidate.
class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* shell : {"bash", "zsh", "fish"}) {
      ProcessResult r = RunCvctl({"completion", shell}, home_.path());
      ASSERT_EQ(r.status, 0) << r.err;
      // The names script.bash, script.zsh and script.fish are what the shell snippets source
      // through SCRIPT_DIR.
      WriteFile(home_.Path(std::string("script.") + shell), r.out);
    }
  }

  // Runs `code` in `shell` with the program on PATH.
  ProcessResult Shell(const std::vector<std::string>& argv, const std::string& code,
                      const std::map<std::string, std::string>& env = {}) {
    std::string path = CvctlPath();
    // Drops the file name, so /b/cvctl becomes /b. That directory goes first on PATH below, ahead
    // of a cvctl that may be installed on the machine.
    path = path.substr(0, path.rfind('/'));
    const char* sys = std::getenv("PATH");
    ProcessOptions o;
    o.env = env;
    // insert() keeps keys that are already present, so a HOME or PATH passed in `env` wins over
    // these values.
    o.env.insert({{"HOME", home_.path()}, {"PATH", path + ":" + (sys != nullptr ? sys : "/usr/bin:/bin")},
                  {"SCRIPT_DIR", home_.path()}});
    // argv[0] is the shell itself and the rest are its options. They must end with `-c`, since the
    // code is appended as the next argument; an empty `argv` is not allowed.
    std::vector<std::string> args(argv.begin() + 1, argv.end());
    args.push_back(code);
    return RunProcess(argv[0], args, o);
  }

  TempDir home_;
};

// Calls the function that the script registered, as bash would for `line`.
std::string BashCompletes(const std::string& words, int cword, const std::string& line) {
  return "source \"$SCRIPT_DIR/script.bash\"\n"
         "fn=$(complete -p cvctl | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p')\n"
         "COMP_WORDS=(" + words + ")\n"
         "COMP_CWORD=" + std::to_string(cword) + "\n"
         "COMP_LINE='" + line + "'\n"
         "COMP_POINT=${#COMP_LINE}\n"
         "\"$fn\" cvctl\n"
         "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
}

TEST_F(CompletionTest, Bash) {
  struct Case {
    std::string words;
    // Index of the word being completed, counted from 0 with cvctl itself as 0: in `cvctl
    // --config-dir /tmp ver` the word `ver` is 3. It has to agree with `words` and `line`.
    int cword;
    std::string line;
    std::string out;
  };
  // The last case expects a lone line break, not empty output: with no candidates printf gets no
  // arguments, and it still applies its format once.
  const Case cases[] = {
      {"cvctl con", 1, "cvctl con", "config\n"},
      {"cvctl config ''", 2, "cvctl config ", "init\nset\n"},
      {"cvctl config set --logs-", 3, "cvctl config set --logs-", "--logs-cluster\n--logs-instance\n--logs-service-url\n"},
      {"cvctl --config-dir /tmp ver", 3, "cvctl --config-dir /tmp ver", "version\n"},
      {"cvctl help x", 2, "cvctl help x", "x\n"},
      {"cvctl nosuch", 1, "cvctl nosuch", "\n"},
  };
  for (const Case& c : cases) {
    ProcessResult r = Shell({"bash", "--norc", "--noprofile", "-c"}, BashCompletes(c.words, c.cword, c.line));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.line;
  }
}

TEST_F(CompletionTest, BashWithBashCompletionLoaded) {
  if (!Exists("/usr/share/bash-completion/bash_completion")) GTEST_SKIP() << "bash-completion not installed";
  // bash-completion is sourced first, so its functions are already defined when the script is
  // loaded and run; the case above covers a shell without them.
  ProcessResult r = Shell({"bash", "--norc", "--noprofile", "-c"},
                          "source /usr/share/bash-completion/bash_completion\n" +
                              BashCompletes("cvctl vers", 1, "cvctl vers"));
  EXPECT_EQ(r.out, "version\n") << r.err;
}

// The shells come with the project's setup script; elsewhere they may be missing.
bool Have(const std::string& shell) { return Exists("/usr/bin/" + shell) || Exists("/bin/" + shell); }

TEST_F(CompletionTest, Zsh) {
  if (!Have("zsh")) GTEST_SKIP() << "zsh not installed";
  // compinit's helpers are replaced by stand-ins that print what they are given.
  const std::string code =
      "compdef() { :; }\n"
      "source \"$SCRIPT_DIR/script.zsh\"\n"
      "_describe() { print -rl -- \"${(@P)4}\"; }\n"
      "_files() { print FILES; }\n"
      "words=(cvctl con); CURRENT=2; _cvctl\n"
      "words=(cvctl version --cl); CURRENT=3; _cvctl\n"
      "words=(cvctl config init --site ''); CURRENT=5; _cvctl\n";
  ProcessResult r = Shell({"zsh", "-f", "-c"}, code);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "config:Configuration-related commands.\n"
            "--client:Client version (No server version is required).\n"
            "FILES\n");
}

TEST_F(CompletionTest, Fish) {
  if (!Have("fish")) GTEST_SKIP() << "fish not installed";
  // `complete -C` makes fish complete the given line itself, so no word list or index is needed.
  // It prints the description after a tab.
  ProcessResult r = Shell({"fish", "--no-config", "-c"},
                          "source $SCRIPT_DIR/script.fish\n"
                          "complete -C 'cvctl con'\n"
                          "complete -C 'cvctl config set --ser'\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "config\tConfiguration-related commands.\n"
            "--server\tSet the service URL for Corvane Cloud API.\n");
}

// Resource types, names, namespaces, output formats and back ends, from one
// seeded sandbox.
class ResourceCompletion : public CompletionTest {
 protected:
  // Runs once for the whole suite. The names are chosen to tell cases apart: `b` matches only
  // bravo, and delta exists only in `other`, so a completion that ignored -n would list alpha and
  // bravo instead.
  static void SetUpTestSuite() {
    server_ = new SandboxAPIServer();
    server_->Control("POST", "/_sandbox/seed", R"([
      {"apiVersion":"v1","kind":"Namespace","metadata":{"name":"default"}},
      {"apiVersion":"v1","kind":"Namespace","metadata":{"name":"other"}},
      {"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"alpha","namespace":"default"}},
      {"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"bravo","namespace":"default"}},
      {"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"delta","namespace":"other"}},
      {"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarInstance","metadata":{"name":"inst","namespace":"default"}}
    ])");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // This override replaces the base version, which has to be called explicitly or no scripts
    // would be written. The home is new for each test although the server is shared, so the
    // profile is written anew as well.
    CompletionTest::SetUp();
    std::filesystem::create_directories(home_.Path("cfg"));
    WriteFile(home_.Path("cfg/config"), ConfigFile(server_->url()), 0600);
  }
  std::map<std::string, std::string> Env() const { return {{"CVCTL_CONFIG_DIR", home_.Path("cfg")}}; }

  // Valid between SetUpTestSuite and TearDownTestSuite, which create and delete it. Tests do not
  // seed it again, so their order does not matter.
  static SandboxAPIServer* server_;
};
SandboxAPIServer* ResourceCompletion::server_ = nullptr;

// kubectl against the same server is the reference for what __complete prints.
TEST_F(ResourceCompletion, SameCandidatesAsKubectl) {
  const char* kubectl = "/usr/bin/kubectl";
  if (access(kubectl, X_OK) != 0) GTEST_SKIP() << "kubectl is not installed";
  // The context names no namespace and the user has no credentials, so kubectl falls back to
  // `default`, where alpha and bravo are.
  WriteFile(home_.Path("kubeconfig"),
            "apiVersion: v1\nkind: Config\nclusters: [{name: s, cluster: {server: \"" + server_->url() +
                "\"}}]\ncontexts: [{name: s, context: {cluster: s, user: u}}]\nusers: [{name: u, user: {}}]\n"
                "current-context: s\n");
  // The last word of each case is the one being completed; an empty one stands for <TAB> after a
  // space. The cases vary the place and form of the namespace flag, comma lists, the type/name
  // form and names already on the line.
  const std::vector<std::vector<std::string>> cases = {
      {"get", ""},
      {"get", "pulsar"},
      {"get", "pulsarclusters,pulsarin"},
      {"get", "pulsarclusters", ""},
      {"get", "pulsarclusters", "b"},
      {"get", "pulsarclusters", "alpha", ""},
      {"get", "pulsarclusters", "-n", "other", ""},
      {"get", "-n", "other", "pulsarclusters", ""},
      {"get", "pulsarclusters", "--namespace=other", ""},
      {"get", "pulsarclusters/"},
      {"get", "pulsarclusters/al"},
      {"get", "pulsarclusters/alpha", "pulsari"},
      {"get", "nosuch", ""},
      {"get", "-o", ""},
      {"get", "--output=json"},
      {"get", "-n", ""},
      {"describe", "pulsarinstances", ""},
      {"delete", "pulsarclusters", "alpha", ""},
      {"delete", "pulsarclusters/"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"__complete"};
    args.insert(args.end(), c.begin(), c.end());
    std::string what;
    // The quotes keep an empty last word visible in a failure message: {"get", ""} shows as 'get'
    // ''.
    for (const auto& a : c) what += " '" + a + "'";
    SCOPED_TRACE(what);
    ProcessOptions k;
    k.env = {{"HOME", home_.path()}, {"KUBECONFIG", home_.Path("kubeconfig")}};
    ProcessResult want = RunProcess(kubectl, args, k);
    ProcessOptions o;
    o.env = Env();
    ProcessResult got = RunCvctl(args, home_.path(), o);
    // The whole reply is compared, so the order of candidates and the closing line count too, as
    // do the messages on standard error.
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.status, want.status);
  }
}

TEST_F(ResourceCompletion, KeyringBackends) {
  ProcessOptions o;
  o.env = Env();
  ProcessResult r = RunCvctl({"__complete", "get", "--keyring-backend", ""}, home_.path(), o);
  EXPECT_EQ(r.out, "secret-service\npass\nfile\n:4\n");
  // Here flag and value are a single word; the part after `=` is the prefix, and of the three back
  // ends only `pass` starts with p.
  r = RunCvctl({"__completeNoDesc", "--keyring-backend=p"}, home_.path(), o);
  EXPECT_EQ(r.out, "pass\n:4\n");
}

// The options are completed from the line's own flags, not the defaults.
TEST_F(ResourceCompletion, ConfigDirOnTheLine) {
  // CVCTL_CONFIG_DIR is deliberately not set in this call. Only the flag leads to the profile with
  // the server's address, so `inst` can appear only if the unfinished line's flags are parsed
  // first.
  ProcessResult r = RunCvctl({"__complete", "get", "--config-dir", home_.Path("cfg"), "pulsarinstances", ""},
                             home_.path());
  EXPECT_EQ(r.out, "inst\n:4\n") << r.err;
}

// What a user sees at <TAB> in each shell: a type, names, formats, namespaces, back ends.
TEST_F(ResourceCompletion, InBashZshAndFish) {
  const std::string names = "alpha\nbravo\n", formats = "json\njsonpath\njsonpath-as-json\njsonpath-file\n";
  // The output of five completions in a row: type, names, formats, namespaces, back end. Every
  // shell's code has to ask in this order, because its output is compared with this one text.
  const std::string want = "pulsarclusters.cloud.corvane.io\n" + names + formats + "default\nother\nfile\n";
  struct Run {
    std::vector<std::string> argv;
    std::string code;
  };
  std::vector<Run> runs = {
      {{"bash", "--norc", "--noprofile", "-c"},
       BashCompletes("cvctl get pulsarc", 2, "cvctl get pulsarc") +
           BashCompletes("cvctl get pulsarclusters ''", 3, "cvctl get pulsarclusters ") +
           BashCompletes("cvctl get -o j", 3, "cvctl get -o j") + BashCompletes("cvctl get -n ''", 3, "cvctl get -n ") +
           BashCompletes("cvctl --keyring-backend f", 2, "cvctl --keyring-backend f")},
  };
  if (Have("zsh")) {
    // The same five lines as for bash with each index one higher: `cvctl get -o j` has 3 there and
    // CURRENT=4 here.
    runs.push_back({{"zsh", "-f", "-c"},
                    "compdef() { :; }\n"
                    "source \"$SCRIPT_DIR/script.zsh\"\n"
                    "_describe() { print -rl -- \"${(@P)4}\"; }\n"
                    "words=(cvctl get pulsarc); CURRENT=3; _cvctl\n"
                    "words=(cvctl get pulsarclusters ''); CURRENT=4; _cvctl\n"
                    "words=(cvctl get -o j); CURRENT=4; _cvctl\n"
                    "words=(cvctl get -n ''); CURRENT=4; _cvctl\n"
                    "words=(cvctl --keyring-backend f); CURRENT=3; _cvctl\n"});
  }
  if (Have("fish")) {
    // A trailing space plays the part of the empty word that the other two shells are given as ''.
    runs.push_back({{"fish", "--no-config", "-c"},
                    "source $SCRIPT_DIR/script.fish\n"
                    "complete -C 'cvctl get pulsarc'\n"
                    "complete -C 'cvctl get pulsarclusters '\n"
                    "complete -C 'cvctl get -o j'\n"
                    "complete -C 'cvctl get -n '\n"
                    "complete -C 'cvctl --keyring-backend f'\n"});
  }
  for (const Run& run : runs) {
    SCOPED_TRACE(run.argv[0]);
    ProcessResult r = Shell(run.argv, run.code, Env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
  }
}

// Completing names reads the stored grant (over https). With the file store
// at a terminal the passphrase is asked there, prompt included, since the
// shell discards standard error; with no terminal nothing is asked or offered.
TEST_F(ResourceCompletion, AsksForThePassphraseOnTheTerminal) {
  const std::string secret = "completion-jwt-secret";
  SandboxIssuer issuer({"--jwt-secret", secret, "--client", "sa:sec:sa@example.com"});
  // A separate server, because the shared one has neither TLS nor the issuer's secret. It starts
  // empty and needs its own seed.
  SandboxAPIServer tls({"--tls", "--jwt-secret", secret});
  tls.Control("POST", "/_sandbox/seed", R"([
    {"apiVersion":"v1","kind":"Namespace","metadata":{"name":"default"}},
    {"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"alpha","namespace":"default"}},
    {"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"bravo","namespace":"default"}}
  ])");
  // Replaces the profile that SetUp wrote for the shared server.
  WriteFile(home_.Path("cfg/config"),
            "server: " + tls.url() + "\ncertificate-authority-data: " + Base64(tls.ca_pem()) +
                "\nauth:\n  issuer: " + issuer.url() + "/\n  audience: aud\n  client-id: cid\n",
            0600);
  WriteFile(home_.Path("key.json"),
            R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
  // Serves both terminal runs: the login, which stores the grant, and the completion, which has to
  // unlock the same file and so needs the same passphrase.
  const TerminalAnswer answer{"Enter passphrase to unlock " + home_.Path("cfg/credentials"), "typed secret"};
  ProcessOptions o;
  o.env = Env();
  o.env["HOME"] = home_.path();
  TerminalResult r = RunOnTerminal(
      CvctlPath(), {"--keyring-backend", "file", "auth", "activate-service-account", "-f", home_.Path("key.json")},
      answer, o);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // <TAB> in bash.
  std::string bin = CvctlPath();
  const char* sys = std::getenv("PATH");
  // bash is started through RunOnTerminal and not through Shell(), so PATH and SCRIPT_DIR have to
  // be set by hand for the script to load and find the program.
  o.env["PATH"] = bin.substr(0, bin.rfind('/')) + ":" + (sys != nullptr ? sys : "/usr/bin:/bin");
  o.env["SCRIPT_DIR"] = home_.path();
  r = RunOnTerminal("bash",
                    {"--norc", "--noprofile", "-c",
                     BashCompletes("cvctl --keyring-backend file get pulsarclusters ''", 5,
                                   "cvctl --keyring-backend file get pulsarclusters ")},
                    answer, o);
  EXPECT_EQ(r.status, 0) << r.err;
  // One <TAB> may ask only once, even though both the type and its names have to be looked up.
  EXPECT_EQ(r.prompts, 1) << r.echoed;
  EXPECT_EQ(r.out, "alpha\nbravo\n");
  EXPECT_NE(r.echoed.find(answer.prompt), std::string::npos) << r.echoed;
  // The prompt shows on the terminal but the typed passphrase must not, so echo has to be off
  // while it is read.
  EXPECT_EQ(r.echoed.find(answer.reply), std::string::npos) << r.echoed;

  // No terminal: no prompt waits, and no candidate is offered.
  ProcessResult none =
      RunCvctl({"__complete", "--keyring-backend", "file", "get", "pulsarclusters", ""}, home_.path(), o);
  // A locked store is not an error for completion: the status stays 0 and the reply holds only its
  // closing line, so the shell has nothing to offer.
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, ":4\n");
  EXPECT_EQ(none.err.find("Enter passphrase"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace cv::e2e
