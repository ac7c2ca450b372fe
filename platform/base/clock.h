#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace cv {

using TimePoint = std::chrono::system_clock::time_point;

// Time arithmetic that saturates as Go's does: the span from an instant
// (seconds and nanoseconds since the epoch, any year) to `now`, or the
// nearest int64 bound of nanoseconds when it is longer (Time.Sub).
std::chrono::nanoseconds SinceSaturated(TimePoint now, int64_t unix_seconds, int64_t nanos);
// t + d, or the nearest end of TimePoint's range when the sum is beyond it.
TimePoint AddSaturated(TimePoint t, std::chrono::seconds d);

// Wall clock and waits, injected so tests can run without sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  virtual void Sleep(std::chrono::nanoseconds d) = 0;
};

class RealClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::system_clock::now(); }
  void Sleep(std::chrono::nanoseconds d) override;
};

// The process's real clock.
Clock& SystemClock();

// A clock that only moves when told to; Sleep advances it at once.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(TimePoint start = TimePoint(std::chrono::seconds(1700000000)))
      : now_(start) {}
  TimePoint Now() const override {
    std::lock_guard l(mu_);
    return now_;
  }
  void Sleep(std::chrono::nanoseconds d) override { Advance(d); }
  void Advance(std::chrono::nanoseconds d) {
    std::lock_guard l(mu_);
    now_ += std::chrono::duration_cast<TimePoint::duration>(d);
    slept_ += d;
  }
  void Set(TimePoint t) {
    std::lock_guard l(mu_);
    now_ = t;
  }
  // Total time passed to Sleep/Advance.
  std::chrono::nanoseconds Slept() const {
    std::lock_guard l(mu_);
    return slept_;
  }

 private:
  mutable std::mutex mu_;
  TimePoint now_;
  std::chrono::nanoseconds slept_{0};
};

}  // namespace cv
