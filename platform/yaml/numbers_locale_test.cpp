#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/testing/locale.h"
#include "platform/yaml/yaml.h"

namespace cv::yaml {
namespace {

// Plain floats resolve the same where the C locale's decimal point is a
// comma.
TEST(Resolve, FloatsIgnoreTheCLocale) {
  cv::testing::DecimalCommaScope comma;
  if (!comma.active()) GTEST_SKIP() << "no de_DE locale and no localedef";
  auto v = ParseJSON("a: 0.5\nb: .25\nc: +1.5e3\nd: -2.5E-1\ne: 1_000.5\n");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(*v, nlohmann::json::parse(R"({"a":0.5,"b":0.25,"c":1500.0,"d":-0.25,"e":1000.5})"));
}

}  // namespace
}  // namespace cv::yaml
