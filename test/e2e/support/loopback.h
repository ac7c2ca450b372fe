#pragma once
// A hostile HTTP/1.1 peer of a few lines on 127.0.0.1: it answers each
// request from a function, one connection at a time, and closes it; or it
// answers nothing and holds every connection open.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace cv::e2e {

struct LoopbackAnswer {
  int status = 200;
  std::string body;  // sent as application/json
};

class LoopbackServer {
 public:
  // `answer` is given each request's target (path and query); without it
  // nothing is read or answered. `connected` is called as each connection
  // is taken.
  explicit LoopbackServer(std::function<LoopbackAnswer(const std::string& target)> answer,
                          std::function<void()> connected = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // http://127.0.0.1:<port>, or https:// for a client that is to stall in
  // its TLS handshake.
  std::string url(bool https = false) const;

 private:
  void Serve();
  void Answer(int fd);

  std::function<LoopbackAnswer(const std::string&)> answer_;
  std::function<void()> connected_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;  // connections left unanswered
  std::thread thread_;
};

}  // namespace cv::e2e
