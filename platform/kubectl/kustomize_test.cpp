/*
 * Checks the choice of program and the handling of its output against shell scripts that stand in
 * for kubectl and kustomize. The fixture gives each test a fresh directory and restores PATH and
 * the working directory afterwards. One test only inspects the argv for several PATH values; the
 * other runs a script whose behaviour is picked by a mode file rewritten before each case.
 */
#include "platform/kubectl/kustomize.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cv::kubectl {
namespace {

namespace fs = std::filesystem;

// Directories of fake programs; PATH is pointed at them while a test runs.
class KustomizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kustomize-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl holds the real path afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    if (const char* p = std::getenv("PATH")) old_path_ = p;
    old_cwd_ = fs::current_path();
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    // A test may have moved into a directory below dir_, so the old one is restored before the
    // removal.
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  std::string Program(const std::string& sub, const std::string& name, const std::string& body, int mode = 0755) {
    fs::create_directories(dir_ + "/" + sub);
    std::string path = dir_ + "/" + sub + "/" + name;
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), mode);
    return path;
  }
  std::string dir_, old_path_;
  fs::path old_cwd_;
};

TEST_F(KustomizeTest, CommandPrefersKubectlAndEndsOptions) {
  std::string both = dir_ + "/both", only = dir_ + "/only", plain = dir_ + "/plain";
  std::string kubectl = Program("both", "kubectl", "exit 0");
  Program("both", "kustomize", "exit 0");
  std::string kustomize = Program("only", "kustomize", "exit 0");
  Program("plain", "kubectl", "exit 0", 0644);  // not executable

  struct Case {
    std::string path_env;
    std::vector<std::string> want;
  };
  // In the second case the kubectl in `plain` is passed over for its 0644 mode and the empty entry
  // between the colons is skipped, which leaves kustomize in `only`.
  const std::vector<Case> cases = {
      {both, {kubectl, "kustomize", "--", "-dir"}},
      {plain + "::" + only, {kustomize, "build", "--", "-dir"}},
  };
  for (const auto& c : cases) {
    auto got = KustomizeCommand("-dir", c.path_env);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
  // Relative entries (the working directory) are not searched.
  fs::current_path(both);
  for (std::string path_env : {plain, std::string(""), std::string(".:both")}) {
    auto none = KustomizeCommand("dir", path_env);
    ASSERT_FALSE(none) << path_env;
    EXPECT_EQ(none.error().message(),
              "-k needs the kustomize program: neither \"kubectl\" nor \"kustomize\" is installed (looked up in PATH)");
  }
}

TEST_F(KustomizeTest, RunsTheProgramAndSeparatesWarningsFromErrors) {
  // Each fake prints its arguments (one per line) to stdout, reads nothing
  // from stdin and behaves by the mode in $dir/mode.
  std::string body = "for a; do echo \"- $a\"; done\n"
                     "cat\n"
                     "case $(cat '" + dir_ + "/mode') in\n"
                     "warn) echo '# Warning: deprecated' >&2 ;;\n"
                     "klog) echo '# Warning: w1' >&2\n"
                     "      printf '%s\\n' 'E1215 10:18:32.669996   30885 run.go:72] \"command failed\" "
                     "err=\"must build at directory: \\\"x\\\" missing\\nline 2\"' >&2; exit 1 ;;\n"
                     "cobra) echo 'Error: accumulating resources: boom' >&2; echo 'Usage:' >&2; exit 1 ;;\n"
                     "other) echo 'segfault somewhere' >&2; exit 2 ;;\n"
                     "silent) exit 3 ;;\n"
                     "huge) head -c 70000000 /dev/zero ;;\n"
                     "esac\n";
  Program("bin", "kubectl", body);
  // The fake comes first to win over an installed kubectl; the system directories follow because
  // the script itself calls cat and head.
  setenv("PATH", (dir_ + "/bin:/usr/bin:/bin").c_str(), 1);

  struct Case {
    std::string mode;
    std::string out;       // "" when it fails
    std::string error;
    std::string warnings;
  };
  // The leading dash, space, semicolon and $(x) must come back as one unchanged argument, which a
  // shell would have split or expanded.
  const std::string dir = "-odd dir; $(x)";
  const std::string args = "- kustomize\n- --\n- " + dir + "\n";
  // "klog" also checks that \" and \n are decoded, "cobra" that the usage line is dropped. "huge"
  // writes 70,000,000 bytes, above the cap of 67,108,864.
  const std::vector<Case> cases = {
      {"ok", args, "", ""},
      {"warn", args, "", "# Warning: deprecated\n"},
      {"klog", "", "must build at directory: \"x\" missing\nline 2", "# Warning: w1\n"},
      {"cobra", "", "accumulating resources: boom", ""},
      {"other", "", "segfault somewhere", ""},
      {"silent", "", dir_ + "/bin/kubectl failed with exit status 3", ""},
      {"huge", "", "the output of kustomize for " + dir + " is larger than 64 MiB", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::ofstream(dir_ + "/mode") << c.mode;
    std::ostringstream warnings;
    auto got = RunKustomize(dir, &warnings);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.out);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
    }
    EXPECT_EQ(warnings.str(), c.warnings);
  }
}

}  // namespace
}  // namespace cv::kubectl
