/*
 * Tests word splitting and the buffer helpers as plain functions, and the launching code with real
 * processes. The EditorTest fixture points TMPDIR at a scratch directory and writes small shell
 * scripts that stand in for the editor. Each script logs what it was given before it acts, so a
 * test can check the arguments, file mode and content the editor saw as well as the text that came
 * back. Leftover files are found by counting the entries in the temporary directory.
 */
#include "platform/kubectl/editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

namespace cv::kubectl {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "", so the comparison in the test fails rather than this
// helper.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A scratch directory, used as TMPDIR while the test runs.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "editor-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so `tmpl` holds the real name only after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    const char* old = std::getenv("TMPDIR");
    if (old) old_tmpdir_ = old;
    // Recorded separately because an unset TMPDIR and an empty one must be restored differently.
    had_tmpdir_ = old != nullptr;
    // The name holds blanks, a semicolon and a command substitution: were the path ever passed
    // through a shell, it would split or create a file called INJECTED.
    fs::create_directories(dir_ + "/tmp dir $(touch INJECTED); x");
    tmp_ = dir_ + "/tmp dir $(touch INJECTED); x";
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    fs::remove_all(dir_);
  }
  // An editor script: logs its arguments (one per line) and the file's mode
  // and content to `log`, then runs `action` with the file as $last.
  std::string Script(const std::string& action) {
    std::string path = dir_ + "/ed it.sh";
    // The unnamed stream is closed at the end of this statement, so the script is complete before
    // it is run. The empty `for last` loop leaves the final argument, the file being edited, in
    // $last.
    std::ofstream(path) << "#!/bin/sh\n"
                           "for last; do :; done\n"
                           "log='" + dir_ + "/log'\n"
                           "echo \"argc=$#\" > \"$log\"\n"
                           "for a; do echo \"arg=$a\" >> \"$log\"; done\n"
                           "stat -c 'mode=%a' \"$last\" >> \"$log\"\n"
                           "cat \"$last\" >> \"$log\"\n" +
                               action + "\n";
    // The script is executed directly, so it needs the execute bit.
    chmod(path.c_str(), 0755);
    return path;
  }
  // Counts direct entries only; zero means no temporary file was left behind.
  size_t FilesInTmp() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(tmp_), fs::directory_iterator{}));
  }

  std::string dir_, tmp_, old_tmpdir_;
  bool had_tmpdir_ = false;
};

TEST(SplitShellWordsTest, SplitsAsAShellWithoutExpanding) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"vi", {"vi"}},
      {"  code  --wait\t-n ", {"code", "--wait", "-n"}},
      {"'/opt/my editor/ed' -x", {"/opt/my editor/ed", "-x"}},
      {R"("/opt/my editor/ed" "a \"q\" \\ \$ \x")", {"/opt/my editor/ed", R"(a "q" \ $ \x)"}},
      {R"(a\ b c\"d)", {"a b", "c\"d"}},
      {"a'b c'\"d e\"f", {"ab cd ef"}},
      {"ed '' \"\"", {"ed", "", ""}},
      {"ed $HOME `id` $(id) ~ *", {"ed", "$HOME", "`id`", "$(id)", "~", "*"}},
      {"ed 'it''s'", {"ed", "its"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = SplitShellWords(c.in);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
  // In the last input the backslash escapes the second quote, so the string is never closed.
  for (std::string bad : {"ed 'x", "ed \"x", "ed \"x\\\""}) {
    EXPECT_FALSE(SplitShellWords(bad)) << bad;
  }
}

TEST(EditorFromEnvTest, KubeEditorThenEditorThenVi) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> want;  // empty: an error
  };
  // A blank KUBE_EDITOR falls through to EDITOR, but an unterminated one is an error even though
  // EDITOR is usable. A quoted empty first word names no program and fails too.
  const std::vector<Case> cases = {
      {{{"KUBE_EDITOR", "nano -w"}, {"EDITOR", "emacs"}}, {"nano", "-w"}},
      {{{"EDITOR", "emacs -nw"}}, {"emacs", "-nw"}},
      {{{"KUBE_EDITOR", "  "}, {"EDITOR", "emacs"}}, {"emacs"}},
      {{{"KUBE_EDITOR", ""}}, {"vi"}},
      {{}, {"vi"}},
      {{{"KUBE_EDITOR", "'unterminated"}, {"EDITOR", "emacs"}}, {}},
      {{{"EDITOR", "'' -x"}}, {}},
  };
  for (const auto& c : cases) {
    // The returned pointer refers to a string inside c.env, which outlives the FromEnv call.
    auto lookup = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    auto ed = Editor::FromEnv(lookup);
    if (c.want.empty()) {
      EXPECT_FALSE(ed);
      continue;
    }
    ASSERT_TRUE(ed) << ed.error().message();
    EXPECT_EQ(ed->Args(), c.want);
  }
}

