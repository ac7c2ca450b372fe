/*
 * Converts OAuth token records to and from JSON, with the expiry as RFC 3339 text. Writing formats
 * the expiry in its stored zone offset, or emits the year-1 zero text when there is none. Reading
 * runs the other way: each field is checked for type, then the expiry text is parsed, and the zero
 * text becomes "no expiry" again. The offset travels with the time, so a token read and written
 * back keeps its zone.
 */
#include "platform/oauth2/token.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/base/date.h"
#include "platform/json/reader.h"
#include "platform/json/scanner.h"
#include "platform/json/writer.h"

namespace cv::oauth2 {

namespace {

using std::chrono::days;
using std::chrono::nanoseconds;
using std::chrono::seconds;

}  // namespace

std::string FormatRFC3339Nano(TimePoint t, int utc_offset_seconds) {
  auto local = std::chrono::time_point_cast<nanoseconds>(t) + seconds(utc_offset_seconds);
  // Floor rather than truncate, so times before 1970 land on the earlier day and the remainder
  // split up below is never negative.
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
    // Pad to nine digits before trimming, since leading zeros carry the value: 5000000 ns becomes
    // "005000000", then ".005".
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
    // The sign is already taken, so divide the magnitude: -19800 gives 19800, then 5 and 30,
    // written "-05:30".
    if (off < 0) off = -off;
    out += fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off / 60) % 60);
  }
  return out;
}

Result<ParsedTime> ParseExpiry(std::string_view s) {
  auto t = ParseRFC3339(s, {.lower_case = true, .rfc_fields = true, .rfc_seconds = true});
  if (!t) return Fail(fmt::format("parsing time \"{}\" as RFC 3339: invalid date-time", s));
  ParsedTime out;
  out.utc_offset = t->utc_offset;
  const CivilTime& c = t->civil;
  // Must come before the year check, which would reject year 1 as out of range.
  if (c.year == 1 && c.month == 1 && c.day == 1 && c.hour == 0 && c.minute == 0 && c.second == 0 && t->nanos == 0 &&
      t->utc_offset == 0) {
    out.zero = true;
    return out;
  }
  // Nanosecond time points reach from 1677 to 2262.
  if (c.year < 1678 || c.year > 2261) {
    return Fail(fmt::format("parsing time \"{}\": year out of range", s));
  }
  out.time = TimePoint(
      std::chrono::duration_cast<TimePoint::duration>(seconds(t->UnixSeconds()) + nanoseconds(t->nanos)));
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
  // A missing or null key leaves the field empty; any other non-string value fails the whole read.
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
    CV_ASSIGN_OR_RETURN(ParsedTime p, ParseExpiry(expiry));
    // For the zero time the token keeps its default state, so HasExpiry stays false, as with an
    // empty or missing expiry.
    if (!p.zero) t.SetExpiry(p.time, p.utc_offset);
  }
  return t;
}

}  // namespace cv::oauth2
