#include <iostream>

#include "pkg/cmd/cmd.h"
#include "pkg/cmd/init.h"
#include "platform/base/exit.h"
#include "platform/base/stack.h"

int main(int argc, char** argv) {
  // Commands run on a worker of a fixed stack, whatever the caller's is.
  try {
    cv::RunOnWorker([&] {
      cv::InitAll();
      cv::cmd::Execute(argc, argv);
    });
  } catch (const cv::StackExhausted& e) {
    std::cerr << "error: " << e.what() << '\n';
    cv::Exit(1);
  }
  return 0;
}
