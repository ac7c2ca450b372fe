#pragma once
// Civil dates of the proleptic Gregorian calendar, in UTC, and the one reader
// of RFC 3339 date-times.

#include <cstdint>
#include <string_view>

#include "platform/base/error.h"

namespace cv {

struct CivilTime {
  int64_t year = 1970;
  unsigned month = 1;  // 1-12
  unsigned day = 1;    // 1-31
  unsigned hour = 0, minute = 0, second = 0;
};

// The days of a month (1-12) of a year.
unsigned DaysInMonth(int64_t year, unsigned month);
// Days since 1970-01-01 of a date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
// The date and time of day of a count of seconds since 1970-01-01T00:00:00Z.
CivilTime CivilFromUnix(int64_t seconds);

// A date-time as its text wrote it: the date and time of day in its zone.
struct Rfc3339Time {
  CivilTime civil;  // the second is 60 only where a leap second is read
  int32_t nanos = 0;
  int32_t utc_offset = 0;  // seconds east of UTC
  // Seconds since 1970-01-01T00:00:00Z.
  int64_t UnixSeconds() const;
};

// The rules are Go's time.Parse(time.RFC3339, text); a reader may keep RFC
// 3339's own where Go's differ.
struct Rfc3339Rules {
  // 't' and 'z' as well as 'T' and 'Z'.
  bool lower_case = false;
  // An hour of two digits and zone offsets up to 23:59 (Go: "T1:00", and
  // offsets up to 24:60).
  bool rfc_fields = false;
  // A leap second (second 60), and a fraction only after '.' (Go: ',' too).
  bool rfc_seconds = false;
};

// The identity of a failure for a month, day, hour, minute or second out of
// its range.
extern const ErrorId kTimeFieldOutOfRange;

// Reads RFC 3339 text by `rules`. A failure is Go's text, with the text
// quoted as Go's time package quotes it (bytes outside printable ASCII as
// \xNN): `parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x"
// as "2006"`, `parsing time "...": month out of range` (also day, hour,
// minute, second, time zone offset hour and minute), `parsing time "...":
// extra text: "junk"`.
Result<Rfc3339Time> ParseRFC3339(std::string_view text, Rfc3339Rules rules = {});

}  // namespace cv
