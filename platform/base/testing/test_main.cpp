#include <gtest/gtest.h>

#include "platform/base/exit.h"
#include "platform/base/stack.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Exit unwinds to the test instead of ending the test process.
  cv::SetExitHandler([](int code) { throw cv::ExitCalled{code}; });
  // Tests run on the stack the program's commands run on.
  int rc = 0;
  cv::WithStack(cv::kCommandStackBytes, [&] { rc = RUN_ALL_TESTS(); });
  return rc;
}
