#pragma once
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv::term {

// The process's controlling terminal, whatever its standard streams are.
inline constexpr const char* kControllingTerminal = "/dev/tty";

bool IsTerminal(int fd);

// A terminal opened for reading and writing, closed at the end.
class Terminal {
 public:
  // Opens the terminal at `path` without making it the controlling terminal.
  // Fails when it cannot be opened (/dev/tty without a controlling terminal)
  // or is no terminal.
  static Result<Terminal> Open(const std::string& path);
  Terminal(Terminal&& o) noexcept;
  Terminal& operator=(Terminal&&) = delete;
  ~Terminal();

  int fd() const { return fd_; }
  // Writes all of `text`; a failure is ignored.
  void Write(std::string_view text) const;

 private:
  explicit Terminal(int fd) : fd_(fd) {}
  int fd_;
};

// Reads one line from `fd` with echo switched off, without the line end.
// Fails (with the system's message) when `fd` is not a terminal.
Result<std::string> ReadPassword(int fd);

}  // namespace cv::term
