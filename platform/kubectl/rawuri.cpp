#include "platform/kubectl/rawuri.h"

#include <memory>
#include <utility>

#include "platform/http/go_url.h"
#include "platform/http/http.h"

namespace cv::kubectl {

Result<void> CheckRequestURI(std::string_view raw) {
  CV_RETURN_IF_ERROR(http::ParseGoRequestURI(raw));
  return {};
}

Result<rest::Request> RawRequest(const rest::RESTClient& client, const std::string& verb, std::string_view raw) {
  // The request's own failure to read its URL, as kubectl reports it
  // ("Unable to connect to the server: ...").
  auto parsed = http::ParseGoURL(raw);
  if (!parsed) {
    return Fail(Error(parsed.error().message(),
                      std::make_shared<http::TransportError>(http::TransportError::Kind::kOther)));
  }
  auto req = client.Verb(verb);
  req.RawPath(http::EscapeGoPath(parsed->path));
  // The query as Go's url.Values reads it: pairs that do not decode are left out.
  std::string_view query = parsed->raw_query;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    auto key = http::GoQueryUnescape(pair.substr(0, eq));
    auto value = http::GoQueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (key && value) req.Param(std::move(*key), std::move(*value));
  }
  return req;
}

}  // namespace cv::kubectl
