#include "platform/base/process.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <cstring>
#include <system_error>

#include "platform/base/exit.h"
#include "platform/base/stack.h"

namespace cv {

void ForbidCoreDumps() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

namespace {

constexpr std::string_view kErrorPrefix = "error: ";
static_assert(kOutOfMemory.starts_with(kErrorPrefix));

std::terminate_handler previous_terminate = nullptr;

// What a command ends with when `e` says the system ran out of memory, of
// stack for deep input, or of threads (after "error: "); null for any other
// failure. Nothing here allocates: the heap may be gone.
const char* OutOfMemoryText(const std::exception_ptr& e) {
  if (!e) return nullptr;
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory.data() + kErrorPrefix.size();
  } catch (const StackExhausted& x) {
    return x.what();
  } catch (const std::system_error& x) {
    // A thread that could not be started.
    if (x.code() == std::errc::resource_unavailable_try_again) return kOutOfMemory.data() + kErrorPrefix.size();
  } catch (...) {
  }
  return nullptr;
}

// The runtime ends the process here when an exception leaves a destructor
// or a thread: of those, running out of memory is the command's failure.
[[noreturn]] void OnTerminate() {
  if (const char* text = OutOfMemoryText(std::current_exception())) {
    (void)!write(2, kErrorPrefix.data(), kErrorPrefix.size());
    (void)!write(2, text, strlen(text));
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
  } catch (...) {
    const char* text = OutOfMemoryText(std::current_exception());
    if (text == nullptr) throw;
    err << kErrorPrefix << text << "\n";
    err.flush();
    return 1;
  }
}

}  // namespace cv
