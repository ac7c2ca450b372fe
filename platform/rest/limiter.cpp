/*
 * Paces requests with a token bucket that is refilled lazily, from the time passed since the last
 * refill, so no timer thread is needed. Wait takes its token at once, which may push the balance
 * below zero, and then sleeps off the debt outside the lock; TryAccept takes a token only when a
 * whole one is there. The mutex guards the balance and the last refill time.
 */
#include "platform/rest/limiter.h"

#include <algorithm>
#include <thread>

namespace cv::rest {

TokenBucketRateLimiter::TokenBucketRateLimiter(float qps, int burst, Clock& clock)
    : clock_(clock), qps_(qps), burst_(std::max(burst, 1)), tokens_(burst_), last_(clock.Now()) {}

void TokenBucketRateLimiter::Refill(TimePoint now) {
  // A clock that steps back adds nothing and leaves last_ as it was.
  if (now > last_) {
    double elapsed = std::chrono::duration<double>(now - last_).count();
    tokens_ = std::min(burst_, tokens_ + elapsed * qps_);
    last_ = now;
  }
}

std::chrono::nanoseconds TokenBucketRateLimiter::Reserve() {
  std::lock_guard l(mu_);
  Refill(clock_.Now());
  tokens_ -= 1;
  if (tokens_ >= 0) return std::chrono::nanoseconds(0);
  // At 5 tokens a second a balance of -1 gives 0.2 s and the next caller's -2 gives 0.4 s.
  return std::chrono::nanoseconds(static_cast<int64_t>(-tokens_ / qps_ * 1e9));
}

bool TokenBucketRateLimiter::TryAccept() {
  std::lock_guard l(mu_);
  Refill(clock_.Now());
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

Result<void> TokenBucketRateLimiter::Wait(const http::Context& ctx) {
  if (auto err = ctx.Err()) return Fail(*err);
  auto wait = Reserve();
  if (wait.count() == 0) return {};
  if (auto dl = ctx.Deadline(); dl && std::chrono::steady_clock::now() + wait > *dl) {
    std::lock_guard l(mu_);
    tokens_ += 1;  // the token is not taken
    return Fail("rate: Wait(n=1) would exceed context deadline");
  }
  return SleepWithin(clock_, wait, ctx);
}

Result<void> SleepWithin(Clock& clock, std::chrono::nanoseconds d, const http::Context& ctx) {
  for (;;) {
    if (auto err = ctx.Err()) return Fail(*err);
    if (d.count() <= 0) return {};
    auto step = std::min<std::chrono::nanoseconds>(d, std::chrono::milliseconds(50));
    clock.Sleep(step);
    d -= step;
  }
}

std::shared_ptr<RateLimiter> LimiterFor(float qps, int burst, std::shared_ptr<RateLimiter> own) {
  if (own) return own;
  if (qps < 0) return nullptr;
  return std::make_shared<TokenBucketRateLimiter>(qps == 0 ? kDefaultQPS : qps,
                                                  burst == 0 ? kDefaultBurst : burst);
}

}  // namespace cv::rest
