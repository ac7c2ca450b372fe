#pragma once
// Tests only: a TCP listener on 127.0.0.1, at a port the kernel picks, and
// sends to a client that may have hung up.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cv::testing {

struct LoopbackListener {
  int fd = -1;
  uint16_t port = 0;
};

// Listens with `backlog`; throws when the system refuses a step.
inline LoopbackListener ListenOnLoopback(int backlog) {
  LoopbackListener l;
  l.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (l.fd < 0 || bind(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l.fd, backlog) != 0 ||
      getsockname(l.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    int e = errno;
    if (l.fd >= 0) close(l.fd);
    throw std::runtime_error(std::string("loopback listener: ") + std::strerror(e));
  }
  l.port = ntohs(a.sin_port);
  return l;
}

// Sends all of `text` on the socket `fd`; false once the client has hung up
// (EPIPE, never SIGPIPE) or the socket fails.
inline bool SendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace cv::testing
