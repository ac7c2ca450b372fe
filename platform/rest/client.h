#pragma once
// The REST client of one API base path and its request builder.
//
//   auto obj = client->Get().Namespace("ns").Resource("pools").Name("p")
//                  .Param("resourceVersion", "0").Timeout(30s).Do().Into();
//
// Builder errors (bad names, namespaces, subresources) are kept and returned
// by Do/Watch/Stream before anything is sent. Query parameters are sent with
// the keys in ascending order.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/http/http.h"
#include "platform/meta/types.h"
#include "platform/rest/config.h"

namespace cv::rest {

class RateLimiter;
namespace watch {
class Interface;
}

// The answer of an executed request.
class Answer {
 public:
  Answer() = default;
  Answer(int status_code, std::string content_type, std::string body, std::optional<cv::Error> err)
      : status_code_(status_code),
        content_type_(std::move(content_type)),
        body_(std::move(body)),
        err_(std::move(err)) {}

  // The body decoded as JSON, or the request's error. An empty body of a
  // success answer fails with "0-length response with status code: %d and
  // content type: %s".
  Result<nlohmann::json> Into() const;
  // The body as sent, or the request's error.
  Result<std::string> Raw() const;
  // The request's error only.
  Result<void> Error() const;
  // The request's error, or Into's failure for an empty body.
  Result<void> ErrorOrEmpty() const;

  int StatusCode() const { return status_code_; }
  const std::string& ContentType() const { return content_type_; }
  const std::string& Body() const { return body_; }

 private:
  int status_code_ = 0;
  std::string content_type_;
  std::string body_;
  std::optional<cv::Error> err_;
};

class RESTClient;

class Request {
 public:
  Request(std::shared_ptr<const RESTClient> client, std::string verb);

  Request& Namespace(std::string_view ns);
  // The namespace only when `scoped`.
  Request& NamespaceIfScoped(std::string_view ns, bool scoped);
  Request& Resource(std::string_view resource);
  Request& Name(std::string_view name);
  Request& SubResource(std::vector<std::string> subresources);
  // Path segments appended after the resource part.
  Request& Suffix(std::vector<std::string> segments);
  // Replaces the base path: segments joined with "/".
  Request& AbsPath(std::vector<std::string> segments);
  // The path after the server's URL, already escaped, as it is (a trailing
  // "/" kept).
  Request& RawPath(std::string escaped_path);
  // Adds a query parameter (a key may repeat).
  Request& Param(std::string key, std::string value);
  // Adds each parameter of an encoded option record, or keeps its error.
  Request& Params(Result<std::vector<std::pair<std::string, std::string>>> params);
  Request& SetHeader(std::string name, std::string value);
  // Non-zero: sent as `timeout=<duration>` and bounds the request.
  Request& Timeout(std::chrono::nanoseconds d);
  Request& Body(std::string bytes);
  // JSON body; sets the content type to the client's.
  Request& BodyJSON(const nlohmann::json& obj);
  Request& Context(http::Context ctx);
  // Limit on the answer's body (0: the transport's limit).
  Request& MaxBody(size_t bytes);
  // Whether Do tries a GET again after a dropped connection (the default);
  // kubectl's streamed reads, such as a raw URI's, are not.
  Request& RetryDropped(bool retry);

  // The URL that would be sent.
  std::string URL() const;

  // Sends the request. A GET is tried again, at most kMaxRetries times,
  // after an answer of 429 or 5xx that carries Retry-After (that many seconds
  // later, 1 to 10) and after a connection that ended without an answer
  // (EOF, a reset; a second later); each try is paced by the limiter.
  Answer Do();
  // The answer body as a stream (for logs and raw reads).
  Result<http::Response> Stream();
  // A watch stream of the answer (the client's time-out still applies).
  Result<std::unique_ptr<watch::Interface>> Watch();

 private:
  Result<http::Request> Build(bool stream);

