#include "test/e2e/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/base/testing/loopback.h"

namespace cv::e2e {

LoopbackServer::LoopbackServer(std::function<LoopbackAnswer(const std::string&)> answer,
                               std::function<void()> connected)
    : answer_(std::move(answer)), connected_(std::move(connected)) {
  auto l = cv::testing::ListenOnLoopback(16);
  listen_fd_ = l.fd;
  port_ = l.port;
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  thread_.join();
  for (int fd : held_) close(fd);
  close(listen_fd_);
}

std::string LoopbackServer::url(bool https) const {
  return std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::Serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit bounds how long an idle thread takes to notice stop_.
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (connected_) connected_();
    if (!answer_) {
      held_.push_back(fd);
      continue;
    }
    Answer(fd);
    close(fd);
  }
}

void LoopbackServer::Answer(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    head.append(buf, static_cast<size_t>(n));
  }
  // "GET <target> HTTP/1.1"
  size_t sp = head.find(' ');
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so six characters from 4 give "/a?b=1".
  std::string target = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
  LoopbackAnswer a = answer_(target);
  std::string out = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body;
  for (size_t off = 0; off < out.size();) {
    // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that would end the test
    // process.
    ssize_t n = send(fd, out.data() + off, out.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client hung up
    off += static_cast<size_t>(n);
  }
}

}  // namespace cv::e2e
