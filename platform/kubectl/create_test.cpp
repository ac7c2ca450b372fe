#include "platform/kubectl/create.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "platform/kubectl/record.h"

namespace cv::kubectl {
namespace {

TEST(CreateTest, RawRequestTargetKeepsOnlyPathAndQuery) {
  struct Case {
    std::string raw;
    std::optional<std::string> target;  // none: refused with `why`
    std::string why;
  };
  const std::vector<Case> cases = {
      {"/apis/g/v/things", "/apis/g/v/things", ""},
      {"/x?a=b&c=d#frag", "/x?a=b&c=d", ""},
      {"https://elsewhere.example:8443/x?a=b", "/x?a=b", ""},
      {"http://user:pw@elsewhere.example", "/", ""},
      {"http://elsewhere.example?a=b", "/?a=b", ""},
      {"//elsewhere.example/x", "//elsewhere.example/x", ""},
      {"x y", std::nullopt, "parse \"x y\": invalid URI for request"},
      {"things", std::nullopt, "parse \"things\": invalid URI for request"},
      {"1http://h/x", std::nullopt, "parse \"1http://h/x\": invalid URI for request"},
      {"/x\ny", std::nullopt, "parse \"/x\\ny\": net/url: invalid control character in URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto got = RawRequestTarget(c.raw);
    if (c.target) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, *c.target);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.why);
    }
  }
}

TEST(CreateTest, ChangeCauseIsTheCommandLineInItsOrder) {
  cli::Command root;
  root.Use = "cvctl";
  std::string ns;
  root.PersistentFlags().StringVarP(&ns, "namespace", "n", "", "");
  auto child = std::make_unique<cli::Command>();
  child->Use = "create";
  CreateOptions o;
  o.AddFlags(*child);
  std::string cause;
  child->Run = [&](cli::Command& c, const cli::ArgList&) { cause = ChangeCause(c, "cvctl"); };
  root.AddCommand(std::move(child));
  root.SetArgs({"-n", "ns1", "create", "-f", "a.yaml,b.yaml", "--record", "--dry-run", "-l", "app=x"});
  ASSERT_TRUE(root.Execute());
  EXPECT_EQ(cause,
            "cvctl create --namespace=ns1 --filename=a.yaml,b.yaml --record=true --dry-run=unchanged --selector=app=x");

  nlohmann::json obj = {{"metadata", {{"name", "a"}, {"annotations", {{"keep", "me"}}}}}};
  ASSERT_TRUE(ChangeCauseRecorder(cause)(obj));
  EXPECT_EQ(obj["metadata"]["annotations"], nlohmann::json({{"keep", "me"}, {kChangeCauseAnnotation, cause}}));
  nlohmann::json untouched = obj;
  ASSERT_TRUE(NoopRecorder()(untouched));
  EXPECT_EQ(untouched, obj);
}

}  // namespace
}  // namespace cv::kubectl
