// auth login / activate-service-account / whoami / logout against the sandbox
// issuer, with the encrypted-file credential store (passphrase typed on a pty).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>

#include "test/e2e/auth_sandbox.h"
#include "test/e2e/support/loopback.h"
#include "test/e2e/support/peers.h"
#include "test/e2e/support/terminal.h"

namespace cv::e2e {
namespace {

class AuthTour : public ::testing::Test, public CvctlHome {};

// What a command waiting for its turn at the terminal for over a second shows.
const std::string kWaitingLine = "\r\nWaiting for another passphrase prompt at this terminal...\r\n";

TEST_F(AuthTour, LoginWhoamiActivateLogout) {
  SandboxIssuer issuer({"--auto-approve", "0", "--interval", "1", "--client", "sa:sec:sa@example.com"});
  ASSERT_EQ(Cvctl({"auth"}).status, 0);  // the pre-run creates the directory
  Configure(issuer.url());

  auto r = Cvctl({"auth", "whoami"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Not logged in.\n");

  r = Cvctl({"auth", "login", "--skip-open"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Please follow these steps to complete the login procedure:\n1. Using your web browser, go to: " +
                                issuer.url() + "/activate\n2. Enter the following code: "))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("\n\nWaiting for login to complete...\nLogged in as sandbox-user@example.com.\n"
                              "Welcome to Corvane Cloud!\n"))
      << r.out;
  EXPECT_EQ(FileMode(home().Path(".cvctl/credentials")), 0700);
  EXPECT_EQ(Cvctl({"auth", "whoami"}).out, "sandbox-user@example.com\n");

  WriteFile(home().Path("key.json"),
            R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
  r = Cvctl({"auth", "activate-service-account", "-f", home().Path("key.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged in as sa@example.com.\nWelcome to Corvane Cloud!\n");
  EXPECT_EQ(Cvctl({"auth", "whoami"}).out, "sa@example.com\n");

  WriteFile(home().Path("other.json"), R"({"type":"authorized_user","client_id":"x"})");
  r = Cvctl({"auth", "activate-service-account", "-f", home().Path("other.json")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "activation failed: could not get client credentials: open " + home().Path("other.json") +
                       ": unsupported format\n");

  for (int i = 0; i < 2; ++i) {
    r = Cvctl({"auth", "logout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Goodbye!\n");
  }
  r = Cvctl({"auth", "whoami"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Not logged in.\n");
}

// A passphrase mistyped at a second login does not open the grant stored
// under the first: the login fails and writes nothing, and the first
// passphrase still opens the store.
TEST_F(AuthTour, ALoginUnderAnotherPassphraseIsRefused) {
  SandboxIssuer issuer({"--auto-approve", "0", "--interval", "1"});
  Configure(issuer.url());
  ASSERT_EQ(Cvctl({"auth", "login", "--skip-open"}).status, 0);  // the passphrase "secret-pass"
  const std::string dir = home().Path(".cvctl/credentials");
  auto files = [&] {
    std::map<std::string, std::string> m;
    for (const auto& e : std::filesystem::directory_iterator(dir)) m[e.path().string()] = ReadFile(e.path().string());
    return m;
  };
  const auto before = files();
  ASSERT_EQ(before.size(), 1u);

  ProcessOptions o;
  o.env["HOME"] = home().path();
  TerminalResult r = RunOnTerminal(CvctlPath(), {"--keyring-backend", "file", "auth", "login", "--skip-open"},
                                   {"Enter passphrase to unlock " + dir, "secret-pasz"}, o);
  EXPECT_EQ(r.prompts, 1) << r.err;
  EXPECT_EQ(r.status, 1);
  const std::string msg = "unable to store the authorization data: unable to update the keyring: incorrect passphrase "
                          "for " + dir + ": it does not open the items stored there, and nothing was written\n";
  EXPECT_TRUE(r.out.ends_with("Waiting for login to complete...\n" + msg)) << r.out;
  EXPECT_NE(r.err.find("Error: " + msg), std::string::npos) << r.err;
  EXPECT_EQ(r.echoed.find("secret-pasz"), std::string::npos);
  EXPECT_EQ(files(), before);
  r = RunOnTerminal(CvctlPath(), {"--keyring-backend", "file", "auth", "whoami"},
                    {"Enter passphrase to unlock " + dir, "secret-pass"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "sandbox-user@example.com\n");
}

// A cvctl that dies once it holds a grant (here by SIGABRT, waiting on an API
// server that never answers its TLS handshake) leaves no core file with the
// passphrase, the client secret and the token: it is not dumpable. Dumps
// are on for the run; a control shows that this machine would write one.
TEST_F(AuthTour, ACrashWithTheGrantReadWritesNoCoreFile) {
  TempDir cwd;
  ProcessOptions o;
  o.env["HOME"] = home().path();
  o.cwd = cwd.path();
  const std::string dumps_on = "ulimit -c unlimited && exec \"$0\" \"$@\"";
  ProcessResult control = RunProcess("/bin/sh", {"-c", dumps_on, "/bin/sh", "-c", "kill -ABRT $$"}, o);
  ASSERT_EQ(control.status, 128 + SIGABRT);
  if (!control.core_dumped) GTEST_SKIP() << "no core dumps here: " << ReadFile("/proc/sys/kernel/core_pattern");
  std::filesystem::remove_all(cwd.path());
  std::filesystem::create_directories(cwd.path());

  SandboxIssuer issuer({"--client", "sa:sec:sa@example.com"});
  std::atomic<int> pid{0};
  std::atomic<bool> killed{false};
  LoopbackServer stalled(nullptr, [&] {
    if (int p = pid.load(); p > 0 && !killed.exchange(true)) kill(p, SIGABRT);
  });
  Configure(issuer.url(), stalled.url(/*https=*/true));
  WriteFile(home().Path("key.json"),
            R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
  ASSERT_EQ(Cvctl({"auth", "activate-service-account", "-f", home().Path("key.json")}).status, 0);

  o.started = [&](int p) { pid = p; };
  TerminalResult r =
      RunOnTerminal("/bin/sh", {"-c", dumps_on, CvctlPath(), "--keyring-backend", "file", "get", "pulsarclusters"},
                    {"Enter passphrase to unlock " + home().Path(".cvctl/credentials"), "secret-pass"}, o);
  EXPECT_EQ(r.prompts, 1) << r.err;
  EXPECT_TRUE(killed);
  EXPECT_EQ(r.status, 128 + SIGABRT);
  EXPECT_FALSE(r.core_dumped);
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
}

// Standard input is the data's: with a pipe there, the passphrase is asked on
// the controlling terminal; with no controlling terminal at all (a session of
// its own, as under cron) the command fails, naming the missing terminal.
TEST_F(AuthTour, APipeFeedsTheCommandWhileThePassphraseComesFromTheTerminal) {
  const std::string secret = "pipe-jwt-secret";
  SandboxIssuer issuer({"--jwt-secret", secret, "--client", "sa:sec:sa@example.com"});
  SandboxAPIServer api({"--tls", "--jwt-secret", secret});
  Configure(issuer.url(), api.url(), "certificate-authority-data: " + Base64(api.ca_pem()) + "\n");
  WriteFile(home().Path("key.json"),
            R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
  ASSERT_EQ(Cvctl({"auth", "activate-service-account", "-f", home().Path("key.json")}).status, 0);

  const TerminalAnswer answer{"Enter passphrase to unlock " + home().Path(".cvctl/credentials"), "secret-pass"};
  ProcessOptions o;
  o.env = {{"HOME", home().path()}};
  o.in = "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: piped\n  namespace: default\n";
  TerminalResult r = RunOnTerminal(CvctlPath(), {"--keyring-backend", "file", "apply", "-f", "-", "--validate=false"},
                                   answer, o, /*in_on_pipe=*/true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "pulsarcluster.cloud.corvane.io/piped created\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.echoed, answer.prompt + "\r\n");
  EXPECT_EQ(r.prompts, 1);
  EXPECT_EQ(r.echoed.find(answer.reply), std::string::npos) << r.echoed;

  ProcessResult none = RunCvctl({"--keyring-backend", "file", "get", "pulsarclusters", "-o", "name"}, home().path());
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "error: cannot read the passphrase: no terminal to ask on\n");
}

// Without a terminal the encrypted-file store cannot ask for its passphrase:
// login and activation say so before they ask the issuer for anything.
TEST_F(AuthTour, WithoutATerminalTheFileStoreRefusesBeforeTheFlow) {
  SandboxIssuer issuer({"--auto-approve", "0", "--interval", "1", "--client", "sa:sec:sa@example.com"});
  Configure(issuer.url());
  WriteFile(home().Path("key.json"),
            R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
  const std::string cause = "the passphrase of " + home().Path(".cvctl/credentials") +
                            " cannot be asked for: no terminal to ask on\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"auth", "login", "--skip-open"}, "unable to store the authorization data: " + cause},
      {{"auth", "activate-service-account", "-f", home().Path("key.json")},
       "Unable to store the authorization data: " + cause},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args{"--keyring-backend", "file"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunCvctl(args, home().path());  // standard input: an empty pipe
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.message);
    EXPECT_NE(r.err.find("Error: " + c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Enter passphrase"), std::string::npos) << r.err;
    EXPECT_EQ(issuer.Requests(), R"({"items":[]})");
  }
  // On a terminal the same runs go through.
  EXPECT_EQ(Cvctl({"auth", "login", "--skip-open"}).status, 0);
  EXPECT_EQ(Cvctl({"auth", "activate-service-account", "-f", home().Path("key.json")}).status, 0);
}

// Ctrl-C, Ctrl-\, a hang-up or a termination at the passphrase prompt put the
// echo back on before the program ends by the signal; dash does not repair
// the terminal after its child.
TEST_F(AuthTour, SignalsAtThePassphrasePromptRestoreTheTerminal) {
  Configure("https://issuer.example");
  // A stored item of the audience "aud", so that whoami asks for the passphrase.
  std::filesystem::create_directories(home().Path(".cvctl/credentials"));
  WriteFile(home().Path(".cvctl/credentials/5e3ac5af72b70556336a673b4dd236b89f2dc87b"), "x", 0600);
  const std::string prompt = "Enter passphrase to unlock " + home().Path(".cvctl/credentials");
  const std::string cmd = CvctlPath() + " --keyring-backend file auth whoami";
  ProcessOptions o;
  o.env["HOME"] = home().path();
  o.timeout = std::chrono::seconds(30);

  const struct {
    const char* key;
    int sig;
  } typed[] = {{"\x03", SIGINT}, {"\x1c", SIGQUIT}};
  for (const auto& t : typed) {
    SCOPED_TRACE(t.sig);
    TerminalResult r = RunOnTerminal("/usr/bin/dash", {"-c", cmd}, {prompt, t.key}, o);
    EXPECT_EQ(r.prompts, 1) << r.err;
    EXPECT_EQ(r.status, 128 + t.sig);
    EXPECT_TRUE(r.echo_at_exit);
  }

  for (const char* sig : {"HUP", "TERM"}) {
    // The signal comes from the shell once the prompt has taken the echo off.
    const std::string script = cmd + " </dev/tty & p=$!; until stty -a | grep -qw -- -echo; do sleep 0.05; done; " +
                               "kill -" + sig + " $p; wait $p; echo \"status $?\"";
    TerminalResult s = RunOnTerminal("/usr/bin/dash", {"-c", script}, {}, o);
    EXPECT_EQ(s.out, std::string("status ") + (sig[0] == 'H' ? "129" : "143") + "\n") << sig;
    EXPECT_TRUE(s.echo_at_exit) << sig;
  }
}

// Ctrl-Z at the prompt stops the command with the echo back on; when the shell
// resumes it in the foreground (at once, after it ran in the background until
// it read the terminal, or after another command asked at the terminal
// meanwhile) the echo goes off again and the prompt shows again, and the
// passphrase typed then is read.
TEST_F(AuthTour, ASuspendedPromptGivesTheEchoBackUntilItResumes) {
  SandboxIssuer issuer({"--client", "sa:sec:sa@example.com"});
  ASSERT_EQ(ActivateServiceAccount(issuer.url(), "https://127.0.0.1:1").status, 0);
  const std::string prompt = "Enter passphrase to unlock " + home().Path(".cvctl/credentials");
  const std::string whoami = CvctlPath() + " --keyring-backend file auth whoami; ";
  const std::string echo = "if stty -a | grep -qw -- -echo; then echo 'echo off'; else echo 'echo on'; fi; ";
  ProcessOptions o;
  o.env["HOME"] = home().path();
  o.timeout = std::chrono::seconds(30);
  const struct {
    std::string resume, out;
    int prompts;
  } cases[] = {
      {"", "echo on\n", 2},
      {"bg >/dev/null; until ps -o stat=,args= | grep -q '^T.*whoami'; do sleep 0.05; done; " + echo,
       "echo on\necho on\n", 2},
      {whoami, "echo on\nsa@example.com\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resume);
    const std::string script = "set -m; " + whoami + echo + c.resume + "fg >/dev/null; echo \"status $?\"";
    TerminalResult r = RunOnTerminal("/usr/bin/dash", {"-c", script}, {prompt, "secret-pass", {"\x1a"}}, o);
    EXPECT_EQ(r.out, c.out + "sa@example.com\nstatus 0\n") << r.err;
    EXPECT_EQ(r.prompts, c.prompts);
    std::string shown;
    for (int i = 0; i < c.prompts; ++i) shown += prompt + "\r\n";
    EXPECT_EQ(r.echoed, shown);  // no passphrase shown
    EXPECT_TRUE(r.echo_at_exit);
  }
}

// Three whoami of a service account, each answered `prompt` at the terminal
// in turn: every prompt on a line of its own, no passphrase echoed, the echo
// on at the end.
void ExpectThreeInTurn(const TerminalResult& r, const std::string& prompt) {
  EXPECT_EQ(r.status, 0) << r.echoed;
  EXPECT_EQ(r.out, "sa@example.com\nsa@example.com\nsa@example.com\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.prompts, 3);
  // A turn that took more than a second was waited for aloud.
  std::string echoed = r.echoed;
  for (size_t at; (at = echoed.find(kWaitingLine)) != std::string::npos;) echoed.erase(at, kWaitingLine.size());
  EXPECT_EQ(echoed, prompt + "\r\n" + prompt + "\r\n" + prompt + "\r\n");
  EXPECT_TRUE(r.echo_at_exit);
}

// Processes started together at one terminal (xargs -P) ask one after
// another: each prompt on a line of its own, answered by its own line, no
// passphrase echoed and the echo on at the end; standard error the terminal
// or not.
TEST_F(AuthTour, ProcessesAtOneTerminalAskInTurn) {
  SandboxIssuer issuer({"--client", "sa:sec:sa@example.com"});
  ASSERT_EQ(ActivateServiceAccount(issuer.url(), "https://127.0.0.1:1").status, 0);
  const std::string prompt = "Enter passphrase to unlock " + home().Path(".cvctl/credentials");
  ProcessOptions o;
  o.env["HOME"] = home().path();
  for (const std::string err : {"exec 2>/dev/tty; ", ""}) {
    SCOPED_TRACE(err);
    const std::string cmd =
        err + "printf 'a\\nb\\nc\\n' | xargs -P 3 -n 1 " + CvctlPath() + " --keyring-backend file auth whoami";
    TerminalResult r = RunOnTerminal("/usr/bin/dash", {"-c", cmd}, {prompt, "secret-pass", {}, /*when_idle=*/true}, o);
    ExpectThreeInTurn(r, prompt);
  }
}

// Where the terminal has no node in view and there is no XDG_RUNTIME_DIR: in
// a mount namespace with a devpts of its own (a sandbox that mounts its own
// /dev), without the variable (containers, su); a service account activated
// in the file store.
class WithoutANode : public AuthTour {
 protected:
  void SetUp() override {
    if (RunProcess("unshare", {"-m", "sh", "-c", kFreshDevpts}).status != 0) {
      GTEST_SKIP() << "no mount namespace of its own here";
    }
    ASSERT_EQ(ActivateServiceAccount(issuer_.url(), "https://127.0.0.1:1").status, 0);
    opts_.env["HOME"] = home().path();
  }
  // Three whoami at once at the terminal, after the shell commands `before`
  // and under `run_under` (with a "%s" for them), in that mount namespace.
  TerminalResult ThreeAtOnce(const std::string& before = "", const std::string& run_under = "%s") {
    std::string xargs = "printf 'a\\nb\\nc\\n' | xargs -P 3 -n 1 " + CvctlPath() + " --keyring-backend file auth whoami";
    std::string run = run_under;
    run.replace(run.find("%s"), 2, xargs);
    const std::string cmd = std::string(kFreshDevpts) + " && [ ! -e \"$(tty)\" ] && " + before + run;
    return RunOnTerminal("unshare", {"-m", "sh", "-c", cmd}, {prompt_, "secret-pass", {}, /*when_idle=*/true}, opts_);
  }
  static constexpr const char* kFreshDevpts = "mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts";
  SandboxIssuer issuer_{{"--client", "sa:sec:sa@example.com"}};
  const std::string prompt_ = "Enter passphrase to unlock " + home().Path(".cvctl/credentials");
  ProcessOptions opts_;
};

// So too without a node in view.
TEST_F(WithoutANode, ProcessesAtOneTerminalAskInTurn) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ExpectThreeInTurn(ThreeAtOnce(), prompt_);
  }
  // The turn was a lock file of the terminal's session in the configuration
  // directory; each run swept the one of the session before.
  int locks = 0;
  for (const auto& e : std::filesystem::directory_iterator(home().Path(".cvctl"))) {
    if (!e.path().filename().string().starts_with(".terminal-session-")) continue;
    ++locks;
    EXPECT_EQ(FileMode(e.path().string()), 0600);
  }
  EXPECT_EQ(locks, 1);
}

// So too where the session's lock file cannot serve in the configuration
// directory (something else in its place, a file the user may not open, the
// folder open to the group): the turn is then a lock file in the user's own
// folder. A link's target is not touched.
TEST_F(WithoutANode, ProcessesAtOneTerminalAskInTurnWhereTheSessionsFileCannotServe) {
  const struct {
    std::string name;
    std::string make;  // shell commands, with the lock file's path in $f
    bool as_another_user;  // the commands run as a user who is not root, the file root's
  } cases[] = {
      {"a link", "ln -s \"$HOME/target\" \"$f\"", false},
      {"a FIFO", "mkfifo \"$f\"", false},
      {"the folder open to the group", "chmod 0775 \"$HOME/.cvctl\"", false},
      {"a file of root's, 0600", ": > \"$f\" && chmod 0600 \"$f\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_another_user && (geteuid() != 0 || !MissingProgram({"setpriv"}).empty())) continue;
    chmod(home().Path(".cvctl").c_str(), 0700);
    if (c.as_another_user) RunProcess("chown", {"-R", "65534:65534", home().path()});
    const std::string before =
        "f=\"$HOME/.cvctl/.terminal-session-$(ps -o sid= -p $$ | tr -d ' ').lock\" && " + c.make + " && ";
    ExpectThreeInTurn(
        ThreeAtOnce(before, c.as_another_user ? "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \"%s\"" : "%s"),
        prompt_);
    EXPECT_FALSE(std::filesystem::exists(home().Path("target")));
    for (const auto& e : std::filesystem::directory_iterator(home().Path(".cvctl"))) {
      if (e.path().filename().string().starts_with(".terminal-session-")) std::filesystem::remove(e.path());
    }
    if (c.as_another_user) RunProcess("chown", {"-R", "0:0", home().path()});
  }
}

// A service account activated in the file store: its whoami asks for the
// passphrase.
class AuthPrompt : public AuthTour {
 protected:
  void SetUp() override {
    ASSERT_EQ(ActivateServiceAccount(issuer_.url(), "https://127.0.0.1:1").status, 0);
    opts_.env["HOME"] = home().path();
    opts_.timeout = std::chrono::seconds(20);
  }
  SandboxIssuer issuer_{{"--client", "sa:sec:sa@example.com"}};
  const std::string prompt_ = "Enter passphrase to unlock " + home().Path(".cvctl/credentials");
  const std::string whoami_ = CvctlPath() + " --keyring-backend file auth whoami";
  ProcessOptions opts_;
};

// A command sent to the background, with `stty tostop` or without, asks for
// nothing there: job control stops it before it takes the terminal's turn or
// shows the prompt, so that a command in the foreground asks meanwhile; `fg`
// brings its prompt.
TEST_F(AuthPrompt, ABackgroundCommandAsksInTheForeground) {
  for (const std::string tostop : {"stty tostop; ", ""}) {
    SCOPED_TRACE(tostop);
    const std::string script = "set -m; " + tostop + whoami_ +
                               " & until ps -o stat=,args= | grep -q '^T.*whoami'; do sleep 0.05; done; " + whoami_ +
                               "; fg >/dev/null; echo \"status $?\"";
    TerminalResult r = RunOnTerminal("/usr/bin/dash", {"-c", script}, {prompt_, "secret-pass"}, opts_);
    EXPECT_EQ(r.out, "sa@example.com\nsa@example.com\nstatus 0\n") << r.err;
    EXPECT_EQ(r.prompts, 2);
    EXPECT_EQ(r.echoed, prompt_ + "\r\n" + prompt_ + "\r\n");
    EXPECT_TRUE(r.echo_at_exit);
  }
}

// A prompt stopped by SIGSTOP keeps the terminal's turn: a command that
// waits for it says so on the terminal after a second, and asks once the
// holder has ended.
TEST_F(AuthPrompt, AWaitForAStoppedPromptIsShown) {
  // The second command waits for the flock once it has said so.
  const std::string script =
      whoami_ + " & p=$!; until stty -a | grep -qw -- -echo; do sleep 0.05; done; kill -STOP $p; " + whoami_ +
      " & q=$!; until grep -q -- \"-> FLOCK.* $q \" /proc/locks; do sleep 0.05; done; " +
      "kill -TERM $p; kill -CONT $p; wait $q; echo \"status $?\"";
  // Nothing is typed at the first prompt.
  TerminalResult r = RunOnTerminal("/usr/bin/dash", {"-c", script}, {prompt_, "secret-pass", {""}}, opts_);
  EXPECT_EQ(r.out, "sa@example.com\nstatus 0\n") << r.err;
  EXPECT_EQ(r.prompts, 2);
  EXPECT_EQ(r.echoed, prompt_ + kWaitingLine + "\r\n" + prompt_ + "\r\n");
  EXPECT_TRUE(r.echo_at_exit);
}

// Keys pressed before the prompt shows (the second Tab of a completion, a
// line typed ahead) are no part of the passphrase.
TEST_F(AuthPrompt, WhatIsTypedBeforeThePromptIsNoPartOfThePassphrase) {
  const struct {
    std::string typed, echoed;
  } cases[] = {{"\t", "\t"}, {"ahead\r", "ahead\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TerminalAnswer answer{prompt_, "secret-pass"};
    answer.ahead = c.typed;
    TerminalResult r = RunOnTerminal(CvctlPath(), {"--keyring-backend", "file", "auth", "whoami"}, answer, opts_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sa@example.com\n");
    EXPECT_EQ(r.prompts, 1);
    EXPECT_EQ(r.echoed, c.echoed + prompt_ + "\r\n");
  }
}

// With standard error anywhere but the terminal (a file, /dev/null, a pipe,
// another terminal) the prompt and its line break go to the terminal the
// passphrase is read from, and nothing of them to standard error.
TEST_F(AuthTour, ThePromptShowsOnTheTerminalWhenStandardErrorIsElsewhere) {
  SandboxIssuer issuer({"--client", "sa:sec:sa@example.com"});
  ASSERT_EQ(ActivateServiceAccount(issuer.url(), "https://127.0.0.1:1").status, 0);
  const std::string prompt = "Enter passphrase to unlock " + home().Path(".cvctl/credentials");
  int other_master = -1, other = -1;
  ASSERT_EQ(openpty(&other_master, &other, nullptr, nullptr, nullptr), 0);
  fcntl(other_master, F_SETFL, fcntl(other_master, F_GETFL) | O_NONBLOCK);
  const std::string log = home().Path("err.log");
  ProcessOptions o;
  o.env["HOME"] = home().path();
  o.timeout = std::chrono::seconds(30);
  for (const std::string& redirect : {std::string(), "2>" + log, std::string("2>/dev/null"), std::string("2>&1 | cat"),
                                     std::string("2>") + ttyname(other)}) {
    SCOPED_TRACE(redirect);
    const std::string cmd = CvctlPath() + " --keyring-backend file auth whoami " + redirect;
    TerminalResult r = RunOnTerminal("/usr/bin/dash", {"-c", cmd}, {prompt, "secret-pass"}, o);
    EXPECT_EQ(r.status, 0) << r.echoed;
    EXPECT_EQ(r.out, "sa@example.com\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.prompts, 1);
    EXPECT_EQ(r.echoed, prompt + "\r\n");
  }
  EXPECT_EQ(ReadFile(log), "");
  char buf[256];
  EXPECT_LE(read(other_master, buf, sizeof buf), 0) << "shown on the other terminal";
  close(other_master);
  close(other);
}

}  // namespace
}  // namespace cv::e2e
