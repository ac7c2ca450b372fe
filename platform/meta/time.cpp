/*
 * Builds timestamps from Unix seconds, time points, UTC calendar fields and RFC 3339 text, and
 * turns them back. The builders all end in Time::Unix, which marks the time as set, so Unix(0)
 * differs from the zero time. It also keeps nsec_ within 0 to 999999999, which the field-by-field
 * comparison relies on.
 */
#include "platform/meta/time.h"

#include <fmt/format.h>

#include "platform/base/date.h"

namespace cv::meta {

Time Time::Unix(int64_t sec, int32_t nsec) {
  Time t;
  t.set_ = true;
  sec += nsec / 1000000000;
  nsec %= 1000000000;
  // The remainder takes the dividend's sign, so a second is borrowed: Unix(0, -1) becomes second
  // -1 with 999999999 nanoseconds. FromTimePoint depends on this for times before 1970.
  if (nsec < 0) {
    nsec += 1000000000;
    --sec;
  }
  t.sec_ = sec;
  t.nsec_ = nsec;
  return t;
}

Time Time::FromTimePoint(TimePoint tp) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  int64_t sec = ns / 1000000000;
  int64_t rem = ns % 1000000000;
  return Unix(sec, static_cast<int32_t>(rem));
}

Time Time::Date(int year, int month, int day, int hour, int min, int sec) {
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return Unix(days * 86400 + hour * 3600 + min * 60 + sec, 0);
}

TimePoint Time::ToTimePoint() const {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(sec_) +
                                                                   std::chrono::nanoseconds(nsec_)));
}

std::string Time::Rfc3339() const {
  if (!set_) return "";
  const CivilTime c = CivilFromUnix(sec_);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

Result<Time> Time::Parse(std::string_view s) {
  auto t = ParseRFC3339(s, {.lower_case = true, .rfc_fields = true});
  if (!t) {
    if (t.error().Is(kTimeFieldOutOfRange)) return Fail(fmt::format("parsing time \"{}\": value out of range", s));
    return Fail(fmt::format("parsing time \"{}\" as \"2006-01-02T15:04:05Z07:00\": cannot parse", s));
  }
  return Unix(t->UnixSeconds(), t->nanos);
}

}  // namespace cv::meta
