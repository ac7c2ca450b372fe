/*
 * Decides which value a YAML scalar stands for and checks it against an explicit tag. Resolve
 * picks a route from the first character, looks the text up in a table of fixed words, then tries
 * timestamps, integers and floats in that order; text that nothing accepts stays a string.
 * ResolveScalar adds the tag rules on top, and DecodeError words the message when it returns
 * false. The number parsers write their output only on success, so a failed attempt leaves the
 * result untouched for the next one.
 */
#include "platform/yaml/resolve.h"

#include "platform/base/text.h"
#include "platform/json/writer.h"
#include "platform/yaml/tags.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace cv::yaml::internal {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// strconv.ParseUint(s, base, 64) on a digit string without sign or prefix.
bool ParseDigits(std::string_view s, int base, uint64_t& out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'z') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'Z') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    // Letters count up from 10 whatever the base, so this test is what rejects `8` in octal and
    // `g` in hexadecimal.
    if (d >= base) return false;
    // Tests for overflow before multiplying. In base 10, with v at 1844674407370955161, a digit 5
    // still fits and gives the largest 64-bit value, while 6 lowers the quotient by one and is
    // refused.
    if (v > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) /
                static_cast<uint64_t>(base)) {
      return false;
    }
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  out = v;
  return true;
}

