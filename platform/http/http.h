#pragma once
// HTTP requests and answers, a round-tripper chain and the libcurl transport.
//
// A transport speaks only http and https, follows at most 10 redirects itself
// and never carries an Authorization header to another scheme, host or port.
// Transports are safe to use from several threads at once.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/text.h"

namespace cv::http {

// Header fields in the order added; names compare case-insensitively.
class Header {
 public:
  // First value of `name`, "" when absent.
  std::string Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of `name` by `value`.
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Cancellation and an optional deadline, shared by a caller and the requests it
// makes. Copies share state; a derived context is done when its parent is.
class Context {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  // A context that is never done.
  Context();
  static Context Background() { return Context(); }

  // A child that is also done when `cancel` of the returned function is called.
  std::pair<Context, std::function<void()>> WithCancel() const;
  // A child that is done at `deadline` (or earlier, with its parent).
  Context WithDeadline(SteadyTime deadline) const;
  Context WithTimeout(std::chrono::nanoseconds d) const;

  // The earliest deadline of this context and its parents.
  std::optional<SteadyTime> Deadline() const;
  bool Done() const;
  // "context canceled" or "context deadline exceeded" once done, else none.
  std::optional<Error> Err() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Error identities of Context::Err.
extern const ErrorId kErrCanceled;          // "context canceled"
extern const ErrorId kErrDeadlineExceeded;  // "context deadline exceeded"

struct Request {
  std::string method = "GET";
  std::string url;
  Header header;
  std::string body;
  Context context;
  // When set, the answer's body is left to Response::body_reader.
  bool stream = false;
  // Limit on the answer's body; 0: the transport's. A longer answer fails.
  size_t max_body = 0;
};

// The body of a streamed answer. Read blocks until data, the end (0) or a
// failure (time-out, cancellation, broken connection). Not thread-safe; Close
// may be called from another thread to end a blocked Read.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  virtual void Close() = 0;
};

struct Response {
  int status = 0;
  // The status as Go's Response.Status gives it: the status line after its
  // protocol ("404 File not found", "404" where it has no reason phrase); of
  // HTTP/2 and later, which carry none, the code and its StatusText.
  std::string status_text;
  Header header;
  std::string body;                          // the whole body unless streamed
  std::unique_ptr<BodyReader> body_reader;   // set for a streamed request
  std::string url;                           // the URL that answered (after redirects)
};

class RoundTripper {
 public:
  virtual ~RoundTripper() = default;
  virtual Result<Response> RoundTrip(Request req) = 0;
  // The transport this one wraps, or nullptr.
  virtual std::shared_ptr<RoundTripper> Wrapped() const { return nullptr; }
};
using RoundTripperPtr = std::shared_ptr<RoundTripper>;

// A round tripper from a function; `wrapped` is what Wrapped() reports.
RoundTripperPtr RoundTripperFunc(std::function<Result<Response>(Request)> fn,
                                 RoundTripperPtr wrapped = nullptr);

struct TLSConfig {
  std::string ca_data;      // PEM certificates trusted in place of the system's
  bool insecure = false;    // skip verification of the server's certificate
  bool empty() const { return ca_data.empty() && !insecure; }
  bool operator==(const TLSConfig&) const = default;
};

struct TransportOptions {
  TLSConfig tls;
  // Limit on the whole exchange, reading of the body included; 0 = none.
  std::chrono::milliseconds timeout{0};
  int max_redirects = 10;
  // Limits of the connection and of the TLS handshake (0: none); libcurl
  // bounds both together, so over https the handshake's limit is the one.
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds tls_handshake_timeout{10000};
  // Limits on an answer's body that is read whole: any answer, and one with
  // a failure status (which is only shown to the user).
  // 256 MiB holds a list of some 20,000 large objects and keeps a runaway
  // answer from taking the machine's memory; the buffer never outgrows it.
  size_t max_body = size_t{256} << 20;
  size_t max_error_body = size_t{4} << 20;
  bool operator==(const TransportOptions&) const = default;
};

// What failed in a transport error (an ErrorDetail of its Error). kDropped:
// the server ended the connection, cleanly or with a reset, before any of an
// answer came ("EOF", or Go's `read tcp A->B: read: connection reset by peer`).
struct TransportError : ErrorDetail {
  enum class Kind { kConnect, kTLS, kTimeout, kCanceled, kProtocol, kRedirect, kTooLarge, kDropped, kOther };
  Kind kind = Kind::kOther;
  // What failed, without the request's method and URL ("EOF").
  std::string reason;
  explicit TransportError(Kind k, std::string r = "") : kind(k), reason(std::move(r)) {}
};
bool IsTimeout(const Error& e);
bool IsTransportError(const Error& e);

// The libcurl transport. Fails with "specifying a root certificates file with
// the insecure flag is not allowed" when CA data and skip-verify are both set.
// Errors read like `Get "https://host/path": <reason>`, the URL as QuoteURL
// writes it. A request that a kept-alive connection took and that connection
// dropped is sent again on a new one only where it can be replayed (GET,
// HEAD, OPTIONS, TRACE), as Go's transport does; any other fails then.
Result<RoundTripperPtr> NewTransport(const TransportOptions& opts);

// The process's one libcurl transport for `opts`: every caller that passes
// equal options (TLS settings, limits) gets the same transport, and so shares
// its pool of keep-alive connections and TLS sessions, from any thread.
// Proxies come from the environment per request, and libcurl reuses a
// connection only for the same proxy. Callers keep their own pacing and
// wrapping; the transport lives until the process ends. Fails as NewTransport.
Result<RoundTripperPtr> SharedTransport(const TransportOptions& opts);

// Sets User-Agent on requests that carry none.
RoundTripperPtr NewUserAgentRoundTripper(std::string agent, RoundTripperPtr rt);

// Any failure of `rt` that is not a transport failure yet (one of a wrapping
// round tripper, such as a token source's) becomes one of kind kOther, read
// like `Get "https://host/path": <cause>` with the cause kept.
RoundTripperPtr NewRequestErrorRoundTripper(RoundTripperPtr rt);

// Helpers over URLs (libcurl's parser).
struct URL {
  // An IPv6 host keeps its brackets ("[::1]"); the scheme is in lower case.
  std::string scheme, host, port, path, query;
  // scheme://host[:port], the port left out where it is the scheme's own
  // (or "0", as libcurl gives it for a scheme it does not speak).
  std::string Origin() const;
};
// `url` parsed; its port is filled in with the scheme's own when it has none.
Result<URL> ParseURL(std::string_view url);
// Whether `a` and `b` are one origin: the same scheme, the same host without
// regard to case, the same port, the scheme's own where none is given. The
// user information plays no part (ParseURL drops it).
bool SameOrigin(const URL& a, const URL& b);
// Whether `url` is an https URL: its scheme, as ParseURL reads it (in any
// case), is https. What is not (http, or no URL) gets no credentials.
bool IsHTTPS(std::string_view url);
// Whether `s` is a URL scheme: a letter, then letters, digits, "+", "-" or ".".
bool IsURLScheme(std::string_view s);
// `url` with the password of its user information as "***"
// ("https://alice:***@host/"), as Go's HTTP client names a URL in its errors.
std::string RedactURL(std::string_view url);
// `text` with the password of every "scheme://" URL in it as "***".
std::string RedactURLsIn(std::string_view text);
// RedactURL in Go's %q form, as request and parse errors name a URL:
// `Get "https://alice:***@host/"`, `parse "/a\x1bb": ...`.
std::string QuoteURL(std::string_view url);
// `ref` resolved against `base` (RFC 3986).
Result<std::string> ResolveReference(std::string_view base, std::string_view ref);

// The proxy variables of the environment, as Go's httpproxy.FromEnvironment
// reads them: each name in upper case, else in lower case, the first one
// set and not empty; a set REQUEST_METHOD marks a CGI program. ALL_PROXY is
// not read.
struct ProxyEnvironment {
  std::string http_proxy, https_proxy, no_proxy;
  bool cgi = false;
  static ProxyEnvironment Read();
};

// The proxy for a request to `url`, "" to go direct, by kubectl's rule (Go's
// http.ProxyFromEnvironment): HTTPS_PROXY for https, HTTP_PROXY for http,
// never for loopback (localhost, 127.0.0.0/8, ::1) nor for a host NO_PROXY
// names. NO_PROXY is a comma-separated list of "*" (every host), IP
// addresses, CIDR blocks ("10.0.0.0/8") and domains; a domain "d" names d
// and its subdomains, ".d" and "*.d" only its subdomains; an address or a
// domain with ":port" names that port alone. Names compare without case; an
// IP address host is matched by addresses and blocks only. A CGI program
// never uses HTTP_PROXY: its request fails, as Go's does, with "refusing to
// use HTTP_PROXY value in CGI environment; see golang.org/s/cgihttpproxy".
// The proxy is the variable's value as it is.
Result<std::string> ProxyFor(const ProxyEnvironment& env, const URL& url);

// The text of a status code as Go's http.StatusText gives it ("Not Found"),
// "" for a code it does not know.
std::string_view StatusText(int code);

// Percent-encoding of a path segment / of a query component (base/text.h).
std::string PathEscape(std::string_view s);
using ::cv::QueryEscape;

}  // namespace cv::http
