/*
 * Checks the delete verb's two value parsers against tables of inputs and expected results, then
 * the flags that the delete and describe commands declare. In the parser tables an empty optional
 * means that the value must be refused. The warning is compared before that branch, so it is
 * checked for refused values too. The flag test builds both commands and inspects their
 * declarations without running either.
 */
#include "platform/kubectl/delete.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/kubectl/describe.h"

namespace cv::kubectl {
namespace {

// Matching is case-sensitive: "orphan" gives the policy "Orphan", but "Orphan" itself is refused,
// as is the empty string. A refused value must leave the warning empty.
TEST(DeleteTest, CascadeValues) {
  struct Case {
    const char* value;
    std::optional<std::string> policy;  // none: refused
    const char* warning;
  };
  const Case cases[] = {
      {"background", "Background", ""},
      {"foreground", "Foreground", ""},
      {"orphan", "Orphan", ""},
      {"true", "Background",
       "--cascade=true is deprecated (boolean value) and can be replaced with --cascade=background."},
      {"false", "Orphan", "--cascade=false is deprecated (boolean value) and can be replaced with --cascade=orphan."},
      {"Orphan", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string warning;
    auto r = ParseCascade(c.value, &warning);
    EXPECT_EQ(warning, c.warning);
    // The `continue` matters: a refused result holds an error, so the checks below must not
    // dereference it.
    if (!c.policy) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), std::string("invalid cascade value (") + c.value +
                                         "). Must be \"background\", \"foreground\", or \"orphan\"");
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, *c.policy);
  }
}

TEST(DeleteTest, DryRunValues) {
  struct Case {
    const char* value;
    std::optional<DryRunStrategy> strategy;
    const char* warning;
  };
  // "unchanged" is the text that the flag table further down expects as --dry-run's no-value
  // default, so the two tests must change together.
  const Case cases[] = {
      {"none", DryRunStrategy::kNone, ""},
      {"client", DryRunStrategy::kClient, ""},
      {"server", DryRunStrategy::kServer, ""},
      // The flag given without a value.
      {"unchanged", DryRunStrategy::kClient, "--dry-run is deprecated and can be replaced with --dry-run=client."},
      {"true", DryRunStrategy::kClient,
       "--dry-run=true is deprecated (boolean value) and can be replaced with --dry-run=client."},
      {"false", DryRunStrategy::kNone,
       "--dry-run=false is deprecated (boolean value) and can be replaced with --dry-run=none."},
      {"Server", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string warning;
    auto r = ParseDryRun(c.value, &warning);
    EXPECT_EQ(warning, c.warning);
    if (!c.strategy) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(),
                std::string("Invalid dry-run value (") + c.value + "). Must be \"none\", \"server\", or \"client\".");
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, *c.strategy);
  }
}

// The platform commands declare kubectl's flags, so that a program can keep
// or remove them.
TEST(DeleteTest, PlatformCommandsDeclareKubectlFlags) {
  struct Case {
    const char* name;
    const char* shorthand;
    const char* def;
    const char* no_opt;
  };
  // ASSERT_NE returns from this lambda only: a missing flag skips the remaining rows of its
  // command, while the other command is still checked.
  auto check = [](cli::Command& cmd, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const cli::Flag* f = cmd.Flags().Lookup(c.name);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->Shorthand, c.shorthand);
      EXPECT_EQ(f->DefValue, c.def);
      // An empty `no_opt` means that the row says nothing about NoOptDefVal, not that it must be
      // empty.
      if (*c.no_opt) {
        EXPECT_EQ(f->NoOptDefVal, c.no_opt);
      }
    }
  };
  // With a null factory, construction must get by without using it; describe, for one,
  // dereferences it only inside its Run closure.
  auto del = NewCmdDelete(nullptr, IOStreams{});
  // Defaults are compared in the flag's text form, so an empty list reads "[]" and a zero duration
  // "0s".
  check(*del, {{"all", "", "false", ""},
               {"all-namespaces", "A", "false", ""},
               {"cascade", "", "background", "background"},
               {"dry-run", "", "none", "unchanged"},
               {"field-selector", "", "", ""},
               {"filename", "f", "[]", ""},
               {"force", "", "false", ""},
               {"grace-period", "", "-1", ""},
               {"ignore-not-found", "", "false", ""},
               {"interactive", "i", "false", ""},
               {"kustomize", "k", "", ""},
               {"now", "", "false", ""},
               {"output", "o", "", ""},
               {"raw", "", "", ""},
               {"recursive", "R", "false", ""},
               {"selector", "l", "", ""},
               {"timeout", "", "0s", ""},
               {"wait", "", "true", ""}});
  auto describe = NewCmdDescribe("kubectl", nullptr, IOStreams{});
  check(*describe, {{"all-namespaces", "A", "false", ""},
                    {"chunk-size", "", "500", ""},
                    {"filename", "f", "[]", ""},
                    {"kustomize", "k", "", ""},
                    {"recursive", "R", "false", ""},
                    {"selector", "l", "", ""},
                    {"show-events", "", "true", ""}});
}

}  // namespace
}  // namespace cv::kubectl
