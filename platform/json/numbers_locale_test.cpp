#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>

#include "platform/base/testing/locale.h"
#include "platform/json/decoder.h"

namespace cv::json {
namespace {

// Numbers read the same where the C locale's decimal point is a comma; an
// underflow still rounds to a zero of its sign and an overflow is refused.
TEST(Decoder, FloatsIgnoreTheCLocale) {
  cv::testing::DecimalCommaScope comma;
  if (!comma.active()) GTEST_SKIP() << "no de_DE locale and no localedef";
  auto v = Unmarshal(R"({"a":0.5,"b":-1.25e-3,"c":2E+2,"d":-1e-400,"e":1.7976931348623157e308})");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ((*v)["a"].get<double>(), 0.5);
  EXPECT_EQ((*v)["b"].get<double>(), -1.25e-3);
  EXPECT_EQ((*v)["c"].get<double>(), 200);
  EXPECT_EQ((*v)["d"].get<double>(), 0);
  EXPECT_TRUE(std::signbit((*v)["d"].get<double>()));
  EXPECT_EQ((*v)["e"].get<double>(), 1.7976931348623157e308);
  EXPECT_FALSE(Unmarshal(R"({"a":1e400})"));
}

}  // namespace
}  // namespace cv::json
