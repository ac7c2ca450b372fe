#include "pkg/cmd/cmd.h"
#include "pkg/cmd/init.h"
#include "platform/base/stack.h"

int main(int argc, char** argv) {
  // Commands run on a stack that deeply nested documents and templates fit.
  cv::WithStack(cv::kCommandStackBytes, [&] {
    cv::InitAll();
    cv::cmd::Execute(argc, argv);
  });
  return 0;
}
