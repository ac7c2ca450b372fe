#pragma once
// A scripted OAuth 2.0 issuer on the loopback interface, for tests: answers
// are queued per path and every request is recorded with the fake clock's time.

#include <httplib.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"

namespace cv::auth::testing {

struct Answer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::string location;  // a Location header when not empty
};

struct Seen {
  std::string method;
  std::string path;
  std::string query;
  std::multimap<std::string, std::string> headers;  // without httplib's own
  std::string body;
  TimePoint at;
};

class ScriptedIssuer {
 public:
  explicit ScriptedIssuer(const Clock& clock) : clock_(clock) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard l(mu_);
      Seen s{req.method, req.path, "", {}, req.body, clock_.Now()};
      for (const auto& [k, v] : req.params) s.query += k + "=" + v + ";";
      for (const auto& [k, v] : req.headers) {
        if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT") {
          s.headers.emplace(k, v);
        }
      }
      seen_.push_back(s);
      auto& q = script_[req.path];
      Answer a;
      if (q.empty()) {
        a = Answer{404, "text/plain", "no answer scripted"};
      } else {
        a = q.front();
        if (q.size() > 1 || !sticky_.contains(req.path)) q.pop_front();
      }
      res.status = a.status;
      // The process's shared transport outlives the issuer: no connection
      // may be left for the server's stop to wait on.
      res.set_header("Connection", "close");
      if (!a.location.empty()) res.set_header("Location", a.location);
      if (a.content_type.empty()) {
        res.body = a.body;
      } else {
        res.set_content(a.body, a.content_type.c_str());
      }
    };
    server_.Get(".*", handle);
    server_.Post(".*", handle);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ScriptedIssuer() {
    server_.stop();
    thread_.join();
  }

  std::string URL(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Queues answers for `path`; a sticky answer is repeated once it is the last.
  void Script(const std::string& path, std::vector<Answer> answers, bool sticky = false) {
    std::lock_guard l(mu_);
    for (auto& a : answers) script_[path].push_back(std::move(a));
    if (sticky) sticky_[path] = true;
  }
  // The usual discovery document at `prefix`.
  void Discovery(const std::string& prefix = "") {
    Script(prefix + "/.well-known/openid-configuration",
           {Answer{200, "application/json",
                   R"({"issuer":")" + URL() + R"(","authorization_endpoint":")" + URL("/authorize") +
                       R"(","token_endpoint":")" + URL("/token") +
                       R"(","device_authorization_endpoint":")" + URL("/device") + R"("})"}},
           true);
  }
  std::vector<Seen> Requests() {
    std::lock_guard l(mu_);
    return seen_;
  }
  std::vector<Seen> Requests(const std::string& path) {
    std::lock_guard l(mu_);
    std::vector<Seen> out;
    for (const auto& s : seen_) {
      if (s.path == path) out.push_back(s);
    }
    return out;
  }

 private:
  const Clock& clock_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::map<std::string, std::deque<Answer>> script_;
  std::map<std::string, bool> sticky_;
  std::vector<Seen> seen_;
};

}  // namespace cv::auth::testing
