#include <gtest/gtest.h>

#include "platform/base/testing/locale.h"
#include "platform/rest/clientcmd.h"

namespace cv::rest {
namespace {

// A duration's numbers must be whole decimals, and read the same where the C
// locale's decimal point is a comma.
TEST(ClientCmd, TimeoutNumbersAreWholeDecimals) {
  const std::pair<const char*, long long> good[] = {{"1.5s", 1500}, {".5m", 30000}, {"2.h", 7200000}, {"1.25s250ms", 1500}};
  const char* bad[] = {".s", "1.2.3s", "..5s", "1.s.5"};
  auto check = [&] {
    for (const auto& [in, ms] : good) {
      auto r = clientcmd::ParseTimeout(in);
      ASSERT_TRUE(r) << in;
      EXPECT_EQ(r->count(), ms) << in;
    }
    for (const char* in : bad) EXPECT_FALSE(clientcmd::ParseTimeout(in)) << in;
  };
  check();
  cv::testing::DecimalCommaScope comma;
  if (!comma.active()) GTEST_SKIP() << "no de_DE locale and no localedef";
  check();
}

}  // namespace
}  // namespace cv::rest
