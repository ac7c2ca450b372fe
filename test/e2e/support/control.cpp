/*
 * Sends one HTTP request with a JSON content type through a client made for that call, and turns
 * transport errors and statuses from 400 up into exceptions.
 */
#include "test/e2e/support/control.h"

#include <httplib.h>

#include <stdexcept>

namespace cv::e2e {

std::string HttpCall(const std::string& method, const std::string& url, const std::string& body) {
  const size_t scheme_end = url.find("://");
  const size_t path_at = scheme_end == std::string::npos ? std::string::npos : url.find('/', scheme_end + 3);
  if (path_at == std::string::npos) throw std::runtime_error("not a URL with a path: " + url);
  httplib::Client client(url.substr(0, path_at));
  client.enable_server_certificate_verification(false);
  client.set_read_timeout(60, 0);
  httplib::Request req;
  req.method = method;
  req.path = url.substr(path_at);
  req.body = body;
  req.set_header("Content-Type", "application/json");
  auto res = client.send(req);
  if (!res) throw std::runtime_error("control call failed: " + httplib::to_string(res.error()));
  if (res->status >= 400) throw std::runtime_error("control call failed: status " + std::to_string(res->status) + ": " + res->body);
  return res->body;
}

}  // namespace cv::e2e
