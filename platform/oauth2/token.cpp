#include "platform/oauth2/token.h"

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/json/reader.h"
#include "platform/json/scanner.h"
#include "platform/json/writer.h"

namespace cv::oauth2 {

namespace {

using std::chrono::days;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Parses exactly `n` digits at s[pos].
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::string FormatRFC3339Nano(TimePoint t, int utc_offset_seconds) {
  auto local = std::chrono::time_point_cast<nanoseconds>(t) + seconds(utc_offset_seconds);
  auto day = std::chrono::floor<days>(local);
  std::chrono::year_month_day ymd{day};
  auto rest = local - day;
  auto h = std::chrono::duration_cast<std::chrono::hours>(rest);
  rest -= h;
  auto m = std::chrono::duration_cast<std::chrono::minutes>(rest);
  rest -= m;
  auto s = std::chrono::duration_cast<seconds>(rest);
  rest -= s;
  int64_t ns = std::chrono::duration_cast<nanoseconds>(rest).count();
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}",
                                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                                static_cast<unsigned>(ymd.day()), h.count(), m.count(), s.count());
  if (ns != 0) {
    std::string frac = fmt::format("{:09d}", ns);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (utc_offset_seconds == 0) {
    out += 'Z';
  } else {
    int off = utc_offset_seconds;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    out += fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off / 60) % 60);
  }
  return out;
}

Result<ParsedTime> ParseRFC3339(std::string_view s) {
  auto bad = [&] {
    return Fail(fmt::format("parsing time \"{}\" as RFC 3339: invalid date-time", s));
  };
  int y, mo, d, h, mi, se;
  if (!Digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, mo) ||
      s[7] != '-' || !Digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') ||
      !Digits(s, 11, 2, h) || s[13] != ':' || !Digits(s, 14, 2, mi) || s[16] != ':' ||
      !Digits(s, 17, 2, se)) {
    return bad();
  }
  size_t pos = 19;
  int64_t ns = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    int64_t scale = 100000000;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      if (pos - start < 9) {
        ns += (s[pos] - '0') * scale;
        scale /= 10;
      }
      ++pos;
    }
    if (pos == start) return bad();
  }
  int offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !Digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return bad();
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(mo),
                                  std::chrono::day(d)};
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return bad();
  ParsedTime out;
  out.utc_offset = offset;
  if (y == 1 && mo == 1 && d == 1 && h == 0 && mi == 0 && se == 0 && ns == 0 && offset == 0) {
    out.zero = true;
    return out;
  }
  // Nanosecond time points reach from 1677 to 2262.
  if (y < 1678 || y > 2261) {
    return Fail(fmt::format("parsing time \"{}\": year out of range", s));
  }
  auto tp = std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) +
            seconds(se) + nanoseconds(ns) - seconds(offset);
  out.time = std::chrono::time_point_cast<TimePoint::duration>(tp);
  return out;
}

void WriteTokenJSON(cv::json::Writer& w, const Token& t) {
  w.BeginObject();
  w.Key("access_token");
  w.String(t.access_token);
  if (!t.token_type.empty()) {
    w.Key("token_type");
    w.String(t.token_type);
  }
  if (!t.refresh_token.empty()) {
    w.Key("refresh_token");
    w.String(t.refresh_token);
  }
  w.Key("expiry");
  w.String(t.HasExpiry() ? FormatRFC3339Nano(t.expiry, t.expiry_utc_offset)
                         : std::string(kZeroTimeText));
  w.EndObject();
}

Result<Token> TokenFromJSON(const nlohmann::json& v) {
  if (v.is_null()) return Token{};
  if (!v.is_object()) return Fail(json::UnmarshalTypeText(json::ValueName(v), "oauth2.Token"));
  Token t;
  auto text = [&](const char* key, std::string& out) -> Result<void> {
    auto it = v.find(key);
    if (it == v.end() || it->is_null()) return {};
    if (!it->is_string()) return Fail(json::UnmarshalTypeText(json::ValueName(*it), "Token", key, "string"));
    out = it->get<std::string>();
    return {};
  };
  CV_RETURN_IF_ERROR(text("access_token", t.access_token));
  CV_RETURN_IF_ERROR(text("token_type", t.token_type));
  CV_RETURN_IF_ERROR(text("refresh_token", t.refresh_token));
  std::string expiry;
  CV_RETURN_IF_ERROR(text("expiry", expiry));
  if (!expiry.empty()) {
    CV_ASSIGN_OR_RETURN(ParsedTime p, ParseRFC3339(expiry));
    if (!p.zero) t.SetExpiry(p.time, p.utc_offset);
  }
  return t;
}

}  // namespace cv::oauth2
