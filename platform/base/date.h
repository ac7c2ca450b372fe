#pragma once
// Civil dates of the proleptic Gregorian calendar, in UTC.

#include <cstdint>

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

}  // namespace cv