TEST_F(EditorTest, EditsAPrivateTemporaryFileAndRemovesIt) {
  // Runs after the logging part of the script, so the log has the original content and
  // LaunchTempFile returns the new one.
  std::string script = Script("printf 'changed\\n' > \"$last\"");
  // The setting's words are the program and its arguments; the path is one more.
  auto words = SplitShellWords("'" + script + "' --flag 'two words' \"$(touch INJECTED2)\"");
  ASSERT_TRUE(words);
  Editor ed(*words);
  auto edited = ed.LaunchTempFile("cvctl-edit-", ".yaml", "original: 1\n");
  ASSERT_TRUE(edited) << edited.error().message();
  EXPECT_EQ(*edited, "changed\n");

  std::string log = Slurp(dir_ + "/log");
  std::istringstream lines(log);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  // One line for the count, four for the arguments, then the mode and the single line of content.
  ASSERT_EQ(got.size(), 7u) << log;
  // Three arguments come from the setting and the fourth is the file's path.
  EXPECT_EQ(got[0], "argc=4");
  EXPECT_EQ(got[1], "arg=--flag");
  EXPECT_EQ(got[2], "arg=two words");
  EXPECT_EQ(got[3], "arg=$(touch INJECTED2)");
  EXPECT_TRUE(got[4].starts_with("arg=" + tmp_ + "/cvctl-edit-")) << got[4];
  EXPECT_TRUE(got[4].ends_with(".yaml"));
  EXPECT_EQ(got[5], "mode=600");
  EXPECT_EQ(got[6], "original: 1");
  EXPECT_EQ(FilesInTmp(), 0u);
  // A substitution would create its file in the working directory of whatever ran it, so the
  // scratch directory, the temporary directory and the current one are all checked.
  for (const char* injected : {"INJECTED", "INJECTED2"}) {
    EXPECT_FALSE(fs::exists(dir_ + "/" + injected));
    EXPECT_FALSE(fs::exists(tmp_ + "/" + injected));
    EXPECT_FALSE(fs::exists(injected));
  }
}

