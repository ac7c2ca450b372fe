/*
 * Checks SinceTimestamp alone, with fixed times in place of a clock: accepted units, rejected
 * forms and the limits of the range.
 */
#include "pkg/cmd/logs/logs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace cv::cmd::logs {
namespace {

TEST(SinceTimestamp, UnitsAndTextsWithoutAStartTime) {
  // The extra 999 microseconds must vanish in the conversion, so the expected values still end in
  // 123.
  const TimePoint now{std::chrono::milliseconds(1700000000123) + std::chrono::microseconds(999)};
  struct Case {
    std::string since;
    std::string want;
  } cases[] = {
      {"10m", "1699999400123"}, {"1s", "1699999999123"}, {"2h", "1699992800123"}, {"0s", "1700000000123"},
      {"90", ""},  {"1h30m", ""}, {"2d", ""}, {"-1h", ""}, {"h", ""}, {"1 h", ""}, {"+5s", ""},
      // Far before 1970: truncated toward zero, as the clock's division does.
      {"500000h", std::to_string((1700000000123999000LL - 500000LL * 3600000000000LL) / 1000000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since);
    auto got = SinceTimestamp(c.since, now);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(SinceTimestamp, DurationsBeyondTheClocksRangeAreErrors) {
  // The first two are one above the largest count for their unit, 2562047 hours and 9223372036
  // seconds; the third overflows while its digits are read.
  for (std::string since : {"2562048h", "9223372037s", "99999999999999999999999m"}) {
    auto got = SinceTimestamp(since, TimePoint{std::chrono::seconds(1700000000)});
    ASSERT_FALSE(got.has_value()) << since;
    EXPECT_EQ(got.error().message(), "invalid --since value \"" + since + "\": out of range");
  }
  // The largest hour count itself is still accepted.
  EXPECT_TRUE(SinceTimestamp("2562047h", TimePoint{std::chrono::seconds(1700000000)}).has_value());
}

}  // namespace
}  // namespace cv::cmd::logs
