#pragma once
// Tests only: the proxy variables of the environment for a scope, and a
// recording HTTP proxy on loopback that answers every request itself.

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/testing/env.h"

namespace cv::http::testing {

// Every variable that a proxy rule of libcurl or of Go reads.
inline constexpr const char* kProxyVariables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                                  "NO_PROXY",   "no_proxy",   "ALL_PROXY",   "all_proxy",
                                                  "REQUEST_METHOD"};

// Sets `vars` and unsets the other proxy variables until the end of the scope.
class ProxyEnv : public cv::testing::ScopedEnv {
 public:
  explicit ProxyEnv(const std::map<std::string, std::string>& vars) : ScopedEnv(With(vars)) {}

 private:
  static Vars With(const std::map<std::string, std::string>& vars) {
    Vars out;
    for (const char* name : kProxyVariables) {
      if (!vars.contains(name)) out.emplace_back(name, std::nullopt);
    }
    for (const auto& [name, value] : vars) out.emplace_back(name, value);
    return out;
  }
};

// Answers every GET and POST with 200 and `{"proxied":"<target>"}`, and
// keeps "<method> <target> <body>" of each.
class RecordingProxy {
 public:
  RecordingProxy() {
    auto record = [this](const httplib::Request& rq, httplib::Response& rs) {
      {
        std::lock_guard l(mu_);
        seen_.push_back(rq.method + " " + rq.target + " " + rq.body);
      }
      rs.set_content(R"({"proxied":")" + rq.target + R"("})", "application/json");
    };
    srv_.Get(".*", record);
    srv_.Post(".*", record);
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~RecordingProxy() {
    srv_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Seen() const {
    std::lock_guard l(mu_);
    return seen_;
  }

 private:
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> seen_;
};

}  // namespace cv::http::testing