  std::shared_ptr<const RESTClient> client_;
  std::string verb_;
  std::string path_prefix_;
  std::string namespace_;
  bool namespace_set_ = false;
  std::string resource_;
  std::string name_;
  std::vector<std::string> subresource_;
  std::vector<std::string> suffix_;
  std::vector<std::pair<std::string, std::string>> params_;
  http::Header header_;
  std::chrono::nanoseconds timeout_{0};
  std::optional<std::string> body_;
  http::Context ctx_;
  size_t max_body_ = 0;
  bool retry_dropped_ = true;
  std::optional<cv::Error> err_;
};

class RESTClient : public std::enable_shared_from_this<RESTClient> {
 public:
  // A client of `config.host` + api_path + group version (group version required).
  static Result<std::shared_ptr<RESTClient>> For(const Config& config);
  // The same without a group version (discovery, /version).
  static Result<std::shared_ptr<RESTClient>> UnversionedFor(const Config& config);

  Request Verb(std::string verb) const;
  Request Get() const { return Verb("GET"); }
  Request Post() const { return Verb("POST"); }
  Request Put() const { return Verb("PUT"); }
  Request Delete() const { return Verb("DELETE"); }
  Request Patch(std::string patch_type) const;
  // The same client (transport shared) paced by `limiter` (none: unpaced).
  std::shared_ptr<RESTClient> WithLimiter(std::shared_ptr<RateLimiter> limiter) const;

  const std::string& base_url() const { return base_url_; }      // scheme://host[:port][prefix]
  const std::string& versioned_path() const { return versioned_path_; }
  const std::string& content_type() const { return content_type_; }
  const std::optional<GroupVersion>& group_version() const { return group_version_; }
  const std::shared_ptr<RateLimiter>& rate_limiter() const { return limiter_; }
  // The configuration's limit on every exchange.
  std::chrono::milliseconds timeout() const { return timeout_; }
  const http::RoundTripperPtr& transport() const { return transport_; }

  RESTClient(std::string base_url, std::string versioned_path, std::string content_type,
             std::string accept, std::optional<GroupVersion> gv, std::shared_ptr<RateLimiter> limiter,
             http::RoundTripperPtr transport, std::chrono::milliseconds timeout, Clock& clock = SystemClock());

 private:
  friend class Request;
  std::string base_url_;
  std::string versioned_path_;
  std::string content_type_;
  std::string accept_;
  std::optional<GroupVersion> group_version_;
  std::shared_ptr<RateLimiter> limiter_;
  http::RoundTripperPtr transport_;
  std::chrono::milliseconds timeout_;
  Clock* clock_;
};

// How many times Request::Do tries a request again, at most.
inline constexpr int kMaxRetries = 10;

// The detail of the error of a request whose last try failed otherwise than
// a try before it: "<last> - error from a previous attempt: <earlier>", the
// earlier failure without its request's name; the last try's error is its
// cause.
struct RetriedError final : ErrorDetail {};

// Checks of path segments: the problems of a name ("may not be '.'", "may not
// contain '/'", ...); empty when it is usable.
std::vector<std::string> IsValidPathSegmentName(std::string_view name);

// The error of a failed answer: the Status in the body, else one made from the
// status code ("the server could not find the requested resource", ...).
// `resource` and `name` qualify the synthesised status.
cv::Error TransformError(int status_code, const std::string& verb, const std::string& content_type,
                         const std::string& body, const meta::GroupResource& resource = {},
                         const std::string& name = "");

// The longest continue token of a list page that is asked for.
inline constexpr size_t kMaxContinueBytes = size_t{64} << 10;

// Whether the next page of a list may be asked for with the continue token
// `next` that the page asked for with `asked` named: not when it is the token
// that page was asked with (a broken server's paging would never end), nor
// when it is longer than kMaxContinueBytes.
Result<void> CheckContinue(std::string_view asked, std::string_view next);

// Go duration text: "30s", "1m30s", "1h0m0s", "500ms".
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace cv::rest
