#include "platform/base/process.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/exit.h"
#include "platform/base/stack.h"

namespace cv {
namespace {

// An allocation that fails (as a sanitizer's allocator would not let one).
[[gnu::noinline]] void RunOutOfMemory() { throw std::bad_alloc(); }

TEST(RunCatchingOutOfMemory, RunningOutOfMemoryIsTheCommandsFailure) {
  std::ostringstream err;
  EXPECT_EQ(RunCatchingOutOfMemory(err, [] { return 0; }), 0);
  EXPECT_EQ(RunCatchingOutOfMemory(err, [] { return 1; }), 1);
  EXPECT_EQ(err.str(), "");
  struct Case {
    std::function<int()> command;
    const char* line;
  };
  const Case cases[] = {
      {[]() -> int { throw std::bad_alloc(); }, "error: out of memory\n"},
      {[]() -> int { throw StackExhausted(); }, "error: out of memory: no stack for input nested this deep\n"},
      // A thread that could not be started (std::thread, std::async).
      {[]() -> int { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
       "error: out of memory\n"},
  };
  for (const auto& c : cases) {
    err.str("");
    EXPECT_EQ(RunCatchingOutOfMemory(err, c.command), 1);
    EXPECT_EQ(err.str(), c.line);
  }
  // Other exceptions are not its business.
  EXPECT_THROW(RunCatchingOutOfMemory(err, []() -> int { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_THROW(RunCatchingOutOfMemory(
                   err, []() -> int { throw std::system_error(std::make_error_code(std::errc::invalid_argument)); }),
               std::system_error);
}

// Where the failure cannot unwind to the command (a destructor that
// allocates while it unwinds, a thread that lets it escape), the process
// ends all the same with the message and status 1, not with an abort.
TEST(RunCatchingOutOfMemoryDeathTest, FailuresThatCannotUnwindEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // tests run on a thread of their own
  struct AllocatesWhenDestroyed {
    ~AllocatesWhenDestroyed() { RunOutOfMemory(); }
  };
  const std::vector<std::function<int()>> commands = {
      [] {
        std::thread([] { throw std::bad_alloc(); }).join();
        return 0;
      },
      []() -> int {
        AllocatesWhenDestroyed d;
        throw std::bad_alloc();
      },
  };
  for (const auto& command : commands) {
    EXPECT_EXIT(
        {
          SetExitHandler(nullptr);
          std::ostringstream err;
          RunCatchingOutOfMemory(err, command);
        },
        ::testing::ExitedWithCode(1), "^error: out of memory\n$");
  }
  // Any other exception still aborts.
  EXPECT_DEATH(RunCatchingOutOfMemory(std::cerr, [] {
                 std::thread([] { throw std::runtime_error("x"); }).join();
                 return 0;
               }),
               "terminate called after throwing an instance of 'std::runtime_error'");
}

}  // namespace
}  // namespace cv
