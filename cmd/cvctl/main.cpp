#include "pkg/cmd/cmd.h"
#include "pkg/cmd/init.h"

int main(int argc, char** argv) {
  cv::InitAll();
  cv::cmd::Execute(argc, argv);
  return 0;
}
