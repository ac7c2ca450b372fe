#pragma once
// A small HTTP client for talking to an OAuth 2.0 issuer: plain requests and
// answers, form encoding, and a libcurl transport (http and https only,
// default TLS verification, bounds on connecting and on silence but none on
// the whole exchange, keep-alive connections, the API transport's proxy
// rule).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/text.h"

namespace cv::oauth2 {

using Header = std::pair<std::string, std::string>;

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // Whether a redirect answer comes back as an answer, for the caller to
  // follow or not (GetWithinOrigin). Otherwise it fails the request: a form
  // POST to a token or device endpoint must never be sent on to wherever
  // Location points. The transport itself follows no redirect.
  bool return_redirects = false;
};

struct Response {
  int status = 0;
  std::vector<Header> headers;  // in the order received; names as sent
  std::string body;

  // First value of a header, name compared case-insensitively; "" if absent.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<Response> Do(const Request& req) = 0;
};

// Bounds of each request to an issuer. A slow issuer is waited for as long
// as it goes on sending: only a connection (TLS handshake included) not made
// within `connect`, or nothing received for `silence` once the request is
// out, gives the request up (silence is noticed within about a second).
struct TransportOptions {
  std::chrono::milliseconds connect{10000};
  std::chrono::milliseconds silence{20000};
  // PEM certificates trusted in place of the system's; none: the system's.
  std::string ca_data;
};

// While one lives, each request that its thread sends through a transport
// of NewDefaultTransport calls `sent` once its connection is made (TLS
// handshake included), just before the request goes out on it: from there
// the issuer may act on the request whatever happens to this process. One
// made within another stands in for it until it ends. `sent` must not throw.
class OnRequestSent {
 public:
  explicit OnRequestSent(std::function<void()> sent);
  ~OnRequestSent();
  OnRequestSent(const OnRequestSent&) = delete;
  OnRequestSent& operator=(const OnRequestSent&) = delete;

  // The one of this thread, or null.
  static OnRequestSent* Current();
  void Sent() const { sent_(); }

 private:
  std::function<void()> sent_;
  OnRequestSent* outer_;
};

// A new libcurl-backed transport, safe to use from several threads; it keeps
// its connections open for the requests that follow. Fails a request whose
// URL is not http(s) with `Post "<url>": unsupported protocol scheme
// "<scheme>"` (method as given), and one that does not return redirects on a
// redirect answer with `Post "<url>": the answer is a redirect (307), which is
// not followed`. Content-Length is written from the body, whatever the
// request's headers say. A request past a bound fails with `Post "<url>": no
// connection within 10s` or `Post "<url>": the issuer sent nothing for 20s`,
// and every later request to the same origin through this transport fails
// at once with `...: the issuer sent nothing for 20s at an earlier request;
// not asked again`. Errors name the URL as http::QuoteURL writes it.
std::shared_ptr<Transport> NewDefaultTransport(TransportOptions options = {});
// The process's one transport to issuers (made on first use, never freed).
std::shared_ptr<Transport> SharedTransport();

// A GET of `url` through `transport` that follows redirect answers by hand,
// at most 10, and only within the origin of `url`: the same scheme, host and
// port, or https on the same host in place of http; never https to http.
// A redirect elsewhere fails with `Get "<url>": redirect (302) to another
// origin http://host:port refused`, naming the URL that answered it; the
// eleventh with `Get "<url>": Maximum (10) redirects followed`. A redirect
// answer without Location is returned as it is. URLs are named as
// http::QuoteURL writes them; the origin refused with its controls escaped.
Result<Response> GetWithinOrigin(Transport& transport, std::string url);

// application/x-www-form-urlencoded escaping (base/text.h).
using ::cv::QueryEscape;
// key=value pairs joined with "&", sorted by key (byte order; stable).
std::string EncodeForm(std::vector<std::pair<std::string, std::string>> fields);

// The media type of a Content-Type value: parameters dropped, blanks trimmed,
// lower-cased ("application/json; charset=utf-8" -> "application/json").
std::string MediaType(std::string_view content_type);

// A POST of a form body with exactly the headers Content-Type
// (application/x-www-form-urlencoded) and Content-Length.
Request FormPost(std::string url, std::vector<std::pair<std::string, std::string>> fields);

}  // namespace cv::oauth2
