/*
 * Checks ParseResourceArgs by two tables, one of accepted forms and one of refusals with their
 * exact messages. The accepted cases compare all three lists of the result, so a value that lands
 * in the wrong list fails as well as a missing one.
 */
#include "platform/kubectl/resource_args.h"

#include <gtest/gtest.h>

namespace cv::kubectl {
namespace {

TEST(ResourceArgs, Forms) {
  struct Case {
    std::vector<std::string> args;
    std::vector<ResourceTuple> tuples;
    std::vector<std::string> types, names;
  };
  // The lists that stay empty matter too: a slash form fills the tuples alone, and the form with
  // types leaves them empty.
  const std::vector<Case> cases = {
      {{"pods"}, {}, {"pods"}, {}},
      // repeats once; an empty type stays, for the lookup to refuse
      {{"pods,svc,pods,"}, {}, {"pods", "svc", ""}, {}},
      {{"pods", "a", "b"}, {}, {"pods"}, {"a", "b"}},
      {{"pods/a", "svc/b"}, {{"pods", "a"}, {"svc", "b"}}, {}, {}},
      // several types and names: every type with every name
      {{"pods,svc", "a", "b"}, {{"pods", "a"}, {"pods", "b"}, {"svc", "a"}, {"svc", "b"}}, {}, {}},
  };
  for (const auto& c : cases) {
    auto r = ParseResourceArgs(c.args, "cvctl");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->tuples, c.tuples);
    EXPECT_EQ(r->types, c.types);
    EXPECT_EQ(r->names, c.names);
  }
}

TEST(ResourceArgs, Refusals) {
  // The first case mixes both forms, and its hint must carry the program name passed in. "pods/"
  // and "/a" each lack one half, while "pods,svc/a" has two types before the slash.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"pods/a", "svc"},
       "there is no need to specify a resource type as a separate argument when passing arguments in resource/name "
       "form (e.g. 'cvctl get resource/<resource_name>' instead of 'cvctl get resource resource/<resource_name>'"},
      {{"pods/"}, "arguments in resource/name form must have a single resource and name"},
      {{"/a"}, "arguments in resource/name form must have a single resource and name"},
      {{"pods,svc/a"}, "arguments in resource/name form must have a single resource and name"},
      {{"pods/a/b"}, "arguments in resource/name form may not have more than one slash"},
  };
  for (const auto& [args, want] : cases) {
    auto r = ParseResourceArgs(args, "cvctl");
    ASSERT_FALSE(r) << args[0];
    EXPECT_EQ(r.error().message(), want);
  }
}

}  // namespace
}  // namespace cv::kubectl
