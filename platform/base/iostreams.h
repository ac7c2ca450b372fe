#pragma once
#include <iostream>

namespace cv {

// The three streams a command works on; injected so tests run in-process.
struct IOStreams {
  std::istream* in = &std::cin;
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
  int in_fd = 0;  // file descriptor behind `in` for terminal checks, -1 if none

  std::istream& In() const { return *in; }
  std::ostream& Out() const { return *out; }
  std::ostream& Err() const { return *err; }
};

}  // namespace cv
