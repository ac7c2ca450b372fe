#include <gtest/gtest.h>

#include "platform/base/exit.h"
#include "platform/base/stack.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Exit unwinds to the test instead of ending the test process.
  cv::SetExitHandler([](int code) { throw cv::ExitCalled{code}; });
  // Tests run on a worker, as the program's commands do.
  int rc = 0;
  cv::RunOnWorker([&] { rc = RUN_ALL_TESTS(); });
  return rc;
}