// Splits Go's base prefix (base 0 rules) off s.
void BasePrefix(std::string_view& s, int& base) {
  // `0x1F` becomes base 16 with `1F`, and `0o17` and `017` both become base 8 with `17`, which is
  // 15. A lone `0` stays decimal, and `0x` leaves nothing, which ParseDigits then rejects.
  base = 10;
  if (s.size() >= 2 && s[0] == '0') {
    // Setting this bit folds an ASCII capital to lower case and leaves digits as they are, so `0X`
    // works like `0x`.
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else if (p == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (p == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
}

// strconv.ParseInt(s, 0, 64).
bool ParseInt(std::string_view s, int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base;
  BasePrefix(s, base);
  uint64_t u;
  if (!ParseDigits(s, base, u)) return false;
  constexpr uint64_t kCut = uint64_t{1} << 63;
  if (neg) {
    if (u > kCut) return false;
    // The magnitude 2^63 is valid only as a negative number. It gets its own case because it does
    // not fit int64_t, so it cannot be converted and then negated.
    out = u == kCut ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(u);
  } else {
    if (u >= kCut) return false;
    out = static_cast<int64_t>(u);
  }
  return true;
}

// strconv.ParseUint(s, 0, 64): no sign.
bool ParseUint(std::string_view s, uint64_t& out) {
  int base;
  BasePrefix(s, base);
  return ParseDigits(s, base, out);
}

// ^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$
bool IsYamlStyleFloat(std::string_view s) {
  // Needs a digit on at least one side of the point and after an exponent: `1.` and `.5` pass, `.`
  // and `1e` do not. Plain `12` passes too, so integers have to be tried before this.
  size_t i = 0, n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < n && s[i] == '.') {
    ++i;
    size_t d = i;
    while (i < n && IsDigit(s[i])) ++i;
    if (i == d) return false;
  } else {
    size_t d = i;
    while (i < n && IsDigit(s[i])) ++i;
    if (i == d) return false;
    if (i < n && s[i] == '.') {
      ++i;
      while (i < n && IsDigit(s[i])) ++i;
    }
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t d = i;
    while (i < n && IsDigit(s[i])) ++i;
    if (i == d) return false;
  }
  return i == n;
}

// strconv.ParseFloat on text known to be a decimal float; false on overflow.
bool ParseFloat(std::string_view s, double& out) {
  std::optional<double> v = ParseDouble(s);
  // An infinite result means the number was too large. It is refused, so `1e999` stays a string.
  if (!v || std::isinf(*v)) return false;
  out = *v;
  return true;
}

// Go's time.Parse getnum: one or two digits.
bool GetNum(std::string_view& s, int& out) {
  if (s.empty() || !IsDigit(s[0])) return false;
  // Takes two digits when they are there and leaves the rest, so `123` yields 12 with `3`
  // remaining, which the caller's next separator test rejects.
  if (s.size() < 2 || !IsDigit(s[1])) {
    out = s[0] - '0';
    s.remove_prefix(1);
    return true;
  }
  out = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  return true;
}

int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years divisible by 100 are leap years only when divisible by 400 as well: 2000 has a February
  // 29 and 1900 does not. The month must already be known to lie in 1 to 12, as it indexes the
  // table.
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// One of the layouts "2006-1-2T15:4:5.999999999Z07:00" (sep 'T' or 't',
// zone), "2006-1-2 15:4:5.999999999" (sep ' ', no zone) or "2006-1-2", as
// Go's time.Parse reads them.
bool ParseLayout(std::string_view s, char sep, bool zone, bool date_only) {
  if (s.size() < 4) return false;
  for (int k = 0; k < 4; ++k) {
    if (!IsDigit(s[static_cast<size_t>(k)])) return false;
  }
  int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  s.remove_prefix(4);
  int month, day;
  if (s.empty() || s[0] != '-') return false;
  s.remove_prefix(1);
  if (!GetNum(s, month) || month < 1 || month > 12) return false;
  if (s.empty() || s[0] != '-') return false;
  s.remove_prefix(1);
  if (!GetNum(s, day)) return false;
  // The day is checked against the real calendar, so `2023-02-29` is no timestamp and stays a
  // string.
  if (day < 1 || day > DaysIn(month, year)) return false;
  if (date_only) return s.empty();
  if (s.empty() || s[0] != sep) return false;
  s.remove_prefix(1);
  // A space in a layout stands for a run of them.
  if (sep == ' ') {
    while (!s.empty() && s[0] == ' ') s.remove_prefix(1);
  }
  int hour, minute, second;
  if (!GetNum(s, hour) || hour >= 24) return false;
  if (s.empty() || s[0] != ':') return false;
  s.remove_prefix(1);
  if (!GetNum(s, minute) || minute >= 60) return false;
  if (s.empty() || s[0] != ':') return false;
  s.remove_prefix(1);
  if (!GetNum(s, second) || second >= 60) return false;
  // A fraction needs at least one digit after its mark. A bare trailing point is left in place and
  // fails the final test for leftover text.
  if (s.size() >= 2 && (s[0] == '.' || s[0] == ',') && IsDigit(s[1])) {
    s.remove_prefix(1);
    while (!s.empty() && IsDigit(s[0])) s.remove_prefix(1);
  }
  if (zone) {
    if (!s.empty() && s[0] == 'Z') {
      s.remove_prefix(1);
    } else {
      // The length test comes first because the fixed positions of an offset such as `+05:30` are
      // read directly.
      if (s.size() < 6 || s[3] != ':') return false;
      if (s[0] != '+' && s[0] != '-') return false;
      if (!IsDigit(s[1]) || !IsDigit(s[2]) || !IsDigit(s[4]) || !IsDigit(s[5])) return false;
      int hr = (s[1] - '0') * 10 + (s[2] - '0');
      int mm = (s[4] - '0') * 10 + (s[5] - '0');
      if (hr > 24 || mm > 60) return false;
      s.remove_prefix(6);
    }
  }
  return s.empty();
}

bool IsTimestamp(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsDigit(s[i])) ++i;
  // A cheap filter before the layouts: exactly four leading digits and then a dash. Ordinary
  // numbers stop here.
  if (i != 4 || i == s.size() || s[i] != '-') return false;
  // The date-only layout returns before its separator is looked at, so the 0 passed for it has no
  // effect.
  return ParseLayout(s, 'T', true, false) || ParseLayout(s, 't', true, false) ||
         ParseLayout(s, ' ', false, false) || ParseLayout(s, 0, false, true);
}

struct MapEntry {
  std::string_view text;
  Resolved::Kind kind;
  bool b;
  double f;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// Spellings are matched exactly, so `yEs` is not a bool. Hint must return non-zero for the first
// character of each entry, or Resolve returns before the table is searched; a word with a new
// initial needs a change there too.
constexpr MapEntry kResolveMap[] = {
    {"y", Resolved::kBool, true, 0},      {"Y", Resolved::kBool, true, 0},
    {"yes", Resolved::kBool, true, 0},    {"Yes", Resolved::kBool, true, 0},
    {"YES", Resolved::kBool, true, 0},    {"true", Resolved::kBool, true, 0},
    {"True", Resolved::kBool, true, 0},   {"TRUE", Resolved::kBool, true, 0},
    {"on", Resolved::kBool, true, 0},     {"On", Resolved::kBool, true, 0},
    {"ON", Resolved::kBool, true, 0},     {"n", Resolved::kBool, false, 0},
    {"N", Resolved::kBool, false, 0},     {"no", Resolved::kBool, false, 0},
    {"No", Resolved::kBool, false, 0},    {"NO", Resolved::kBool, false, 0},
    {"false", Resolved::kBool, false, 0}, {"False", Resolved::kBool, false, 0},
    {"FALSE", Resolved::kBool, false, 0}, {"off", Resolved::kBool, false, 0},
    {"Off", Resolved::kBool, false, 0},   {"OFF", Resolved::kBool, false, 0},
    {"", Resolved::kNull, false, 0},      {"~", Resolved::kNull, false, 0},
    {"null", Resolved::kNull, false, 0},  {"Null", Resolved::kNull, false, 0},
    {"NULL", Resolved::kNull, false, 0},  {".nan", Resolved::kFloat, false, NAN},
    {".NaN", Resolved::kFloat, false, NAN}, {".NAN", Resolved::kFloat, false, NAN},
    {".inf", Resolved::kFloat, false, kInf}, {".Inf", Resolved::kFloat, false, kInf},
    {".INF", Resolved::kFloat, false, kInf}, {"+.inf", Resolved::kFloat, false, kInf},
    {"+.Inf", Resolved::kFloat, false, kInf}, {"+.INF", Resolved::kFloat, false, kInf},
    {"-.inf", Resolved::kFloat, false, -kInf}, {"-.Inf", Resolved::kFloat, false, -kInf},
    {"-.INF", Resolved::kFloat, false, -kInf},
};

// The first-character hint: 'M' (look up the map), 'D' (digit), 'S' (sign),
// '.' (float or map), 0 (a string).
char Hint(std::string_view in) {
  // Any non-zero value will do here: it lets Resolve reach the table, where the empty text is
  // listed as null.
  if (in.empty()) return 'N';
  char c = in[0];
  if (IsDigit(c)) return 'D';
  if (c == '+' || c == '-') return 'S';
  if (c == '.') return '.';
  switch (c) {
    case 'y': case 'Y': case 'n': case 'N': case 't': case 'T':
    case 'f': case 'F': case 'o': case 'O': case '~':
      return 'M';
    default:
      return 0;
  }
}

}  // namespace

Resolved Resolve(std::string_view in) {
  Resolved r;
  char hint = Hint(in);
  if (hint == 0) return r;
  // The table comes before the number parsers, so `+.inf` and `-.inf` are settled here although
  // they begin with a sign.
  for (const MapEntry& e : kResolveMap) {
    if (e.text == in) {
      r.kind = e.kind;
      r.b = e.b;
      r.f = e.f;
      return r;
    }
  }
  if (hint == '.') {
    // Go's ParseFloat on ".5", ".5e3", ...
    if (IsYamlStyleFloat(in) && ParseFloat(in, r.f)) r.kind = Resolved::kFloat;
    return r;
  }
  if (hint != 'D' && hint != 'S') return r;
  // Tested on the text as written, before underscores are removed, so a date containing them is
  // not accepted.
  if (IsTimestamp(in)) {
    r.kind = Resolved::kTimestamp;
    return r;
  }
  // Underscores may group digits, so `1_000` is read as 1000. Text starting with a point has
  // returned by now, which is why `1_0.5` is 10.5 but `.5_0` is a string.
  std::string plain;
  plain.reserve(in.size());
  for (char c : in) {
    if (c != '_') plain += c;
  }
  if (ParseInt(plain, r.i)) {
    r.kind = Resolved::kInt;
    return r;
  }
  // Reached by values from 2^63 up to 2^64 - 1, which are too large for the signed attempt. A
  // leading plus sign is not accepted here, so such text goes on to the float test.
  if (ParseUint(plain, r.u)) {
    r.kind = Resolved::kUint;
    return r;
  }
  // Also catches digits that are invalid in their base: `08` fails as octal and becomes the float
  // 8.
  if (IsYamlStyleFloat(plain) && ParseFloat(plain, r.f)) {
    r.kind = Resolved::kFloat;
    return r;
  }
  return r;
}

// Accepts digit groups joined by colons, such as `1:30` or `190:20:30.15`. The whole text must
// match and at least one colon group is required.
bool IsBase60Float(std::string_view s) {
  // ^[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?$
  if (s.empty()) return false;
  char c = s[0];
  if (!(c == '+' || c == '-' || IsDigit(c)) || s.find(':') == std::string_view::npos) return false;
  size_t i = 0, n = s.size();
  if (s[i] == '+' || s[i] == '-') ++i;
  if (i >= n || !IsDigit(s[i])) return false;
  ++i;
  while (i < n && (IsDigit(s[i]) || s[i] == '_')) ++i;
  int groups = 0;
  while (i < n && s[i] == ':') {
    ++i;
    // [0-5]?[0-9]: one digit, or two with the first in 0-5.
    if (i < n && IsDigit(s[i])) {
      // A second digit is taken only after a first of 0 to 5. In `1:75` the 7 is consumed alone,
      // the 5 is left over, and the text is rejected.
      if (i + 1 < n && IsDigit(s[i + 1]) && s[i] <= '5') {
        i += 2;
      } else {
        ++i;
      }
    } else {
      return false;
    }
    ++groups;
  }
  if (groups == 0) return false;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && (IsDigit(s[i]) || s[i] == '_')) ++i;
  }
  return i == n;
}

