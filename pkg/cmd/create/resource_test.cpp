/*
 * Checks the two argument helpers, the namespace split and the NAME count, with tables of inputs
 * and exact results.
 */
#include "pkg/cmd/create/resource.h"

#include <gtest/gtest.h>

namespace cv::cmd::create {
namespace {

// Covers the edges: a slash at either end gives an empty half, and empty text gives two empty
// strings.
TEST(SplitNamespacedName, CutsAtTheFirstSlash) {
  struct Case {
    std::string text, ns, name;
  } cases[] = {
      {"corvane/shared-aws", "corvane", "shared-aws"},
      {"gold", "", "gold"},
      {"a/b/c", "a", "b/c"},
      {"/x", "", "x"},
      {"ns/", "ns", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    auto [ns, name] = splitNamespacedName(c.text);
    EXPECT_EQ(ns, c.ns) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
  }
}

TEST(NameFromCommandArgs, CountsTheArgumentsBeforeTheDash) {
  struct Case {
    std::vector<std::string> args;
    std::string want;  // NAME, or the error
  } cases[] = {
      {{"ci"}, "ci"},
      {{"ci", "--", "a", "b"}, "ci"},
      {{}, "exactly one NAME is required, got 0\nSee 'cvctl create serviceaccount -h' for help and examples"},
      {{"a", "b"}, "exactly one NAME is required, got 2\nSee 'cvctl create serviceaccount -h' for help and examples"},
      {{"--", "ci"}, "exactly one NAME is required, got 0\nSee 'cvctl create serviceaccount -h' for help and examples"},
  };
  for (const auto& c : cases) {
    // The three-level tree is needed because the usage error prints the full command path, "cvctl
    // create serviceaccount".
    cli::Command root;
    root.Use = "cvctl";
    auto child = std::make_unique<cli::Command>();
    child->Use = "serviceaccount [NAME]";
    // Taken before the child is moved into the tree, which owns it from then on.
    cli::Command* sa = child.get();
    auto g = std::make_unique<cli::Command>();
    g->Use = "create";
    cli::Command* create = root.AddCommand(std::move(g));
    create->AddCommand(std::move(child));
    // Parsing records where "--" stood; the plain argument list passed below does not show it.
    ASSERT_TRUE(sa->Flags().Parse(c.args));
    auto name = NameFromCommandArgs(*sa, sa->Flags().Args());
    EXPECT_EQ(name ? *name : name.error().message(), c.want);
  }
}

}  // namespace
}  // namespace cv::cmd::create
