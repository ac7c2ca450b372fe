#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string_view>

#include "pkg/cmd/cmd.h"
#include "pkg/cmd/init.h"
#include "platform/base/exit.h"
#include "platform/base/stack.h"

namespace {

// A standard input, output or error that the program was started without
// (`<&-`, `>&-`, `2>&-`) is /dev/null, so that no file the program opens
// takes its number, and with it what the program reads or prints there.
void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, those below it being open.
    if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) == fd) continue;
    constexpr std::string_view kCannot = "error: cannot open /dev/null in place of a closed standard stream\n";
    (void)!write(STDERR_FILENO, kCannot.data(), kCannot.size());
    cv::Exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before any other file is opened.
  OpenClosedStandardStreams();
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
