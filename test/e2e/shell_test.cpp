// The built program as a process: exit statuses, what goes to which stream,
// and the start-up directory.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "test/e2e/support/process.h"
#include "test/e2e/support/terminal.h"

namespace cv::e2e {
namespace {

class ShellTest : public ::testing::Test {
 protected:
  ProcessResult Cvctl(const std::vector<std::string>& args, ProcessOptions opts = {}) {
    return RunCvctl(args, home_.path(), std::move(opts));
  }
  std::string Dir() const { return home_.Path(".cvctl"); }
  TempDir home_;
};

TEST_F(ShellTest, BareRootShowsHelpAndCreatesTheDirectory) {
  ProcessResult r = Cvctl({});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Manage Corvane Cloud resources.\n\nUsage:\n  cvctl [flags]\n  cvctl [command]\n"));
  EXPECT_TRUE(r.out.ends_with("Use \"cvctl [command] --help\" for more information about a command.\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Exists(Dir()));
  EXPECT_FALSE(Exists(Dir() + "/config"));
}

TEST_F(ShellTest, FailuresSplitAcrossStreamsWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err_head;
    bool dir_created;
  };
  const Case cases[] = {
      {{"nosuch"},
       "unknown command \"nosuch\" for \"cvctl\"\n",
       "Error: unknown command \"nosuch\" for \"cvctl\"\nRun 'cvctl --help' for usage.\n",
       false},
      {{"version", "--nosuch"}, "unknown flag: --nosuch\n", "Error: unknown flag: --nosuch\nUsage:\n", false},
      {{"config", "set", "-n"}, "flag needs an argument: 'n' in -n\n", "Error: flag needs an argument: 'n' in -n\n",
       false},
      {{"--config-dir", "", "version", "-o", "table", "--client"},
       "--output must be 'yaml' or 'json'\n",
       "Error: --output must be 'yaml' or 'json'\nUsage:\n  cvctl version [flags]\n",
       true},
      // The process ends itself: one message on standard error only.
      {{"config", "set", "-n", "x"}, "",
       "No configuration file exists; please initialize with `cvctl config init`.\n", true},
  };
  for (const Case& c : cases) {
    TempDir home;
    ProcessResult r = RunCvctl(c.args, home.path());
    EXPECT_EQ(r.status, 1) << c.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(r.err.starts_with(c.err_head)) << r.err;
    EXPECT_EQ(Exists(home.Path(".cvctl")), c.dir_created) << c.out;
  }
}

TEST_F(ShellTest, MissingParentDirectory) {
  const std::string dir = home_.Path("no/such");
  ProcessResult r = Cvctl({"version", "--client"}, {.env = {{"CVCTL_CONFIG_DIR", dir}}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "mkdir " + dir + ": no such file or directory\n");
  EXPECT_TRUE(r.err.starts_with("Error: mkdir " + dir + ": no such file or directory\nUsage:\n")) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n\n"));

  r = Cvctl({"version", "--client", "-h"}, {.env = {{"CVCTL_CONFIG_DIR", dir}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Print the client and server version information.\n"));
}

TEST_F(ShellTest, ConfigInitThenSet) {
  ProcessResult r = Cvctl({"config", "init"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Wrote configuration file.\n");
  EXPECT_EQ(FileMode(Dir() + "/config"), 0600);

  r = Cvctl({"config", "set", "--logs-instance", "i1", "-n", "team"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Updated configuration file.\n");
  const std::string file = ReadFile(Dir() + "/config");
  EXPECT_NE(file.find("context:\n  namespace: team\n"), std::string::npos) << file;
  EXPECT_NE(file.find("  instance: i1\n"), std::string::npos) << file;

  // Without a setting: the help on standard output, status 1.
  r = Cvctl({"config", "set"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("Set configuration setting(s).\n")) << r.out;
  EXPECT_EQ(r.err, "");
}

// A value that the writer puts in a literal block (a line separator first,
// then a newline) is read back by every later command.
TEST_F(ShellTest, ConfigSetValueWithLineSeparatorsStaysReadable) {
  ASSERT_EQ(Cvctl({"config", "init"}).status, 0);
  const std::string server = "\xE2\x80\xA8" "a\nb";
  ProcessResult r = Cvctl({"config", "set", "--server", server});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Cvctl({"config", "set", "-n", "team"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string file = ReadFile(Dir() + "/config");
  EXPECT_NE(file.find("server: |2-\n\xE2\x80\xA8  a\n  b\n"), std::string::npos) << file;
}

// Killed at any moment, `config set` leaves the old file or the new one,
// never an empty or partial one, and no temporary file stays behind for long.
TEST_F(ShellTest, ConfigSetKilledMidwayLeavesAWholeFile) {
  ASSERT_EQ(Cvctl({"config", "init"}).status, 0);
  ASSERT_EQ(Cvctl({"config", "set", "-n", "other"}).status, 0);
  const std::string file = Dir() + "/config";
  const std::string a = ReadFile(file);
  ASSERT_EQ(Cvctl({"config", "set", "-n", "team"}).status, 0);
  const std::string b = ReadFile(file);
  ASSERT_NE(a, b);

  ProcessOptions opts;
  opts.env = {{"HOME", home_.path()}};
  auto spawn = [&](const std::string& ns) {
    ExecVectors exec(CvctlPath(), {"config", "set", "-n", ns}, opts);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, CvctlPath().c_str(), &fa, nullptr, exec.argv(), exec.envp()), 0);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  };
  // One whole run gives the span to aim the kills at.
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(spawn("other"), &status, 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(ReadFile(file), a);

  std::mt19937 rng(7);
  std::uniform_int_distribution<long> delay(0, span.count() * 5 / 4);
  for (int i = 0; i < 300; ++i) {
    pid_t pid = spawn(i % 2 == 0 ? "team" : "other");
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    const std::string now = ReadFile(file);
    ASSERT_TRUE(now == a || now == b) << "run " << i << " left " << now.size() << " bytes";
  }
  ASSERT_EQ(Cvctl({"config", "set", "-n", "team"}).status, 0);
  EXPECT_EQ(ReadFile(file), b);
  EXPECT_EQ(FileMode(file), 0600);
  for (const auto& e : std::filesystem::directory_iterator(Dir())) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

// The programs the tests run start as from an interactive shell, every
// signal at its default and none blocked, whatever the test process began
// with (here SIGINT and SIGQUIT ignored, as in a background job of a
// script, and SIGUSR1 blocked) and however many programs ran before them.
TEST_F(ShellTest, ProgramsStartWithEverySignalAtItsDefault) {
  // The signals of /proc's mask `name` that are the program's own (not the
  // two that the C library keeps for its threads, which posix_spawn ignores).
  auto field = [](const std::string& status, const std::string& name) {
    const size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos) return ~0ull;
    sigset_t all;
    sigfillset(&all);
    unsigned long long own = 0;
    for (int sig = 1; sig <= 64; ++sig) own |= sigismember(&all, sig) == 1 ? 1ull << (sig - 1) : 0;
    return std::stoull(status.substr(at + name.size() + 2), nullptr, 16) & own;
  };
  struct sigaction ignore {}, saved_int {}, saved_quit {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &saved_int);
  sigaction(SIGQUIT, &ignore, &saved_quit);
  sigset_t usr1, saved_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &saved_mask);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ProcessOptions o;
    o.in = "x";  // a pipe written to, as the runner does for standard input
    for (const std::string& status : {RunProcess("cat", {"-", "/proc/self/status"}, o).out,
                                      RunOnTerminal("cat", {"-", "/proc/self/status"}, {}, o, true).out}) {
      EXPECT_EQ(field(status, "SigIgn"), 0u) << status;
      EXPECT_EQ(field(status, "SigBlk"), 0u) << status;
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  sigaction(SIGINT, &saved_int, nullptr);
  sigaction(SIGQUIT, &saved_quit, nullptr);
}

TEST_F(ShellTest, VersionClientForms) {
  ProcessResult r = Cvctl({"version", "--client", "--short"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Client Version: 0.14.2\n");
  EXPECT_EQ(r.err, "");

  r = Cvctl({"version", "--client"});
  EXPECT_TRUE(r.out.starts_with("Client Version: version.Info{Major:\"0\", Minor:\"14\", GitVersion:\"0.14.2\", "));
  EXPECT_NE(r.out.find(", GitTreeState:\""), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("\"}\n"));

  r = Cvctl({"version", "-o", "json", "--client"});
  EXPECT_TRUE(r.out.starts_with("{\n  \"clientVersion\": {\n    \"major\": \"0\",\n    \"minor\": \"14\",\n"));
  EXPECT_TRUE(r.out.ends_with("\n  }\n}"));  // no final line break

  r = Cvctl({"version", "-o", "yaml", "--client"});
  EXPECT_TRUE(r.out.starts_with("clientVersion:\n  buildDate: \""));
  EXPECT_NE(r.out.find("\n  major: \"0\"\n  minor: \"14\"\n  platform: "),
            std::string::npos);
  EXPECT_TRUE(r.out.ends_with("\n"));
}

}  // namespace
}  // namespace cv::e2e
