/*
 * Widens time arithmetic to 128-bit nanoseconds and clamps the result back to int64, so distant
 * instants saturate rather than overflow.
 */
#include "platform/base/clock.h"

#include <thread>
#include <type_traits>

namespace cv {

void RealClock::Sleep(std::chrono::nanoseconds d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

namespace {

// v within the range of int64.
int64_t Clamp(__int128 v) {
  constexpr __int128 kMax = INT64_MAX, kMin = INT64_MIN;
  return static_cast<int64_t>(v > kMax ? kMax : v < kMin ? kMin : v);
}

__int128 NanosOf(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

std::chrono::nanoseconds SinceSaturated(TimePoint now, int64_t unix_seconds, int64_t nanos) {
  // Widening comes before the multiplication: in int64, seconds more than about 292 years from the
  // epoch would overflow.
  return std::chrono::nanoseconds(Clamp(NanosOf(now) - (__int128{unix_seconds} * 1000000000 + nanos)));
}

TimePoint AddSaturated(TimePoint t, std::chrono::seconds d) {
  // Clamp's int64 bounds are TimePoint's own ends only while it ticks in nanoseconds.
  static_assert(std::is_same_v<TimePoint::duration, std::chrono::nanoseconds>);
  return TimePoint(std::chrono::nanoseconds(Clamp(NanosOf(t) + __int128{d.count()} * 1000000000)));
}

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace cv
