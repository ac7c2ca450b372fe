/*
 * Builds HTTP requests from chained setters and turns the responses into an Answer, an open stream
 * or a watch. A setter that refuses its input stores an error, which Build returns before anything
 * is sent. Do waits for the limiter, may repeat a GET, and gives back a whole body; Stream and
 * Watch make a single try and hand over the open response. Error responses from all three go
 * through TransformError. A Request shares ownership of its RESTClient, which supplies the base
 * URL, default headers, limiter, transport and clock.
 */
#include "platform/rest/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/base/escape.h"
#include "platform/base/text.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/meta/status.h"
#include "platform/rest/decode.h"
#include "platform/rest/limiter.h"
#include "platform/rest/watch.h"

namespace cv::rest {

namespace {

std::string MediaType(std::string_view ct) {
  // Drops parameters: "Text/Plain; charset=utf-8" gives "text/plain". Without a semicolon find
  // returns npos, and substr then takes the whole string.
  auto semi = ct.find(';');
  std::string_view m = ct.substr(0, semi);
  while (!m.empty() && m.back() == ' ') m.remove_suffix(1);
  while (!m.empty() && m.front() == ' ') m.remove_prefix(1);
  std::string out(m);
  out = AsciiLower(out);
  return out;
}

std::string ListMessages(const std::vector<std::string>& msgs) {
  return fmt::format("[{}]", fmt::join(msgs, " "));
}

}  // namespace

// An empty result means the name is valid. "." and ".." are reported alone, other faults together:
// "a/b%c" yields two messages. An empty name passes, so Name checks for that itself.
std::vector<std::string> IsValidPathSegmentName(std::string_view name) {
  for (std::string_view bad : {".", ".."}) {
    if (name == bad) return {fmt::format("may not be '{}'", bad)};
  }
  std::vector<std::string> out;
  for (std::string_view bad : {"/", "%"}) {
    if (name.find(bad) != std::string_view::npos) out.push_back(fmt::format("may not contain '{}'", bad));
  }
  return out;
}

// Writes a duration the way Go prints one, since it is sent as the timeout parameter. Below a
// second a single unit is used, with a fraction if needed: 1,500,000 ns gives 1.5ms.
std::string FormatDuration(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  if (d.count() == 0) return "0s";
  std::string sign = d.count() < 0 ? "-" : "";
  if (d.count() < 0) d = -d;
  if (d < seconds(1)) {
    if (d < microseconds(1)) return sign + fmt::format("{}ns", d.count());
    if (d < milliseconds(1)) return sign + fmt::format("{}µs", duration<double, std::micro>(d).count());
    return sign + fmt::format("{}ms", duration<double, std::milli>(d).count());
  }
  auto h = duration_cast<hours>(d);
  d -= h;
  auto m = duration_cast<minutes>(d);
  d -= m;
  double s = duration<double>(d).count();
  std::string secs = fmt::format("{}", s);
  std::string out = sign;
  // Once there are hours the minutes are written even when zero: 3600 s gives 1h0m0s, while 90 s
  // gives 1m30s.
  if (h.count() > 0) out += fmt::format("{}h{}m", h.count(), m.count());
  else if (m.count() > 0) out += fmt::format("{}m", m.count());
  return out + secs + "s";
}

// A server's message is shown to the user: a long one is cut (at a UTF-8
// boundary) to what a terminal can show.
static void CutMessage(std::string& message) {
  constexpr size_t kMax = 4096;
  if (message.size() <= kMax) return;
  // Steps back over continuation bytes (10xxxxxx) so that no character is split: if a three-byte
  // character starts at 4095, the cut moves from 4096 to 4095.
  size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
  // Counted before the resize, which would make the difference zero.
  size_t rest = message.size() - cut;
  message.resize(cut);
  message += fmt::format("... ({} more bytes)", rest);
}

// Prefers the server's own Status object; failing that, builds a generic error from the status
// code, with a plain-text body as its message.
cv::Error TransformError(int status_code, const std::string& verb, const std::string& content_type,
                         const std::string& body, const meta::GroupResource& resource,
                         const std::string& name) {
  // A Status object in the body says it all.
  if (!body.empty()) {
    if (auto dom = json::Parse(body); dom && dom->is_object() && dom->value("kind", "") == "Status") {
      // Only a Status that reports failure is used; one with another outcome falls through to the
      // generic error.
      if (auto st = meta::StatusFromJson(*dom); st && st->StatusText == meta::kStatusFailure) {
        CutMessage(st->Message);
        return meta::NewStatusError(*st);
      }
    }
  }
  std::string message = "unknown";
  if (MediaType(content_type).starts_with("text/")) {
    // Only the first 2048 bytes of a text body are quoted. Bodies of other types, such as JSON
    // that is no Status, leave the message at "unknown".
    message = std::string(TrimAsciiSpace(std::string_view(body).substr(0, std::min<size_t>(body.size(), 2048))));
  }
  return meta::NewGenericServerResponse(status_code, verb, resource, name, message, 0, true);
}

// ---- Answer ----

Result<void> Answer::ErrorOrEmpty() const {
  // The request's own error goes first; otherwise a failed call with no body would be reported as
  // a 0-length response.
  if (err_) return Fail(*err_);
  if (body_.empty()) {
    return Fail(fmt::format("0-length response with status code: {} and content type: {}", status_code_,
                            EscapeUnprintable(content_type_)));
  }
  return {};
}

Result<nlohmann::json> Answer::Into() const {
  CV_RETURN_IF_ERROR(ErrorOrEmpty());
  auto dom = DecodeJSON(body_);
  if (!dom) return Fail(dom.error());  // Go's words, as client-go's decoder gives them
  return std::move(*dom);
}

// Unlike Into, this accepts an empty body as a valid result.
Result<std::string> Answer::Raw() const {
  if (err_) return Fail(*err_);
  return body_;
}

Result<void> Answer::Error() const {
  if (err_) return Fail(*err_);
  return {};
}

Result<void> CheckContinue(std::string_view asked, std::string_view next) {
  if (next.size() > kMaxContinueBytes) {
    return Fail(fmt::format("the server's continue token is longer than {} bytes", kMaxContinueBytes));
  }
  // On the first page asked is empty and on the last page next is empty; both pass. Only a token
  // that repeats itself is refused, since following it would fetch the same page again.
  if (!asked.empty() && next == asked) {
    return Fail("the server answered the list page with the continue token it was asked for: the list would never end");
  }
  return {};
}

// ---- RESTClient ----

RESTClient::RESTClient(std::string base_url, std::string versioned_path, std::string content_type,
                       std::string accept, std::optional<GroupVersion> gv,
                       std::shared_ptr<RateLimiter> limiter, http::RoundTripperPtr transport,
                       std::chrono::milliseconds timeout, Clock& clock)
    : base_url_(std::move(base_url)),
      versioned_path_(std::move(versioned_path)),
      content_type_(std::move(content_type)),
      accept_(std::move(accept)),
      group_version_(std::move(gv)),
      limiter_(std::move(limiter)),
      transport_(std::move(transport)),
      timeout_(timeout),
      clock_(&clock) {}

Result<std::shared_ptr<RESTClient>> RESTClient::For(const Config& config) {
  // The group version is checked here alone, so a client without one can still be had through
  // UnversionedFor.
  if (!config.group_version) return Fail("GroupVersion is required when initializing a RESTClient");
  return UnversionedFor(config);
}

Result<std::shared_ptr<RESTClient>> RESTClient::UnversionedFor(const Config& config) {
  CV_ASSIGN_OR_RETURN(BaseURL base, DefaultServerURL(config));
  CV_ASSIGN_OR_RETURN(http::RoundTripperPtr rt, TransportFor(config));
  std::string ct = config.content_type.empty() ? "application/json" : config.content_type;
  std::string accept = config.accept.empty() ? ct + ", */*" : config.accept;
  return std::make_shared<RESTClient>(base.origin_and_prefix, base.versioned_path, ct, accept,
                                      config.group_version,
                                      LimiterFor(config.qps, config.burst, config.rate_limiter), rt,
                                      config.timeout, config.clock != nullptr ? *config.clock : SystemClock());
}

// Returns a second client and leaves this one alone, so requests already made from it keep their
// limiter. With a null limiter, Do and Stream do not wait at all.
std::shared_ptr<RESTClient> RESTClient::WithLimiter(std::shared_ptr<RateLimiter> limiter) const {
  return std::make_shared<RESTClient>(base_url_, versioned_path_, content_type_, accept_, group_version_,
                                      std::move(limiter), transport_, timeout_, *clock_);
}

// shared_from_this needs the client to be owned by a shared_ptr, as the factories above arrange;
// on any other object it throws.
Request RESTClient::Verb(std::string verb) const { return Request(shared_from_this(), std::move(verb)); }

Request RESTClient::Patch(std::string patch_type) const {
  Request r(shared_from_this(), "PATCH");
  r.SetHeader("Content-Type", std::move(patch_type));
  return r;
}

// ---- Request ----

Request::Request(std::shared_ptr<const RESTClient> client, std::string verb)
    : client_(std::move(client)), verb_(std::move(verb)) {
  // Only a starting value: AbsPath and RawPath replace it, which drops the group and version from
  // the URL.
  path_prefix_ = client_->versioned_path_;
}

Request& Request::Namespace(std::string_view ns) {
  if (err_) return *this;
  // Tests the flag rather than the text, so an empty namespace counts as set, and a second call
  // fails even with the same value.
  if (namespace_set_) {
    err_ = cv::Error(fmt::format("namespace already set to \"{}\", cannot change to \"{}\"", namespace_, ns));
    return *this;
  }
  if (auto msgs = IsValidPathSegmentName(ns); !msgs.empty()) {
    err_ = cv::Error(fmt::format("invalid namespace \"{}\": {}", ns, ListMessages(msgs)));
    return *this;
  }
  namespace_set_ = true;
  namespace_ = ns;
  return *this;
}

Request& Request::NamespaceIfScoped(std::string_view ns, bool scoped) {
  return scoped ? Namespace(ns) : *this;
}

Request& Request::Resource(std::string_view resource) {
  if (err_) return *this;
  if (auto msgs = IsValidPathSegmentName(resource); !msgs.empty()) {
    err_ = cv::Error(fmt::format("invalid resource \"{}\": {}", resource, ListMessages(msgs)));
    return *this;
  }
  resource_ = resource;
  return *this;
}

Request& Request::Name(std::string_view name) {
  if (err_) return *this;
  if (name.empty()) {
    err_ = cv::Error("resource name may not be empty");
    return *this;
  }
  if (auto msgs = IsValidPathSegmentName(name); !msgs.empty()) {
    err_ = cv::Error(fmt::format("invalid resource name \"{}\": {}", name, ListMessages(msgs)));
    return *this;
  }
  name_ = name;
  return *this;
}

Request& Request::SubResource(std::vector<std::string> subresources) {
  if (err_) return *this;
  // Joined before the check so that the message names the whole subresource path, not just the bad
  // segment.
  std::string joined = fmt::format("{}", fmt::join(subresources, "/"));
  for (const auto& s : subresources) {
    if (auto msgs = IsValidPathSegmentName(s); !msgs.empty()) {
      err_ = cv::Error(fmt::format("invalid subresource \"{}\": {}", joined, ListMessages(msgs)));
      return *this;
    }
  }
  subresource_ = std::move(subresources);
  return *this;
}

Request& Request::Suffix(std::vector<std::string> segments) {
  // Adds to the segments of earlier calls, whereas SubResource replaces its list.
  suffix_.insert(suffix_.end(), segments.begin(), segments.end());
  return *this;
}

// Strips slashes at both ends of each segment and drops those left empty: {"/apis/", "", "v1"}
// gives "/apis/v1". With nothing left the prefix is empty, and URL falls back to "/" if no other
// part follows.
Request& Request::AbsPath(std::vector<std::string> segments) {
  std::string p;
  for (const auto& s : segments) {
    std::string_view v = s;
    while (!v.empty() && v.front() == '/') v.remove_prefix(1);
    while (!v.empty() && v.back() == '/') v.remove_suffix(1);
    if (!v.empty()) p += "/" + std::string(v);
  }
  path_prefix_ = p;
  return *this;
}

// Used as it stands, so the caller has to escape it; URL escapes only the parts it adds after the
// prefix.
Request& Request::RawPath(std::string escaped_path) {
  path_prefix_ = std::move(escaped_path);
  return *this;
}

Request& Request::Param(std::string key, std::string value) {
  params_.emplace_back(std::move(key), std::move(value));
  return *this;
}

// Takes a Result so that a failed conversion can be passed straight into the chain; its error then
// comes out of Build.
Request& Request::Params(Result<std::vector<std::pair<std::string, std::string>>> params) {
  if (err_) return *this;
  if (!params) {
    err_ = std::move(params).error();
    return *this;
  }
  for (auto& kv : *params) params_.push_back(std::move(kv));
  return *this;
}

Request& Request::SetHeader(std::string name, std::string value) {
  header_.Set(name, value);
  return *this;
}

// Any value but zero is sent to the server as a parameter. A positive one also sets a local
// deadline in Do and Stream, but not in Watch.
Request& Request::Timeout(std::chrono::nanoseconds d) {
  timeout_ = d;
  return *this;
}

Request& Request::Body(std::string bytes) {
  body_ = std::move(bytes);
  return *this;
}

Request& Request::BodyJSON(const nlohmann::json& obj) {
  // Invalid UTF-8 from a manifest goes out as U+FFFD, as Go's encoder writes it.
  body_ = json::Marshal(obj);
  // Only a default: the type set by Patch or SetHeader must survive, or the server would misread
  // the patch format.
  if (!header_.Has("Content-Type")) header_.Set("Content-Type", client_->content_type_);
  return *this;
}

Request& Request::MaxBody(size_t bytes) {
  max_body_ = bytes;
  return *this;
}

// Takes effect for GET only, since Do does not repeat other verbs after a dropped connection.
Request& Request::RetryDropped(bool retry) {
  retry_dropped_ = retry;
  return *this;
}

Request& Request::Context(http::Context ctx) {
  ctx_ = std::move(ctx);
  return *this;
}

// Joins the parts in a fixed order, leaving out empty ones: prefix /api/v1, namespace a, resource
// Pods and name x give /api/v1/namespaces/a/pods/x.
std::string Request::URL() const {
  std::string path = path_prefix_;
  auto add = [&path](std::string_view seg) {
    // path_prefix_ holds whole, already clean segments.
    path += "/";
    path += http::PathEscape(seg);
  };
  if (namespace_set_ && !namespace_.empty()) {
    add("namespaces");
    add(namespace_);
  }
  if (!resource_.empty()) {
    std::string lower = resource_;
    lower = AsciiLower(lower);
    add(lower);
  }
  if (!name_.empty()) add(name_);
  for (const auto& s : subresource_) add(s);
  for (const auto& s : suffix_) add(s);
  if (path.empty()) path = "/";

  // Works on a copy, so that calling URL again does not add a second timeout.
  auto params = params_;
  if (timeout_.count() != 0) params.emplace_back("timeout", FormatDuration(timeout_));
  // Sorted by key for a predictable URL, and stable so that the values of a repeated key keep the
  // order they were added in.
  std::stable_sort(params.begin(), params.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string query;
  for (const auto& [k, v] : params) {
    query += query.empty() ? "?" : "&";
    query += http::QueryEscape(k) + "=" + http::QueryEscape(v);
  }
  return client_->base_url_ + path + query;
}

Result<http::Request> Request::Build(bool stream) {
  if (err_) return Fail(*err_);
  // URL leaves an empty namespace out, so a create or a named read would silently go to a
  // different path. A GET without a name stays allowed: it lists across namespaces.
  if (namespace_set_ && namespace_.empty()) {
    if (verb_ == "POST") return Fail("an empty namespace may not be set during creation");
    if ((verb_ == "GET" || verb_ == "PUT" || verb_ == "DELETE") && !name_.empty()) {
      return Fail("an empty namespace may not be set when a resource name is provided");
    }
  }
  http::Request req;
  req.method = verb_;
  req.url = URL();
  req.header = header_;
  // Client defaults fill in only what the request has not set, so an explicit header wins.
  if (!req.header.Has("Accept")) req.header.Set("Accept", client_->accept_);
  if (body_) {
    req.body = *body_;
    if (!req.header.Has("Content-Type")) req.header.Set("Content-Type", client_->content_type_);
  }
  req.stream = stream;
  req.max_body = max_body_;
  req.context = ctx_;
  return req;
}

namespace {

// `last`, or `last` naming `previous` (the error of the try before) where
// the two differ, as client-go words it.
cv::Error WithPrevious(cv::Error last, const std::optional<cv::Error>& previous) {
  // When both tries failed with the same text, repeating it would tell the user nothing.
  if (!previous || previous->message() == last.message()) return last;
  const auto* t = previous->As<http::TransportError>();
  // Prefers the transport's short reason, where there is one, to the full message.
  std::string earlier = t != nullptr && !t->reason.empty() ? t->reason : previous->message();
  std::string message = fmt::format("{} - error from a previous attempt: {}", last.message(), earlier);
  // The message is formatted first because last is moved from here; it stays attached as the
  // cause.
  return cv::Error(std::move(message), std::make_shared<RetriedError>(), std::move(last));
}

// A failure after which a read goes again: the connection ended before any
// of an answer came.
bool EndedWithoutAnswer(const cv::Error& err) {
  const auto* t = err.As<http::TransportError>();
  return t != nullptr && t->kind == http::TransportError::Kind::kDropped;
}

}  // namespace

Answer Request::Do() {
  auto req = Build(false);
  // Failures without a response to report come back as an Answer with status 0 and the error
  // inside, so callers have one place to look.
  if (!req) return Answer(0, "", "", req.error());
  if (client_->limiter_) {
    if (auto w = client_->limiter_->Wait(ctx_); !w) return Answer(0, "", "", w.error());
  }
  // The deadline starts after any wait for the limiter.
  if (timeout_.count() > 0) req->context = ctx_.WithTimeout(timeout_);
  Result<http::Response> resp;
  std::optional<cv::Error> previous;  // the failure of the try before, if it failed
  // Makes one try and at most kMaxRetries more. All of them, and the waits between, share the
  // single deadline set above, so retrying cannot stretch the time-out.
  for (int retries = 0;; ++retries) {
    resp = client_->transport_->RoundTrip(*req);
    std::chrono::seconds wait;
    if (!resp) {
      if (verb_ != "GET" || !retry_dropped_ || retries >= kMaxRetries || !EndedWithoutAnswer(resp.error())) {
        return Answer(0, "", "", WithPrevious(std::move(resp.error()), previous));
      }
      wait = std::chrono::seconds(1);
      previous = std::move(resp.error());
    } else {
      std::string after = resp->header.Get("Retry-After");
      // A server error is retried only if the server names a delay, and only for GET, which can be
      // repeated without changing anything.
      bool retryable = (resp->status == 429 || resp->status >= 500) && !after.empty() && verb_ == "GET";
      // Once the retries are used up the last response is kept and handled below, so the caller
      // sees the server's own error.
      if (!retryable || retries >= kMaxRetries) break;
      // atoi gives 0 for a Retry-After written as a date, which the clamp raises to 1 second;
      // "120" is lowered to 10.
      wait = std::chrono::seconds(std::clamp(std::atoi(after.c_str()), 1, 10));
      // This try did get an answer, so an older connection failure must not be named in a later
      // error.
      previous.reset();
    }
    auto waited = SleepWithin(*client_->clock_, wait, req->context);
    // A repeat takes its own turn at the limiter, so retries count against the rate like first
    // tries.
    if (waited && client_->limiter_) waited = client_->limiter_->Wait(req->context);
    if (!waited) return Answer(0, "", "", WithPrevious(std::move(waited.error()), previous));
  }
  std::string ct = resp->header.Get("Content-Type");
  // Anything outside 200 to 206 is an error, including a redirect that reaches this point.
  if (resp->status < 200 || resp->status > 206) {
    meta::GroupResource gr;
    if (!resource_.empty()) {
      gr.Resource = resource_;
      if (client_->group_version_) gr.Group = client_->group_version_->Group;
    }
    // The body is copied here because the error is built from it in the same call; the success
    // path below can move it.
    return Answer(resp->status, ct, resp->body,
                  TransformError(resp->status, verb_, ct, resp->body, gr, name_));
  }
  return Answer(resp->status, ct, std::move(resp->body), std::nullopt);
}

namespace {

// Without a reader the body is already in memory. A read error ends the loop like the end of
// input, so whatever arrived can still explain the failure.
std::string ReadAllBody(http::Response& resp) {
  std::string body;
  if (!resp.body_reader) return resp.body;
  char buf[8192];
  for (;;) {
    auto n = resp.body_reader->Read(buf, sizeof buf);
    if (!n || *n == 0) break;
    body.append(buf, *n);
  }
  return body;
}

}  // namespace

// Makes one try with no retry. On success the body is left unread for the caller; on an error
// status it is read here to build the message.
Result<http::Response> Request::Stream() {
  CV_ASSIGN_OR_RETURN(http::Request req, Build(true));
  if (client_->limiter_) CV_RETURN_IF_ERROR(client_->limiter_->Wait(ctx_));
  if (timeout_.count() > 0) req.context = ctx_.WithTimeout(timeout_);
  CV_ASSIGN_OR_RETURN(http::Response resp, client_->transport_->RoundTrip(req));
  if (resp.status < 200 || resp.status > 206) {
    std::string body = ReadAllBody(resp);
    return Fail(TransformError(resp.status, verb_, resp.header.Get("Content-Type"), body,
                               {client_->group_version_ ? client_->group_version_->Group : "", resource_},
                               name_));
  }
  return resp;
}

Result<std::unique_ptr<watch::Interface>> Request::Watch() {
  // A watch is not paced by the limiter, and its time-out only goes to the server.
  CV_ASSIGN_OR_RETURN(http::Request req, Build(true));
  CV_ASSIGN_OR_RETURN(http::Response resp, client_->transport_->RoundTrip(req));
  // Stricter than Do and Stream: a watch needs exactly 200, and the other success codes are turned
  // into errors too.
  if (resp.status != 200) {
    std::string body = ReadAllBody(resp);
    return Fail(TransformError(resp.status, verb_, resp.header.Get("Content-Type"), body,
                               {client_->group_version_ ? client_->group_version_->Group : "", resource_},
                               name_));
  }
  // The watcher takes over the response, and with it the open body it reads events from.
  return watch::NewStreamWatcher(std::move(resp));
}

}  // namespace cv::rest
