#pragma once
// The API timestamp: a point in time, or zero (unset). Its text is RFC 3339 in
// UTC with whole seconds; the zero time is written as null.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/base/error.h"

namespace cv::meta {

class Time {
 public:
  Time() = default;
  static Time Unix(int64_t sec, int32_t nsec = 0);
  static Time FromTimePoint(TimePoint tp);
  static Time Now(const Clock& clock) { return FromTimePoint(clock.Now()); }
  // Year, month (1-12), day, hour, minute, second in UTC.
  static Time Date(int year, int month, int day, int hour = 0, int min = 0, int sec = 0);

  // Reads RFC 3339 text: offsets and fractional seconds are accepted, 't' and
  // 'z' too; the result keeps the fraction (the JSON form drops it when
  // written).
  static Result<Time> Parse(std::string_view text);

  bool IsZero() const { return !set_; }
  int64_t UnixSeconds() const { return sec_; }
  int32_t Nanos() const { return nsec_; }
  TimePoint ToTimePoint() const;
  // The same time without its fraction of a second.
  Time Truncated() const { return set_ ? Unix(sec_, 0) : Time(); }

  // "2006-01-02T15:04:05Z"; empty text for the zero time.
  std::string Rfc3339() const;

  bool Before(const Time& o) const { return *this < o; }
  friend bool operator==(const Time&, const Time&) = default;
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (a.set_ != b.set_) return a.set_ <=> b.set_;
    if (a.sec_ != b.sec_) return a.sec_ <=> b.sec_;
    return a.nsec_ <=> b.nsec_;
  }

 private:
  bool set_ = false;
  int64_t sec_ = 0;
  int32_t nsec_ = 0;
};

}  // namespace cv::meta
