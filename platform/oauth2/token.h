#pragma once
// The OAuth 2.0 token record and its JSON form.

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/base/error.h"

namespace cv::json {
class Writer;
}

namespace cv::oauth2 {

struct Token {
  std::string access_token;
  std::string token_type;
  std::string refresh_token;
  // Zero (TimePoint{} with is_zero_expiry) means unknown; see HasExpiry.
  TimePoint expiry{};
  bool zero_expiry = true;
  // Zone offset (seconds east of UTC) the expiry is written with.
  int expiry_utc_offset = 0;
  // Fields of the token answer that have no member here (not serialised).
  std::map<std::string, std::string> extra;

  bool HasExpiry() const { return !zero_expiry; }
  void SetExpiry(TimePoint t, int utc_offset = 0) {
    expiry = t;
    zero_expiry = false;
    expiry_utc_offset = utc_offset;
  }
};

// RFC 3339 with up to nine fractional digits (trailing zeros dropped) and the
// zone offset ("Z" for UTC).
std::string FormatRFC3339Nano(TimePoint t, int utc_offset_seconds = 0);
// The text of a zero time, "0001-01-01T00:00:00Z".
inline constexpr std::string_view kZeroTimeText = "0001-01-01T00:00:00Z";

struct ParsedTime {
  TimePoint time{};
  bool zero = false;  // the year-1 zero instant
  int utc_offset = 0;
};
// The expiry's time: any RFC 3339 date-time.
Result<ParsedTime> ParseExpiry(std::string_view text);

// {"access_token":...,"token_type":...,"refresh_token":...,"expiry":...}:
// token_type and refresh_token omitted when empty, expiry always written.
void WriteTokenJSON(cv::json::Writer& w, const Token& t);
// Reads the JSON form; unknown keys ignored, missing keys leave fields empty.
Result<Token> TokenFromJSON(const nlohmann::json& v);

}  // namespace cv::oauth2
