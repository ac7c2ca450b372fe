#include "platform/base/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cv::term {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

Result<std::string> ReadPassword(int fd) {
  termios old{};
  if (tcgetattr(fd, &old) != 0) return Fail(std::strerror(errno));
  termios raw = old;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  raw.c_lflag |= ICANON | ISIG;
  raw.c_iflag |= ICRNL;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return Fail(std::strerror(errno));
  std::string line;
  char c;
  Result<std::string> result;
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = Fail(std::strerror(errno));
      break;
    }
    if (n == 0) {
      if (line.empty()) result = Fail("EOF");
      else result = line;
      break;
    }
    if (c == '\n') {
      result = line;
      break;
    }
    if (c != '\r') line += c;
  }
  tcsetattr(fd, TCSANOW, &old);
  return result;
}

}  // namespace cv::term
