#pragma once
#include <iostream>
#include <string>

namespace cv {

// The three streams a command works on; injected so tests run in-process.
struct IOStreams {
  std::istream* in = &std::cin;
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
  // The terminal a passphrase is asked on: the process's controlling terminal
  // (tests name a pseudo-terminal); empty: none.
  std::string tty = "/dev/tty";

  std::istream& In() const { return *in; }
  std::ostream& Out() const { return *out; }
  std::ostream& Err() const { return *err; }
};

}  // namespace cv
