// File names in the messages of the manifest walk and of the reading of
// manifests, side by side with kubectl. kubectl writes a name as it is where
// its message does not quote it; cvctl escapes what could drive a terminal
// (ESC ] 0 ; ... BEL, ESC [31m, U+009B) as Go quotes it, and otherwise writes
// kubectl's text: the same message with the name's control characters
// escaped, and no control byte on standard error.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

// Two names' worth of terminal control: one with a "[" (not in patterns).
const std::string kControls = "\x1b]0;PWNED\a\x1b[31m\xc2\x9b";
const std::string kControlsShown = "\\x1b]0;PWNED\\a\\x1b[31m\\u009b";
const std::string kNoBracket = "\x1b]0;PWNED\a\xc2\x9b";
const std::string kNoBracketShown = "\\x1b]0;PWNED\\a\\u009b";

// Whether `s` holds a control character other than a line end: C0, DEL or
// C1 (U+0080 to U+009F, or such a byte on its own).
bool HasControl(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7f || (c >= 0x80 && c <= 0x9f)) return true;
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9f) return true;
  }
  return false;
}

class WalkNamesConformance : public ConformanceTest<WalkNamesConformance> {
 public:
  static void SeedSandbox(SandboxAPIServer&) {}

 protected:
  std::string Put(const std::string& rel, const std::string& text = "key: [\n") {
    std::filesystem::create_directories(std::filesystem::path(dir_.Path(rel)).parent_path());
    WriteFile(dir_.Path(rel), text, 0644);
    return dir_.Path(rel);
  }

  // The names' controls escaped.
  static std::string Shown(const std::string& s) {
    return ReplaceAll(ReplaceAll(s, kControls, kControlsShown), kNoBracket, kNoBracketShown);
  }

  // kubectl's answer with the names' controls escaped is cvctl's; with
  // `raw_in_kubectl`, kubectl's holds one of them raw.
  void Same(const std::vector<std::string>& k, const std::vector<std::string>& c, bool raw_in_kubectl = true) {
    SCOPED_TRACE(Shown(JoinArgs(c)));
    const auto want = Kubectl(k);
    const auto got = Cvctl(c);
    if (raw_in_kubectl) {
      EXPECT_TRUE(want.err.find(kControls) != std::string::npos || want.err.find(kNoBracket) != std::string::npos)
          << Shown(want.err);
    }
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, ReplaceAll(Shown(want.err), "kubectl", "cvctl"));
    EXPECT_EQ(got.status, want.status);
    EXPECT_FALSE(HasControl(got.err)) << Shown(got.err);
  }
  // The client dry run of create, and get, of `path` (and `flag`).
  void SameReading(const std::string& path, bool raw_in_kubectl = true, const std::string& flag = "") {
    std::vector<std::string> k = {"create", "--dry-run=client", "-o", "name"}, c = {"create", "--dry-run", "-o", "name"};
    std::vector<std::string> g = {"get"};
    for (auto* v : {&k, &c, &g}) {
      v->insert(v->end(), {"-f", path});
      if (!flag.empty()) v->push_back(flag);
    }
    Same(k, c, raw_in_kubectl);
    Same(g, g, raw_in_kubectl);
  }
};

TEST_F(WalkNamesConformance, NamesInParseAndOpenFailures) {
  // A name without controls: kubectl's text as it is.
  SameReading(Put("plain/bad.yaml"), false);
  // Named, walked, matched by a pattern, walked recursively.
  SameReading(Put("bad" + kControls + ".yaml"));
  Put("walk/bad" + kNoBracket + ".yaml");
  SameReading(dir_.Path("walk"));
  SameReading(dir_.Path("walk/bad*"));
  Put("deep/sub" + kControls + "/bad.yaml");
  SameReading(dir_.Path("deep"), true, "-R");
  // A directory's link read as a file; a dangling link in a directory.
  const std::string link = dir_.Path("link" + kControls);
  ASSERT_EQ(symlink(dir_.path().c_str(), link.c_str()), 0);
  SameReading(link);
  std::filesystem::create_directories(dir_.Path("dangling"));
  ASSERT_EQ(symlink("nowhere", dir_.Path("dangling/b" + kNoBracket + ".yaml").c_str()), 0);
  SameReading(dir_.Path("dangling"));
  // A pattern's match with no manifest in it.
  std::filesystem::create_directories(dir_.Path("empty" + kNoBracket));
  SameReading(dir_.Path("empt*"));
  // A URL is quoted by both.
  SameReading("http://127.0.0.1:9/" + kControls, false);
  // The body of --raw.
  Same({"create", "--raw", "/apis/x", "-f", dir_.Path("missing" + kControls)},
       {"create", "--raw", "/apis/x", "-f", dir_.Path("missing" + kControls)});
  Same({"delete", "--raw", "/apis/x", "-f", dir_.Path("missing" + kControls)},
       {"delete", "--raw", "/apis/x", "-f", dir_.Path("missing" + kControls)});
}

// Files and directories that cannot be read or searched.
TEST_F(WalkNamesConformance, NamesInPermissionFailures) {
  auto under = WhereFileModesHold();
  if (!under) GTEST_SKIP() << "file modes cannot be made to hold here";
  run_under_ = *under;
  chmod(dir_.path().c_str(), 0755);
  const std::string unread = Put("unread" + kControls + ".yaml", "a: 1\n");
  ASSERT_EQ(chmod(unread.c_str(), 0), 0);
  SameReading(unread);
  std::filesystem::create_directories(dir_.Path("locked/sub" + kControls));
  ASSERT_EQ(chmod(dir_.Path("locked/sub" + kControls).c_str(), 0), 0);
  SameReading(dir_.Path("locked"));
  const std::string inside = Put("closed" + kNoBracket + "/f.yaml", "a: 1\n");
  ASSERT_EQ(chmod(dir_.Path("closed" + kNoBracket).c_str(), 0), 0);
  SameReading(inside);
}

}  // namespace
}  // namespace cv::e2e
