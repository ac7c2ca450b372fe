// The built program as a process: exit statuses, what goes to which stream,
// and the start-up directory.

#include <gtest/gtest.h>

#include "test/e2e/support/process.h"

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
