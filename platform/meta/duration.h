#pragma once
// The API duration: a signed count of nanoseconds written in the platform's
// text form ("30s", "1m30s", "1h0m0s", "1.5s", "500ms", "0s").

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv::meta {

class Duration {
 public:
  constexpr Duration() = default;
  constexpr explicit Duration(int64_t nanos) : ns_(nanos) {}
  template <class R, class P>
  constexpr Duration(std::chrono::duration<R, P> d)  // NOLINT
      : ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) {}

  // Reads "1h2m3.5s", "-1.5h", "300ms", "2us", "2µs", "10ns", "0".
  static Result<Duration> Parse(std::string_view text);

  constexpr int64_t Nanoseconds() const { return ns_; }
  constexpr std::chrono::nanoseconds Std() const { return std::chrono::nanoseconds(ns_); }
  double Seconds() const { return static_cast<double>(ns_) / 1e9; }
  std::string String() const;

  friend constexpr bool operator==(Duration, Duration) = default;
  friend constexpr auto operator<=>(Duration, Duration) = default;

 private:
  int64_t ns_ = 0;
};

}  // namespace cv::meta
