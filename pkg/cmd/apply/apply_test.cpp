/*
 * Tests the wrapped apply command without running it: flags are parsed and the pre-run hook is
 * called directly, so a null factory is enough.
 */
#include "pkg/cmd/apply/apply.h"

#include <gtest/gtest.h>

#include <sstream>

namespace cv::cmd::apply {
namespace {

struct Streams {
  std::istringstream in;
  std::ostringstream out, err;
  // Points at the members above, so a Streams must stay where it was built while a command uses
  // it.
  IOStreams io{&in, &out, &err, ""};
};

TEST(CvctlApplyTest, FieldManagerDefaultsToCvctlAsIfGiven) {
  struct Case {
    std::vector<std::string> given;
    // With no flag the hook fills in "cvctl", "mine" is kept, and an explicit empty value counts
    // as given and stays empty.
    std::string want;
  } cases[] = {{{}, "cvctl"}, {{"--field-manager", "mine"}, "mine"}, {{"--field-manager="}, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    Streams s;
    auto cmd = NewCmdApply(nullptr, s.io);
    ASSERT_TRUE(cmd->ParseFlags(c.given).has_value());
    // An empty std::function would throw when called, so the hook is checked first.
    ASSERT_TRUE(cmd->PreRunE);
    ASSERT_TRUE(cmd->PreRunE(*cmd, {}).has_value());
    const cli::Flag* f = cmd->Flags().Lookup("field-manager");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Value->String(), c.want);
    EXPECT_TRUE(f->Changed);
  }
}

TEST(CvctlApplyTest, OnlyFilenameShown) {
  Streams s;
  auto cmd = NewCmdApply(nullptr, s.io);
  EXPECT_EQ(cmd->Use, "apply (-f FILENAME | -k DIRECTORY)");
  EXPECT_EQ(cmd->Short, "Apply a configuration to a resource by filename or stdin");
  std::vector<std::string> shown;
  cmd->Flags().VisitAll([&](cli::Flag& f) {
    if (!f.Hidden) shown.push_back(f.Name);
  });
  // Compares the full list, so any other flag left visible fails the test.
  EXPECT_EQ(shown, std::vector<std::string>{"filename"});
  // Hidden flags still parse.
  EXPECT_TRUE(cmd->ParseFlags({"--server-side", "--dry-run=server", "--prune", "-l", "a=b"}).has_value());
  for (cli::Command* sub : cmd->Commands()) EXPECT_TRUE(sub->Hidden) << sub->Name();
}

}  // namespace
}  // namespace cv::cmd::apply
