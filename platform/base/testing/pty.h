#pragma once
// Tests only: what the terminal of a pseudo-terminal shows.

#include <poll.h>
#include <unistd.h>

#include <string>

namespace cv::testing {

// What the master side `master` has received since the last read: at least
// `want` bytes when they come within a few seconds (output reaches the master
// a moment after it is written), and whatever else is there by then.
inline std::string ReadShown(int master, size_t want = 0) {
  std::string shown;
  char buf[256];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, shown.size() < want ? 5000 : 0) <= 0) return shown;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return shown;
    shown.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace cv::testing