std::string FormatFloatG(double v) {
  // NaN and the infinities get YAML spellings that Resolve's table reads back as the same kind of
  // value.
  if (std::isnan(v)) return ".nan";
  if (std::isinf(v)) return v > 0 ? ".inf" : "-.inf";
  return json::FormatFloatG(v);
}

// Returns true with a default result for anything to be kept as text, and false when the text
// contradicts its tag. On false the content of `r` is not a usable value, which is why DecodeError
// resolves the text again.
bool ResolveScalar(const Node& n, Resolved& r) {
  if (n.tag.empty()) {
    if (n.plain) {
      r = Resolve(n.value);
    } else {
      r = Resolved{};
    }
    return true;
  }
  if (n.tag == kTagStr || n.tag == kTagBinary || n.tag.rfind(kStdTagPrefix, 0) != 0) {
    r = Resolved{};
    return true;
  }
  r = Resolve(n.value);
  if (n.tag == kTagTimestamp) return r.kind == Resolved::kTimestamp;
  // Only an untagged or !!timestamp scalar is read as a timestamp.
  if (r.kind == Resolved::kTimestamp) r = Resolved{};
  // The tag names the kind that is required, it does not convert: `!!bool yes` passes, `!!null 5`
  // fails. The widening of integers under !!float is the exception.
  if (n.tag == kTagNull) return r.kind == Resolved::kNull;
  if (n.tag == kTagBool) return r.kind == Resolved::kBool;
  if (n.tag == kTagInt) return r.kind == Resolved::kInt || r.kind == Resolved::kUint;
  if (n.tag == kTagFloat) {
    if (r.kind == Resolved::kInt) {
      r.f = static_cast<double>(r.i);
      r.kind = Resolved::kFloat;
    } else if (r.kind == Resolved::kUint) {
      r.f = static_cast<double>(r.u);
      r.kind = Resolved::kFloat;
    }
    return r.kind == Resolved::kFloat;
  }
  // Other standard tags, such as !!merge, put no demand on the text, so it stays a string.
  r = Resolved{};
  return true;
}

Error DecodeError(const Node& n) {
  Resolved r = Resolve(n.value);
  const char* rtag = "!!str";
  switch (r.kind) {
    case Resolved::kNull: rtag = "!!null"; break;
    case Resolved::kBool: rtag = "!!bool"; break;
    case Resolved::kInt:
    case Resolved::kUint: rtag = "!!int"; break;
    case Resolved::kFloat: rtag = "!!float"; break;
    case Resolved::kTimestamp:
      // A date under any other tag is called !!str, in line with ResolveScalar, which reads it as
      // a string there: `!!int 2001-01-02` is reported as a !!str.
      if (n.tag == kTagTimestamp) rtag = "!!timestamp";
      break;
    case Resolved::kStr: break;
  }
  return Error(fmt::format("yaml: cannot decode {} `{}` as a {}", rtag, n.value, ShortTagOf(n.tag)));
}

}  // namespace cv::yaml::internal
