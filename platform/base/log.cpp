/*
 * Writes a message to standard error when its level is at or below a process-wide verbosity, one
 * whole line at a time across threads.
 */
#include "platform/base/log.h"

#include <atomic>
#include <iostream>
#include <mutex>

namespace cv::log {
namespace {
std::atomic<int> verbosity{0};
}

void SetVerbosity(int v) { verbosity.store(v); }
int Verbosity() { return verbosity.load(); }
bool Enabled(int level) { return level <= verbosity.load(); }

void V(int level, std::string_view message) {
  if (!Enabled(level)) return;
  static std::mutex mu;
  std::lock_guard l(mu);
  std::cerr << "I] " << message << '\n';
}

}  // namespace cv::log
