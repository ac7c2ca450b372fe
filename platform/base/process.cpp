#include "platform/base/process.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>

#include "platform/base/exit.h"

namespace cv {

void ForbidCoreDumps() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

namespace {

std::terminate_handler previous_terminate = nullptr;

bool IsOutOfMemory(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
  }
  return false;
}

// The runtime ends the process here when an exception leaves a destructor
// or a thread: of those, running out of memory is the command's failure.
[[noreturn]] void OnTerminate() {
  if (IsOutOfMemory(std::current_exception())) {
    (void)!write(2, kOutOfMemory.data(), kOutOfMemory.size());
    (void)!write(2, "\n", 1);
    Exit(1);
  }
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

int RunCatchingOutOfMemory(std::ostream& err, const std::function<int()>& command) {
  static std::once_flag once;
  std::call_once(once, [] { previous_terminate = std::set_terminate(OnTerminate); });
  try {
    return command();
  } catch (const std::bad_alloc&) {
    err << kOutOfMemory << "\n";
    err.flush();
    return 1;
  }
}

}  // namespace cv
