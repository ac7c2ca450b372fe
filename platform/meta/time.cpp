#include "platform/meta/time.h"

#include <fmt/format.h>

#include "platform/base/date.h"

namespace cv::meta {

Time Time::Unix(int64_t sec, int32_t nsec) {
  Time t;
  t.set_ = true;
  sec += nsec / 1000000000;
  nsec %= 1000000000;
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
  auto bad = [&]() {
    return Fail(fmt::format("parsing time \"{}\" as \"2006-01-02T15:04:05Z07:00\": cannot parse", s));
  };
  size_t i = 0;
  auto num = [&](size_t n, int& out) {
    if (s.size() - i < n) return false;
    out = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    i += n;
    return true;
  };
  auto lit = [&](char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  int y, mo, d, h, mi, se;
  if (!num(4, y) || !lit('-') || !num(2, mo) || !lit('-') || !num(2, d)) return bad();
  if (!lit('T') && !lit('t')) return bad();
  if (!num(2, h) || !lit(':') || !num(2, mi) || !lit(':') || !num(2, se)) return bad();
  if (mo < 1 || mo > 12 || d < 1 || static_cast<unsigned>(d) > DaysInMonth(y, static_cast<unsigned>(mo)) || h > 23 ||
      mi > 59 || se > 59) {
    return Fail(fmt::format("parsing time \"{}\": value out of range", s));
  }
  int32_t nsec = 0;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    ++i;
    size_t start = i;
    int64_t scale = 100000000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nsec += static_cast<int32_t>((s[i] - '0') * scale);
      scale /= 10;
      ++i;
    }
    if (i == start) return bad();
  }
  int64_t offset = 0;
  if (lit('Z') || lit('z')) {
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int sign = s[i] == '-' ? -1 : 1;
    ++i;
    int oh, om;
    if (!num(2, oh) || !lit(':') || !num(2, om) || oh > 23 || om > 59) return bad();
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return bad();
  }
  if (i != s.size()) return bad();
  int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  return Unix(days * 86400 + h * 3600 + mi * 60 + se - offset, nsec);
}

}  // namespace cv::meta