TEST_F(EditorTest, FailuresStillRemoveTheFile) {
  struct Case {
    std::vector<std::string> args;  // empty: the script with `action`
    std::string action;
    std::string want;
  };
  // In order: a non-zero exit, death by a signal, an editor that succeeds but deletes the file so
  // that reading it back fails, a bare name not found in PATH, and a missing program given by
  // path, which gets the general message.
  const std::vector<Case> cases = {
      {{}, "exit 3", "there was a problem with the editor \"" + dir_ + "/ed it.sh\""},
      {{}, "kill -9 $$", "there was a problem with the editor \"" + dir_ + "/ed it.sh\""},
      {{}, "rm \"$last\"", "no such file or directory"},
      {{"no-such-editor-program", "-x"}, "", "unable to launch the editor \"no-such-editor-program -x\""},
      {{dir_ + "/missing/ed"}, "", "there was a problem with the editor \"" + dir_ + "/missing/ed\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action + c.want);
    // Script() rewrites the same file each time, so each case replaces the previous action.
    Editor ed(c.args.empty() ? std::vector<std::string>{Script(c.action)} : c.args);
    auto edited = ed.LaunchTempFile("cvctl-edit-", ".json", "{}");
    ASSERT_FALSE(edited);
    EXPECT_NE(edited.error().message().find(c.want), std::string::npos) << edited.error().message();
    EXPECT_EQ(FilesInTmp(), 0u);
  }
}

TEST_F(EditorTest, KeptFileIsPrivate) {
  auto path = WriteKeptTempFile("cvctl-edit-", ".yaml", "a: 1\n");
  ASSERT_TRUE(path) << path.error().message();
  struct stat st{};
  ASSERT_EQ(stat(path->c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Slurp(*path), "a: 1\n");
  EXPECT_EQ(path->front(), '/');
}

// An emptied buffer aborts at once, before validation would reopen it, also
// after an invalid edit; the header says so.
TEST_F(EditorTest, AnEmptiedBufferAbortsTheEdit) {
  struct Case {
    std::string name;
    std::string action;  // $n: the launch, from 1
    int launches;
    std::string err;
  };
  // In the last case the first launch deletes the kind line, so validation fails and the buffer is
  // reopened; the second launch empties it. The expected output therefore has the validation error
  // followed by the cancellation.
  const std::vector<Case> cases = {
      {"emptied", ": > \"$last\"", 1, "Edit cancelled, saved file was empty.\n"},
      {"only comments left", "printf '# a\\n\\n  # b\\n' > \"$last\"", 1, "Edit cancelled, saved file was empty.\n"},
      {"emptied after an invalid edit",
       "if [ $n = 1 ]; then sed -i '/^kind:/d' \"$last\"; else : > \"$last\"; fi", 2,
       "error: configmaps \"a\" is invalid\nEdit cancelled, saved file was empty.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string count = dir_ + "/count";
    // Starts every case at launch 1.
    std::filesystem::remove(count);
    // Each launch is a new process, so the launch number is kept in a file: every run appends a
    // line, and the line count becomes $n.
    Editor ed({Script("echo x >> '" + count + "'; n=$(wc -l < '" + count + "'); " + c.action)});
    EditSession session;
    session.program = "cvctl";
    session.intro = {"an empty file will abort the edit."};
    session.validate = true;
    session.unique_keys = true;
    session.what = "configmaps \"a\"";
    int applied = 0;
    session.apply = [&](std::vector<nlohmann::json>&) -> Result<void> {
      ++applied;
      return {};
    };
    std::ostringstream err;
    auto r = session.Run(ed, "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: a\n", err);
    // Aborting with an empty buffer is a success for the caller, not an error.
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(applied, 0);
    std::string launched;
    // The count file holds one "x" line per launch, so this also proves the editor was not opened
    // again.
    for (int i = 0; i < c.launches; ++i) launched += "x\n";
    EXPECT_EQ(Slurp(count), launched);
    EXPECT_EQ(FilesInTmp(), 0u);
  }
}

TEST(EditBufferTest, ValidationRefusesRepeatedKeysWhenAsked) {
  const std::string text = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: a\n  name: b\n";
  EXPECT_EQ(CheckEdited(text, true), "yaml: unmarshal errors:\n  line 5: key \"name\" already set in map");
  // By default a repeated key is accepted.
  EXPECT_EQ(CheckEdited(text), "");
}

TEST(EditBufferTest, CommentsAndEmptiness) {
  // Only whole comment lines go: the "#!" line, the trailing comment after a value and the blank
  // line all stay.
  EXPECT_EQ(ManualStrip("# head\n  # indented\n#!keep\na: 1 # not a comment line\n\n#\nb: 2"),
            "#!keep\na: 1 # not a comment line\n\nb: 2");
  struct Case {
    std::string a, b;
    bool same;
  };
  // Layout and comments do not matter when both sides parse, but types do: 1 is a number and '1' a
  // string. In the last pair neither side parses, so a single trailing blank makes them differ.
  const std::vector<Case> cases = {
      {"# header\na: 1\nb: [1, 2]\n", "a:    1\nb:\n- 1\n- 2\n# trailing\n", true},
      {"a: 1\n", "a: 2\n", false},
      {"a: 1\n", "a: '1'\n", false},
      {"# x\na: [\n", "a: [\n", true},  // unparsable: compared as stripped text
      {"a: [\n", "a: [ \n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameWithoutComments(c.a, c.b), c.same) << c.a << " vs " << c.b;
  EXPECT_FALSE(HasContentLines(""));
  // Blank lines and indented comments are not content.
  EXPECT_FALSE(HasContentLines("# a\n   \n\t# b\n"));
  EXPECT_TRUE(HasContentLines("# a\n  x\n"));
}

// The bare "#" line closes the introduction and then each reason, so one reason gives two of them.
TEST(EditBufferTest, HeaderWithReasons) {
  EXPECT_EQ(EditHeader({"Please edit below.", "Lines beginning with a '#' will be ignored."},
                       {{"kinds \"a\" was not valid", {"<nil>: kind not set", "second"}}}),
            "# Please edit below.\n"
            "# Lines beginning with a '#' will be ignored.\n"
            "#\n"
            "# kinds \"a\" was not valid:\n"
            "# * <nil>: kind not set\n"
            "# * second\n"
            "#\n");
}

}  // namespace
}  // namespace cv::kubectl
