/*
 * Converts between civil dates and Unix seconds with integer arithmetic, and parses RFC 3339 text.
 * The conversions count years from March, which puts the leap day at the year's end, and work in
 * 400-year eras of 146097 days. The parser eats the text from the front, one element at a time,
 * and returns at the first failure, so the order of its checks decides which error is reported.
 */
#include "platform/base/date.h"

#include <fmt/format.h>

#include <string>

namespace cv {

// The month must be 1 to 12, as it indexes the table unchecked. 2000 is a leap year, 1900 is not.
unsigned DaysInMonth(int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1 and year 399 of that era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
  // 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01, so that date yields 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

CivilTime CivilFromUnix(int64_t seconds) {
  int64_t z = seconds / 86400;
  int64_t rem = seconds % 86400;
  // Moves a negative remainder into the previous day: second -1 becomes 23:59:59 on 1969-12-31.
  if (rem < 0) {
    rem += 86400;
    --z;
  }
  CivilTime t;
  t.hour = static_cast<unsigned>(rem / 3600);
  t.minute = static_cast<unsigned>(rem / 60 % 60);
  t.second = static_cast<unsigned>(rem % 60);
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days so that dividing by 365 gives the year. The era's last day, 146096,
  // becomes 145999 and so stays in year 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  t.day = doy - (153 * mp + 2) / 5 + 1;
  t.month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next civil year.
  t.year = static_cast<int64_t>(yoe) + era * 400 + (t.month <= 2 ? 1 : 0);
  return t;
}

int64_t Rfc3339Time::UnixSeconds() const {
  // Local time minus the offset gives UTC: 01:00 at +01:00 is 00:00Z. Second 60 counts as the
  // first second of the next minute, and nanos are left out.
  return DaysFromCivil(civil.year, civil.month, civil.day) * 86400 + civil.hour * 3600 + civil.minute * 60 +
         civil.second - utc_offset;
}

const ErrorId kTimeFieldOutOfRange{"time field out of range"};

namespace {

// Go's time-package quoting: bytes outside printable ASCII as \xNN (DEL too).
std::string TimeQuote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool IsDigit(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Go's getnum: one or two digits (two when `fixed`).
bool GetNum(std::string_view& s, bool fixed, unsigned& n) {
  // A failed read leaves both s and n untouched; the range checks in ParseRFC3339 rely on n
  // keeping its zero.
  if (!IsDigit(s, 0)) return false;
  if (!IsDigit(s, 1)) {
    if (fixed) return false;
    n = static_cast<unsigned>(s[0] - '0');
    s.remove_prefix(1);
    return true;
  }
  n = static_cast<unsigned>((s[0] - '0') * 10 + (s[1] - '0'));
  s.remove_prefix(2);
  return true;
}

}  // namespace

// Go's parse of the layout "2006-01-02T15:04:05Z07:00", element by element,
// each failing with Go's text in Go's order.
Result<Rfc3339Time> ParseRFC3339(std::string_view value, Rfc3339Rules rules) {
  constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";
  auto cannot = [&](std::string_view elem, std::string_view layout_elem) {
    return Fail(fmt::format("parsing time {} as {}: cannot parse {} as {}", TimeQuote(value), TimeQuote(kLayout),
                            TimeQuote(elem), TimeQuote(layout_elem)));
  };
  auto out_of_range = [&](std::string_view what, const ErrorId* id) {
    return Fail(Error(fmt::format("parsing time {}: {} out of range", TimeQuote(value), what), id));
  };
  // v is the unread rest; value stays whole for the error messages.
  std::string_view v = value;
  auto skip = [&](char c) {
    if (v.empty() || (v[0] != c && !(rules.lower_case && (c == 'T' || c == 'Z') && v[0] == c + ('a' - 'A')))) {
      return false;
    }
    v.remove_prefix(1);
    return true;
  };
  Rfc3339Time t;
  CivilTime& c = t.civil;
  // 2006
  if (v.size() < 4 || !IsDigit(v, 0) || !IsDigit(v, 1) || !IsDigit(v, 2) || !IsDigit(v, 3)) return cannot(v, "2006");
  c.year = (v[0] - '0') * 1000 + (v[1] - '0') * 100 + (v[2] - '0') * 10 + (v[3] - '0');
  v.remove_prefix(4);
  c.month = c.day = 0;
  struct Number {
    char prefix;
    std::string_view layout;
    unsigned* out;
    bool fixed;
    unsigned limit;  // out of range from here (0: no check)
    std::string_view what;
  } numbers[] = {{'-', "01", &c.month, true, 13, "month"},
                 {'-', "02", &c.day, true, 0, ""},
                 {'T', "15", &c.hour, rules.rfc_fields, 24, "hour"},
                 {':', "04", &c.minute, true, 60, "minute"},
                 {':', "05", &c.second, true, rules.rfc_seconds ? 61u : 60u, "second"}};
  for (const Number& n : numbers) {
    if (!skip(n.prefix)) return cannot(v, std::string_view(&n.prefix, 1));
    std::string_view hold = v;
    bool ok = GetNum(v, n.fixed, *n.out);
    // Range comes before readability. An unreadable field is still 0 and passes the limit, and
    // testing ok tells month "00", out of range, from one that is not a number. The day has no
    // limit here because it depends on year and month.
    if (n.limit != 0 && (*n.out >= n.limit || (n.out == &c.month && ok && c.month == 0))) {
      return out_of_range(n.what, &kTimeFieldOutOfRange);
    }
    if (!ok) return cannot(hold, n.layout);
  }
  // A fraction of a second that the layout does not name.
  if (v.size() >= 2 && (v[0] == '.' || (v[0] == ',' && !rules.rfc_seconds)) && IsDigit(v, 1)) {
    // n starts past the separator. For ".5" it ends at 2, and the eight multiplications below turn
    // 5 into 500000000. Digits after the ninth are consumed but dropped.
    size_t n = 1;
    for (; IsDigit(v, n); ++n) {
      if (n <= 9) t.nanos = t.nanos * 10 + (v[n] - '0');
    }
    for (size_t k = n; k <= 9; ++k) t.nanos *= 10;
    v.remove_prefix(n);
  }
  // Z07:00
  if (!skip('Z')) {
    std::string_view hold = v;
    // Expects the shape of "+05:30": sign at 0, colon at 3.
    if (v.size() < 6 || v[3] != ':') return cannot(hold, "Z07:00");
    std::string_view hh = v.substr(1, 2), mm = v.substr(4, 2);
    char sign = v[0];
    v.remove_prefix(6);
    unsigned hr = 0, mi = 0;
    bool ok = GetNum(hh, true, hr);
    ok = ok && GetNum(mm, true, mi);
    std::string_view range;
    if (hr > (rules.rfc_fields ? 23u : 24u)) range = "time zone offset hour";
    if (mi > (rules.rfc_fields ? 59u : 60u)) range = "time zone offset minute";
    // A range error wins over a bad sign, and the minute's over the hour's. It carries no ErrorId,
    // unlike the date and time fields.
    if (!range.empty()) return out_of_range(range, nullptr);
    if (!ok || (sign != '+' && sign != '-')) return cannot(hold, "Z07:00");
    t.utc_offset = static_cast<int32_t>(hr * 3600 + mi * 60) * (sign == '-' ? -1 : 1);
  }
  if (!v.empty()) return Fail(fmt::format("parsing time {}: extra text: {}", TimeQuote(value), TimeQuote(v)));
  // The month is known to be 1 to 12 by now, as DaysInMonth needs. February 30 is refused here,
  // after any extra text has been reported.
  if (c.day < 1 || c.day > DaysInMonth(c.year, c.month)) return out_of_range("day", &kTimeFieldOutOfRange);
  return t;
}

}  // namespace cv
