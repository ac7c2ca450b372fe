#include "platform/base/clock.h"

#include <thread>

namespace cv {

void RealClock::Sleep(std::chrono::nanoseconds d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace cv
