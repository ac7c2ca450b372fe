#include <gtest/gtest.h>

#include "platform/base/exit.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Exit unwinds to the test instead of ending the test process.
  cv::SetExitHandler([](int code) { throw cv::ExitCalled{code}; });
  return RUN_ALL_TESTS();
}
