#pragma once
// Token-bucket pacing of requests.

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/http/http.h"

namespace cv::rest {

class RateLimiter {
 public:
  virtual ~RateLimiter() = default;
  // Blocks until a token is available or the context is done (its error).
  virtual Result<void> Wait(const http::Context& ctx) = 0;
  virtual bool TryAccept() = 0;
};

// `qps` tokens per second, at most `burst` saved; starts full.
class TokenBucketRateLimiter final : public RateLimiter {
 public:
  TokenBucketRateLimiter(float qps, int burst, Clock& clock = SystemClock());
  Result<void> Wait(const http::Context& ctx) override;
  bool TryAccept() override;

 private:
  // Reserves a token; returns how long to wait for it.
  std::chrono::nanoseconds Reserve();
  void Refill(TimePoint now);

  Clock& clock_;
  double qps_;
  double burst_;
  std::mutex mu_;
  double tokens_;
  TimePoint last_;
};

// Waits `d` on `clock`, in slices so that a context done before or meanwhile
// ends the wait with its error.
Result<void> SleepWithin(Clock& clock, std::chrono::nanoseconds d, const http::Context& ctx);

// The pacing of a client whose configuration names none: 5 requests a
// second, 10 at once.
inline constexpr float kDefaultQPS = 5;
inline constexpr int kDefaultBurst = 10;

// The limiter of a configuration: its own, none for qps < 0, else a bucket
// with qps 0 → kDefaultQPS and burst 0 → kDefaultBurst.
std::shared_ptr<RateLimiter> LimiterFor(float qps, int burst, std::shared_ptr<RateLimiter> own);

}  // namespace cv::rest
