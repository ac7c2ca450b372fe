// The completion scripts loaded in real shells, completing through the
// program's __complete command.

#include <gtest/gtest.h>

#include <cstdlib>

#include "test/e2e/support/process.h"

namespace cv::e2e {
namespace {

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* shell : {"bash", "zsh", "fish"}) {
      ProcessResult r = RunCvctl({"completion", shell}, home_.path());
      ASSERT_EQ(r.status, 0) << r.err;
      WriteFile(home_.Path(std::string("script.") + shell), r.out);
    }
  }

  // Runs `code` in `shell` with the program on PATH.
  ProcessResult Shell(const std::vector<std::string>& argv, const std::string& code) {
    std::string path = CvctlPath();
    path = path.substr(0, path.rfind('/'));
    const char* sys = std::getenv("PATH");
    ProcessOptions o;
    o.env = {{"HOME", home_.path()}, {"PATH", path + ":" + (sys != nullptr ? sys : "/usr/bin:/bin")},
             {"SCRIPT_DIR", home_.path()}};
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
    int cword;
    std::string line;
    std::string out;
  };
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
  ProcessResult r = Shell({"fish", "--no-config", "-c"},
                          "source $SCRIPT_DIR/script.fish\n"
                          "complete -C 'cvctl con'\n"
                          "complete -C 'cvctl config set --ser'\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "config\tConfiguration-related commands.\n"
            "--server\tSet the service URL for Corvane Cloud API.\n");
}

}  // namespace
}  // namespace cv::e2e
