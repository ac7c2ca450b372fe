/*
 * Sends HTTP requests through libcurl and supplies what they need: headers, contexts that cancel
 * or expire, URL parsing and redaction, and typed transport errors. CurlTransport::RoundTrip
 * builds one Exchange per redirect hop; Exchange sets up an easy handle, Pump drives it on a multi
 * handle while the callbacks fill the headers and the buffer, and CheckResult turns a failure into
 * a TransportError. Exchanges of one transport share the caches in Share. The other round trippers
 * wrap a transport or a function, and SharedTransport hands out one transport per distinct set of
 * options.
 */
#include "platform/base/escape.h"
#include "platform/base/text.h"
#include "platform/curl/callback.h"
#include "platform/curl/init.h"
#include "platform/http/curl_settings.h"
#include "platform/http/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace cv::http {

const ErrorId kErrCanceled{"context canceled"};
const ErrorId kErrDeadlineExceeded{"context deadline exceeded"};

namespace {



}  // namespace

// ---- Header ----

std::string Header::Get(std::string_view name) const {
  // The first entry in order of adding wins. An absent header and an empty one both give "", so
  // Has is needed to tell them apart.
  for (const auto& [k, v] : entries_) {
    if (EqualFoldAscii(k, name)) return v;
  }
  return "";
}

std::vector<std::string> Header::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : entries_) {
    if (EqualFoldAscii(k, name)) out.push_back(v);
  }
  return out;
}

bool Header::Has(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const auto& e) { return EqualFoldAscii(e.first, name); });
}

void Header::Set(std::string_view name, std::string_view value) {
  // Del removes every spelling of the name, so one entry is left, at the end of the list. Neither
  // view may point into this header's own entries, because Del may free them before Add copies.
  Del(name);
  Add(name, value);
}

void Header::Add(std::string_view name, std::string_view value) {
  entries_.emplace_back(std::string(name), std::string(value));
}

void Header::Del(std::string_view name) {
  std::erase_if(entries_, [&](const auto& e) { return EqualFoldAscii(e.first, name); });
}

// ---- Context ----

struct Context::State {
  // Links run from child to parent: a child keeps its ancestors alive, and a parent knows nothing
  // of its children. Ending a parent therefore reaches them when they next walk up the chain in
  // Err. cancelled is atomic because the cancel function may run on another thread than the
  // transfer.
  std::shared_ptr<State> parent;
  std::atomic<bool> cancelled{false};
  std::optional<SteadyTime> deadline;
};

Context::Context() : state_(std::make_shared<State>()) {}

std::pair<Context, std::function<void()>> Context::WithCancel() const {
  Context child;
  child.state_->parent = state_;
  // The cancel function holds the state weakly, so keeping it does not keep the context alive;
  // once the last copy of the context and its children are gone, calling it does nothing. Calling
  // it twice is harmless.
  std::weak_ptr<State> weak = child.state_;
  return {child, [weak] {
            if (auto s = weak.lock()) s->cancelled = true;
          }};
}

// A deadline later than an ancestor's gains nothing, since Deadline and Err look at the whole
// chain.
Context Context::WithDeadline(SteadyTime deadline) const {
  Context child;
  child.state_->parent = state_;
  child.state_->deadline = deadline;
  return child;
}

// A zero or negative duration gives a context that has already expired, as Err tests now >=
// deadline.
Context Context::WithTimeout(std::chrono::nanoseconds d) const {
  return WithDeadline(std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(d));
}

std::optional<Context::SteadyTime> Context::Deadline() const {
  // Picks the earliest deadline from this context up to the root, or nothing when none of them has
  // one.
  std::optional<SteadyTime> best;
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->deadline && (!best || *s->deadline < *best)) best = s->deadline;
  }
  return best;
}

std::optional<Error> Context::Err() const {
  auto now = std::chrono::steady_clock::now();
  // The outermost reason wins, as a parent's end ends its children.
  std::optional<Error> err;
  // The walk goes from this context to the root without stopping early, and each later hit
  // replaces the one before: an expired child of a cancelled parent reports "context canceled".
  // Within one state a cancel goes before a deadline.
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->cancelled) err = Error::Of(kErrCanceled);
    else if (s->deadline && now >= *s->deadline) err = Error::Of(kErrDeadlineExceeded);
  }
  return err;
}

bool Context::Done() const { return Err().has_value(); }

// ---- URLs ----

namespace {

// The port of `u`, the scheme's own when it names none.
std::string_view PortOf(const URL& u) {
  // The view may point into u.port, so u has to outlive it. A scheme other than http and https
  // without a port gives "".
  if (!u.port.empty()) return u.port;
  if (u.scheme == "http") return "80";
  if (u.scheme == "https") return "443";
  return "";
}

}  // namespace

std::string URL::Origin() const {
  std::string o = scheme + "://" + host;
  std::string_view p = PortOf(*this);
  bool own = (scheme == "http" && p == "80") || (scheme == "https" && p == "443") || p == "0";
  if (!p.empty() && !own) o += ":" + std::string(p);
  return o;
}

bool SameOrigin(const URL& a, const URL& b) {
  return a.scheme == b.scheme && EqualFoldAscii(a.host, b.host) && PortOf(a) == PortOf(b);
}

namespace {

// Owns one libcurl URL handle for a scope. It is not to be copied, as both copies would free the
// same handle. Part copies libcurl's string and frees the original; a missing part and a failed
// read both come back as "".
struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  std::string Part(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK || out == nullptr) return "";
    std::string s(out);
    curl_free(out);
    return s;
  }
};

}  // namespace

Result<URL> ParseURL(std::string_view url) {
  CurlUrl u;
  std::string text(url);
  // CURLU_NON_SUPPORT_SCHEME lets a scheme unknown to libcurl through, so that CheckScheme can
  // refuse it in its own words.
  if (CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK) {
    return Fail(fmt::format("parse {}: {}", QuoteURL(text), curl_url_strerror(rc)));
  }
  URL out;
  out.scheme = AsciiLower(u.Part(CURLUPART_SCHEME));
  out.host = u.Part(CURLUPART_HOST);
  out.port = u.Part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  out.path = u.Part(CURLUPART_PATH);
  out.query = u.Part(CURLUPART_QUERY);
  return out;
}

bool IsHTTPS(std::string_view url) {
  auto u = ParseURL(url);
  return u && u->scheme == "https";
}

namespace {

bool SchemeChar(unsigned char c, bool first) {
  return std::isalpha(c) || (!first && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
}

// A URL's authority with the password of its user information, which ends
// at the last "@", as "***".
void AppendAuthority(std::string& out, std::string_view authority) {
  // "u:p@h" becomes "u:***@h", and so does "u:p@q@h", because the last "@" is taken. Without an
  // "@" a colon belongs to the port, so "h:80" stays as it is; "u@h" has no password to hide.
  size_t at = authority.rfind('@');
  size_t colon = at == std::string_view::npos ? at : authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) {
    out += authority;
    return;
  }
  out += authority.substr(0, colon);
  out += ":***";
  out += authority.substr(at);
}

}  // namespace

bool IsURLScheme(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!SchemeChar(static_cast<unsigned char>(s[i]), i == 0)) return false;
  }
  return true;
}

std::string RedactURL(std::string_view url) {
  // The authority follows "scheme://" or a leading "//".
  size_t start = 0;
  if (url.starts_with("//")) {
    start = 2;
  } else {
    size_t colon = url.find(':');
    // Text without a valid scheme followed by "//", such as "mailto:x" or "/a/b", has no authority
    // and goes back unchanged.
    if (colon == std::string_view::npos || !IsURLScheme(url.substr(0, colon)) || url.substr(colon + 1, 2) != "//") {
      return std::string(url);
    }
    start = colon + 3;
  }
  size_t end = std::min(url.find_first_of("/?#", start), url.size());
  std::string out(url.substr(0, start));
  AppendAuthority(out, url.substr(start, end - start));
  out += url.substr(end);
  return out;
}

std::string RedactURLsIn(std::string_view text) {
  std::string out;
  size_t done = 0;
  for (size_t p = text.find("://"); p != std::string_view::npos; p = text.find("://", p + 3)) {
    if (p < done || p == 0 || !SchemeChar(static_cast<unsigned char>(text[p - 1]), false)) continue;
    size_t start = p + 3;
    // In running text an authority also ends at a quote or a blank.
    size_t end = std::min(text.find_first_of("/?#'\"<> \t\r\n", start), text.size());
    out += text.substr(done, start - done);
    AppendAuthority(out, text.substr(start, end - start));
    done = end;
  }
  out += text.substr(done);
  return out;
}

// The password is replaced before quoting, while the text still begins with its scheme; RedactURL
// would not recognise a URL behind a quotation mark.
std::string QuoteURL(std::string_view url) { return GoQuote(RedactURL(url)); }

Result<std::string> ResolveReference(std::string_view base, std::string_view ref) {
  CurlUrl u;
  std::string b(base), r(ref);
  if (curl_url_set(u.h, CURLUPART_URL, b.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return Fail(fmt::format("parse {}: invalid URL", QuoteURL(b)));
  }
  if (CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, r.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK) {
    return Fail(fmt::format("parse {}: {}", QuoteURL(r), curl_url_strerror(rc)));
  }
  return u.Part(CURLUPART_URL);
}

std::string_view StatusText(int code) {
  static constexpr std::pair<int, std::string_view> kTexts[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Request Entity Too Large"},
      {414, "Request URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
      {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {425, "Too Early"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  // A code missing from the table gives "", which callers have to expect.
  for (const auto& [c, text] : kTexts) {
    if (c == code) return text;
  }
  return "";
}

namespace {

// Response::status_text of the status line `line` (its line break left out)
// of an answer with `code`.
std::string StatusLineText(std::string_view line, int code) {
  // Status lines of HTTP/2 and HTTP/3 carry no reason phrase, so one is taken from the table: 404
  // gives "404 Not Found". For HTTP/1.1 the server's own words are kept, so "HTTP/1.1 404 Nope"
  // gives "404 Nope".
  if (line.starts_with("HTTP/2") || line.starts_with("HTTP/3")) return fmt::format("{} {}", code, StatusText(code));
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return "";
  line.remove_prefix(space);
  while (line.starts_with(' ')) line.remove_prefix(1);
  return std::string(line);
}

bool Unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

void AppendHex(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

std::string PathEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // Meant for a single path segment: "/" is escaped too, so "a/b c" becomes "a%2Fb%20c".
    bool keep = Unreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
    if (keep) out += static_cast<char>(c);
    else AppendHex(out, c);
  }
  return out;
}

// ---- errors ----

bool IsTimeout(const Error& e) {
  // Goes by the kind alone. A TLS handshake that ran out of time is marked kTLS by CheckResult and
  // so is not a timeout here.
  auto* d = e.As<TransportError>();
  return d != nullptr && d->kind == TransportError::Kind::kTimeout;
}

bool IsTransportError(const Error& e) { return e.As<TransportError>() != nullptr; }

namespace {

std::string MethodName(const std::string& m) {
  // Go prints the method with only its first letter capitalised.
  if (m.empty()) return "Get";
  std::string out = AsciiLower(m);
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

Error TransportFail(const Request& req, TransportError::Kind kind, std::string_view reason) {
  return Error(fmt::format("{} {}: {}", MethodName(req.method), QuoteURL(req.url), reason),
               std::make_shared<TransportError>(kind, std::string(reason)));
}

// ---- function round tripper ----

class FuncRoundTripper final : public RoundTripper {
 public:
  FuncRoundTripper(std::function<Result<Response>(Request)> fn, RoundTripperPtr wrapped)
      : fn_(std::move(fn)), wrapped_(std::move(wrapped)) {}
  // Runs the function and nothing else; wrapped_ is merely reported by Wrapped, so a function that
  // wants the inner round tripper called has to do so itself.
  Result<Response> RoundTrip(Request req) override { return fn_(std::move(req)); }
  RoundTripperPtr Wrapped() const override { return wrapped_; }

 private:
  std::function<Result<Response>(Request)> fn_;
  RoundTripperPtr wrapped_;
};

class UserAgentRoundTripper final : public RoundTripper {
 public:
  UserAgentRoundTripper(std::string agent, RoundTripperPtr rt)
      : agent_(std::move(agent)), rt_(std::move(rt)) {}
  Result<Response> RoundTrip(Request req) override {
    // A User-Agent the caller has set wins, even an empty one, as Has looks at the name alone.
    if (!req.header.Has("User-Agent")) req.header.Set("User-Agent", agent_);
    return rt_->RoundTrip(std::move(req));
  }
  RoundTripperPtr Wrapped() const override { return rt_; }

 private:
  std::string agent_;
  RoundTripperPtr rt_;
};

class RequestErrorRoundTripper final : public RoundTripper {
 public:
  explicit RequestErrorRoundTripper(RoundTripperPtr rt) : rt_(std::move(rt)) {}
  Result<Response> RoundTrip(Request req) override {
    // Both are copied before req is moved away, for the message below. A TransportError already
    // names method and URL and passes unchanged; any other error gets them in front and becomes
    // one of kind kOther, so callers see a single error type.
    std::string method = req.method, url = req.url;
    auto resp = rt_->RoundTrip(std::move(req));
    if (resp || IsTransportError(resp.error())) return resp;
    return Fail(Error::Wrap(fmt::format("{} {}", MethodName(method), QuoteURL(url)), std::move(resp.error()),
                            std::make_shared<TransportError>(TransportError::Kind::kOther)));
  }
  RoundTripperPtr Wrapped() const override { return rt_; }

 private:
  RoundTripperPtr rt_;
};

// ---- libcurl ----

// Connection, DNS and TLS session caches shared by a transport's handles.
class Share {
 public:
  Share() {
    sh_ = curl_share_init();
    // The lock functions and their user data go in before any cache is shared, since handles on
    // several threads may use the caches at once. libcurl is given this, so the object has to stay
    // where it is.
    curl_share_setopt(sh_, CURLSHOPT_LOCKFUNC, &Share::Lock);
    curl_share_setopt(sh_, CURLSHOPT_UNLOCKFUNC, &Share::Unlock);
    curl_share_setopt(sh_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  // libcurl refuses to clean up a share that a handle still uses, so the exchanges have to be gone
  // first.
  ~Share() { curl_share_cleanup(sh_); }
  CURLSH* get() const { return sh_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* p) {
    // Each kind of data has a mutex of its own as long as its number is below kLocks; the
    // remainder keeps the index inside the array. The access mode is ignored, so readers exclude
    // each other too.
    static_cast<Share*>(p)->mu_[data % kLocks].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* p) {
    static_cast<Share*>(p)->mu_[data % kLocks].unlock();
  }
  static constexpr int kLocks = 16;
  CURLSH* sh_;
  std::mutex mu_[kLocks];
};

// Makes room for `need` bytes in a body bounded by `limit`. Doubling, until
// the next step would pass half the limit: then the limit at once, so that
// the last copy is of at most half of it and the buffer never outgrows it
// (the pages past what is written are not touched).
void Grow(std::string& buf, size_t need, size_t limit) {
  if (need <= buf.capacity()) return;
  // With a limit of 100 and a capacity of 20, need 21 reserves 40; with a capacity of 30, need 31
  // would double to 60, which is over 50, so the full 100 is reserved. OnWrite has refused a need
  // beyond the limit before it calls this.
  size_t next = std::max(need, 2 * buf.capacity());
  buf.reserve(next > limit / 2 ? std::max(limit, need) : next);
}

// One transfer driven through a multi handle, so that it can be read as a
// stream, cancelled, and bounded by a context.
class Exchange {
 public:
  // Unread bytes at which a streamed transfer is paused, 4 MiB. It is tested before a block is
  // added, so the buffer can go past it by one block.
  static constexpr size_t kPauseAt = size_t{4} << 20;

  Exchange(const Request& req, const URL& url, CURLSH* share, const TransportOptions& opts)
      : req_method_(req.method.empty() ? "GET" : req.method), url_(req.url), ctx_(req.context) {
    curl::GlobalInit();
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    // Left empty when libcurl has no words of its own, and FailureText then falls back to the
    // code's text.
    errbuf_[0] = '\0';
    body_ = req.body;

    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_SHARE, share);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // RoundTrip follows redirects itself, so that it can drop credentials and check the scheme on
    // each hop.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
    // libcurl unpacks gzip before it calls OnWrite, so the body limits count unpacked bytes.
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Exchange::Guarded<&Exchange::OnWrite>);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Exchange::Guarded<&Exchange::OnHeader>);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &Exchange::OnPrereq);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    // A timeout of zero leaves the option unset, which means no limit. The cast matters: the
    // variadic setopt reads a long here.
    if (opts.timeout.count() > 0) {
      curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(opts.timeout.count()));
    }
    // libcurl's connect limit takes in the TLS handshake: over https the
    // handshake's limit bounds both.
    https_ = url.scheme == "https";
    auto connect = https_ ? opts.tls_handshake_timeout : opts.connect_timeout;
    if (connect.count() > 0) {
      curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    }
    // A positive limit in the request replaces the transport's. The limit for error answers never
    // exceeds it.
    max_body_ = req.max_body > 0 ? req.max_body : opts.max_body;
    max_error_body_ = std::min(max_body_, opts.max_error_body);
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);

    // Proxy and TLS.
    if (auto applied = settings_.Apply(easy_, url, opts.tls); !applied) {
      // A constructor cannot return an error, so the text is kept and the first Pump reports it
      // before anything is sent.
      setup_error_ = applied.error().message();
    }

    // Method and body.
    replayable_ = req_method_ == "GET" || req_method_ == "HEAD" || req_method_ == "OPTIONS" || req_method_ == "TRACE";
    if (req_method_ == "GET" && body_.empty()) {
      curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else if (req_method_ == "HEAD") {
      // Without NOBODY libcurl would wait for the body that a HEAD answer announces but does not
      // carry. A body in the request is not sent.
      curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, req_method_.c_str());
      // POST, PUT and PATCH take this path even with an empty body, so that a length of 0 is
      // announced; a DELETE without a body sends none.
      if (!body_.empty() || req_method_ == "POST" || req_method_ == "PUT" || req_method_ == "PATCH") {
        // The size is given because the body may hold zero bytes. libcurl does not copy POSTFIELDS
        // but keeps the pointer, so body_ must stay unchanged until the transfer is over.
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
      }
    }

    // Headers: the request's own, and none of curl's defaults that it lacks.
    for (const auto& [k, v] : req.header.entries()) {
      // libcurl's spelling for a header with an empty value is "Name;", whereas "Name:" would
      // remove the header.
      std::string line = v.empty() ? k + ";" : k + ": " + v;
      headers_ = curl_slist_append(headers_, line.c_str());
    }
    for (const char* name : {"Accept", "Content-Type", "Expect"}) {
      if (!req.header.Has(name)) headers_ = curl_slist_append(headers_, (std::string(name) + ":").c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    // False when a handle could not be made, and Pump then reports the failure.
    started_ = easy_ != nullptr && multi_ != nullptr && curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }

  ~Exchange() {
    // The easy handle has to leave the multi handle before either is cleaned up. The header list
    // goes last, since the easy handle refers to it and does not own it.
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
  }

  // Drives the transfer until `until()` holds or it ends. Returns the error
  // of a failed transfer or context.
  Result<void> Pump(const std::function<bool()>& until) {
    if (setup_error_) return Fail(TransportFail(ReqForErr(), TransportError::Kind::kOther, *setup_error_));
    if (!started_) {
      return Fail(TransportFail(ReqForErr(), TransportError::Kind::kOther, "cannot start the HTTP transfer"));
    }
    // until is asked before finished_, so a reader is given the bytes already buffered before it
    // learns that the transfer failed. A transfer that ended well returns success even though
    // until does not hold, so callers check for what they waited for.
    while (!until()) {
      if (finished_) return CheckResult();
      if (closed_) return Fail(TransportFail(ReqForErr(), TransportError::Kind::kCanceled, "request canceled"));
      if (auto err = ctx_.Err()) {
        return Fail(TransportFail(ReqForErr(),
                                  err->Is(kErrCanceled) ? TransportError::Kind::kCanceled
                                                        : TransportError::Kind::kTimeout,
                                  err->message()));
      }
      if (paused_ && buffer_.size() - read_pos_ < kPauseAt / 2) {
        // Cleared before the call, because libcurl may run OnWrite inside it, and that may pause
        // the transfer again. Read does not come here while unread bytes are left, so a reader
        // restarts the transfer after it has emptied the buffer.
        paused_ = false;
        curl_easy_pause(easy_, CURLPAUSE_CONT);  // may deliver data at once
      }
      int running = 0;
      // curl_easy_pause above may have run a callback that threw, in which case the transfer is
      // not driven further. The exchange empties thrown_, so the same exception is not raised
      // twice.
      if (!thrown_) curl_multi_perform(multi_, &running);
      if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE) {
          finished_ = true;
          result_ = msg->data.result;
        }
      }

      // Back to the top without waiting, where the result or the awaited data is handled at once.
      if (finished_ || until()) continue;
      // Cancelling a context wakes nothing, so the wait is capped at 100 ms and the context is
      // asked again after that. Close does wake the poll.
      int wait_ms = 100;
      if (auto dl = ctx_.Deadline()) {
        auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           *dl - std::chrono::steady_clock::now()).count();
        // One millisecond is added because the cast rounds down: with 0.4 ms left, a wait of 0
        // would spin until the deadline. A deadline already past gives 0.
        wait_ms = static_cast<int>(std::clamp<long long>(left_ms + 1, 0, 100));
      }
      curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
    }
    return {};
  }

  Result<void> CheckResult() {
    // Asked first, because a body over the limit ends the transfer by a short write, which libcurl
    // reports as a plain CURLE_WRITE_ERROR. The closed case below is told apart in the same way.
    if (too_large_) {
      return Fail(TransportFail(
          ReqForErr(), TransportError::Kind::kTooLarge,
          status_ >= 300 ? fmt::format("the answer of status {} is longer than {} bytes", status_, max_error_body_)
                         : fmt::format("the answer is longer than {} bytes", max_body_)));
    }
    if (result_ == CURLE_OK) return {};
    if (result_ == CURLE_WRITE_ERROR && closed_) {
      return Fail(TransportFail(ReqForErr(), TransportError::Kind::kCanceled, "request canceled"));
    }
    using K = TransportError::Kind;
    K kind = K::kOther;
    // The default wording; the cases below replace it where Go has its own phrase. The kind stays
    // kOther for codes not listed.
    std::string reason = settings_.FailureText(result_, errbuf_);
    switch (result_) {
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
        kind = K::kConnect;
        break;
      case CURLE_OPERATION_TIMEDOUT:
        // libcurl 7.88 words a handshake cut off by the connect limit so.
        if (https_ && !headers_done_ && std::string_view(errbuf_) == "SSL connection timeout") {
          kind = K::kTLS;
          reason = "net/http: TLS handshake timeout";
          break;
        }
        kind = K::kTimeout;
        reason = headers_done_ ? "context deadline exceeded (Client.Timeout or context cancellation while reading body)"
                               : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
        break;
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_CACERT_BADFILE:
        kind = K::kTLS;
        break;
      case CURLE_UNSUPPORTED_PROTOCOL:
        kind = K::kProtocol;
        break;
      // Go's words for a connection that ended before the answer.
      case CURLE_GOT_NOTHING:
        kind = K::kDropped;
        reason = "EOF";
        break;
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
        // A send or receive error that was not a reset keeps kind kOther and libcurl's text.
        if (WasReset()) {
          kind = K::kDropped;
          reason = ResetText(result_ == CURLE_SEND_ERROR ? "write" : "read");
        }
        break;
      case CURLE_ABORTED_BY_CALLBACK:
        // OnPrereq stopped a second sending. The reason given is how the first connection ended,
        // not the abort that libcurl reports.
        if (retry_refused_) {
          kind = K::kDropped;
          reason = refused_reset_ ? ResetText("read") : "EOF";
        }
        break;
      default:
        break;
    }
    return Fail(TransportFail(ReqForErr(), kind, reason));
  }

  // Reads until the final answer's headers are in.
  Result<void> AwaitHeaders() { return Pump([this] { return headers_done_; }); }

  Result<void> ReadAll() {
    // The condition never holds, so Pump runs until the transfer ends or fails.
    CV_RETURN_IF_ERROR(Pump([] { return false; }));
    return {};
  }

  // Streamed reading.
  Result<size_t> Read(char* buf, size_t n) {
    CV_RETURN_IF_ERROR(Pump([this] { return read_pos_ < buffer_.size(); }));
    size_t avail = buffer_.size() - read_pos_;
    // Pump succeeded without data, which means the body is complete: 0 bytes tells the reader that
    // it has ended.
    if (avail == 0) return size_t{0};
    size_t k = std::min(avail, n);
    std::memcpy(buf, buffer_.data() + read_pos_, k);
    read_pos_ += k;
    // Read bytes stay in the buffer until all of it has been taken; then it is emptied in one go,
    // which avoids moving the rest after each read.
    if (read_pos_ == buffer_.size()) {
      buffer_.clear();
      read_pos_ = 0;
    }
    return k;
  }

  void Close() {
    // The flag is set before the wakeup, so a Pump that wakes finds it. Both steps may come from
    // another thread than the one reading.
    closed_ = true;
    curl_multi_wakeup(multi_);
  }

  int status() const { return status_; }
  const std::string& status_text() const { return status_text_; }
  Header& header() { return header_; }
  std::string TakeBody() {
    std::string b = std::move(buffer_);
    buffer_.clear();
    // Drops what Read has already handed out, so the two do not deliver a byte twice.
    if (read_pos_ > 0) b.erase(0, read_pos_);
    read_pos_ = 0;
    return b;
  }

 private:
  Request ReqForErr() const {
    Request r;
    r.method = req_method_;
    r.url = url_;
    return r;
  }

  // libcurl's callbacks; what they throw ends the transfer and is thrown
  // again by Pump.
  template <size_t (*F)(char*, size_t, size_t, void*)>
  static size_t Guarded(char* data, size_t size, size_t nmemb, void* p) noexcept {
    return curl::Guarded<Exchange, &Exchange::thrown_, F>(data, size, nmemb, p);
  }

  static size_t OnWrite(char* data, size_t size, size_t nmemb, void* p) {
    auto* self = static_cast<Exchange*>(p);
    size_t n = size * nmemb;
    // A count below n tells libcurl that the write failed.
    if (self->closed_) return 0;  // aborts the transfer
    if (self->streaming_ && self->buffer_.size() - self->read_pos_ >= kPauseAt) {
      // A pause takes nothing of this block; libcurl delivers it again after the transfer is
      // resumed.
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (!self->streaming_) {
      // OnHeader has set status_ by the time the body arrives, so the limit for errors applies
      // from 300 up. A body of exactly limit bytes is accepted. Streamed bodies have no such limit
      // and are held back by pausing.
      size_t limit = self->status_ >= 300 ? self->max_error_body_ : self->max_body_;
      if (self->buffer_.size() + n > limit) {
        self->too_large_ = true;
        return 0;  // aborts the transfer
      }
      Grow(self->buffer_, self->buffer_.size() + n, limit);
    }
    self->buffer_.append(data, n);
    return n;
  }

  // Before each request is sent on a connection: libcurl sends a request
  // again, on a new connection, when a kept-alive one it took ended before
  // any answer; only a request that may be replayed goes again. Keeps the
  // connection's addresses for Go's words of a reset.
  static int OnPrereq(void* p, char* remote_ip, char* local_ip, int remote_port, int local_port) noexcept {
    auto* self = static_cast<Exchange*>(p);
    // The first sending has sent_ at 1. A POST that is about to go out a second time is aborted
    // here, as the server may already have acted on it; how the old connection ended is looked up
    // now, before it is reported by CheckResult.
    if (++self->sent_ > 1 && !self->replayable_) {
      self->refused_reset_ = self->WasReset();
      self->retry_refused_ = true;
      return CURL_PREREQFUNC_ABORT;
    }
    auto join = [](const char* ip, int port) {
      return std::strchr(ip, ':') != nullptr ? fmt::format("[{}]:{}", ip, port) : fmt::format("{}:{}", ip, port);
    };
    // The function is noexcept, so a failed allocation has to be caught; the request goes on and
    // just the addresses are lost to the message.
    try {
      self->addresses_ = join(local_ip, local_port) + "->" + join(remote_ip, remote_port);
    } catch (...) {
      self->addresses_.clear();
    }
    return CURL_PREREQFUNC_OK;
  }

  // Whether the failed transfer's connection was reset: the system's error,
  // or over TLS (where libcurl keeps none) its text in libcurl's words.
  bool WasReset() const {
    long e = 0;
    if (curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &e) == CURLE_OK && e == ECONNRESET) return true;
    return std::string_view(errbuf_).find(std::strerror(ECONNRESET)) != std::string_view::npos;
  }

  // Go's text of a connection reset while reading or writing.
  std::string ResetText(std::string_view op) const {
    // The operation stands twice, as in Go: "read tcp A->B: read: connection reset by peer".
    return fmt::format("{} tcp {}: {}: connection reset by peer", op, addresses_, op);
  }

  static size_t OnHeader(char* data, size_t size, size_t nmemb, void* p) {
    auto* self = static_cast<Exchange*>(p);
    size_t n = size * nmemb;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Each status line starts a new block, so the headers of an interim answer such as 100
    // Continue do not mix with those of the final one.
    if (line.starts_with("HTTP/")) {
      self->pending_ = Header();
      self->pending_status_ = line;
    } else if (line.empty()) {
      long code = 0;
      curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &code);
      // The blank line closes a block. Interim answers below 200 are passed over, and pending_
      // becomes the header of the exchange with the final one.
      if (code >= 200) {
        self->status_ = static_cast<int>(code);
        self->status_text_ = StatusLineText(self->pending_status_, self->status_);
        self->header_ = std::move(self->pending_);
        self->headers_done_ = true;
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      self->pending_.Add(line.substr(0, colon), value);
    }
    // All bytes count as taken, even of a line that was skipped; less would end the transfer.
    return n;
  }

 public:
  // Has to be set before the first Pump, as OnWrite chooses between pausing and the size limit by
  // it.
  bool streaming_ = false;

 private:
  std::string req_method_;
  std::string url_;
  Context ctx_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  bool started_ = false;
  curl_slist* headers_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE];
  std::string body_;
  std::string buffer_;
  size_t read_pos_ = 0;
  Header pending_;
  std::string pending_status_;  // the status line of `pending_`
  Header header_;
  int status_ = 0;
  std::string status_text_;
  bool headers_done_ = false;
  bool finished_ = false;
  bool paused_ = false;
  bool https_ = false;
  bool too_large_ = false;
  bool replayable_ = false;
  int sent_ = 0;                // times the request went out on a connection
  bool retry_refused_ = false;  // a request that is not replayable was to go again
  bool refused_reset_ = false;  // the connection that ended then was reset
  std::string addresses_;       // "local->remote" of the last connection
  size_t max_body_ = 0, max_error_body_ = 0;
  // Atomic because Close may run on another thread; the other state is for the thread that drives
  // the transfer.
  std::atomic<bool> closed_{false};
  CURLcode result_ = CURLE_OK;
  std::exception_ptr thrown_;  // by a callback; Pump throws it again
  // libcurl holds a pointer to this for the TLS setup. Members go after the destructor's body has
  // cleaned up the easy handle, so it lives long enough.
  CurlSettings settings_;
  std::optional<std::string> setup_error_;
};

class ExchangeReader final : public BodyReader {
 public:
  // The reader owns the exchange, so dropping it ends a transfer still under way.
  explicit ExchangeReader(std::unique_ptr<Exchange> ex) : ex_(std::move(ex)) {}
  Result<size_t> Read(char* buf, size_t n) override { return ex_->Read(buf, n); }
  void Close() override { ex_->Close(); }

 private:
  std::unique_ptr<Exchange> ex_;
};

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

class CurlTransport final : public RoundTripper {
 public:
  explicit CurlTransport(TransportOptions opts) : opts_(std::move(opts)) {}

  Result<Response> RoundTrip(Request req) override {
    // The origin of the first request, against which each hop is compared.
    CV_ASSIGN_OR_RETURN(const URL origin, CheckScheme(req, req.url));
    URL hop = origin;
    Request cur = std::move(req);
    for (int hops = 0;; ++hops) {
      auto ex = std::make_unique<Exchange>(cur, hop, share_.get(), opts_);
      ex->streaming_ = cur.stream;
      CV_RETURN_IF_ERROR(ex->AwaitHeaders());
      std::string location = ex->header().Get("Location");
      // A redirect status without a Location is handed to the caller as an ordinary answer.
      if (!IsRedirect(ex->status()) || location.empty()) {
        Response resp;
        resp.status = ex->status();
        resp.status_text = ex->status_text();
        resp.header = ex->header();
        resp.url = cur.url;
        if (cur.stream) {
          // The answer is returned with its body still arriving; later failures come out of Read.
          // The exchange uses share_, so the transport has to outlive the reader.
          resp.body_reader = std::make_unique<ExchangeReader>(std::move(ex));
        } else {
          CV_RETURN_IF_ERROR(ex->ReadAll());
          resp.body = ex->TakeBody();
        }
        return resp;
      }
      const int status = ex->status();
      // Status and location have been copied, so the exchange can go before the next hop begins;
      // its remaining body is not read.
      ex.reset();
      // With a maximum of 10, ten redirects are followed and the eleventh fails, as hops is then
      // 10. A maximum of 0 refuses the first.
      if (hops + 1 > opts_.max_redirects) {
        return Fail(TransportFail(cur, TransportError::Kind::kRedirect,
                                  fmt::format("stopped after {} redirects", opts_.max_redirects)));
      }
      auto next = ResolveReference(cur.url, location);
      if (!next) return Fail(TransportFail(cur, TransportError::Kind::kRedirect, next.error().message()));
      cur.url = *next;
      CV_ASSIGN_OR_RETURN(hop, CheckScheme(cur, cur.url));
      // The headers are deleted from cur itself, so a later hop back to the first origin goes
      // without them too.
      if (!SameOrigin(hop, origin)) {
        // Credentials stay with the origin they were meant for.
        for (const char* h : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2"}) cur.header.Del(h);
      }
      // Like browsers and Go, a POST answered with 302 goes on as a GET without body and body
      // headers. 307 and 308 keep method and body, and HEAD stays HEAD.
      if ((status == 301 || status == 302 || status == 303) && cur.method != "GET" &&
          cur.method != "HEAD") {
        cur.method = "GET";
        cur.body.clear();
        cur.header.Del("Content-Type");
        cur.header.Del("Content-Length");
      }
    }
  }

 private:
  // Runs for the first URL and for every redirect target, so a redirect to another scheme than
  // http or https is refused before an exchange is built.
  Result<URL> CheckScheme(const Request& req, const std::string& url) {
    auto u = ParseURL(url);
    if (!u) return Fail(TransportFail(req, TransportError::Kind::kProtocol, u.error().message()));
    if (u->scheme != "http" && u->scheme != "https") {
      return Fail(TransportFail(req, TransportError::Kind::kProtocol,
                                fmt::format("unsupported protocol scheme {}", GoQuote(u->scheme))));
    }
    if (u->host.empty()) {
      return Fail(TransportFail(req, TransportError::Kind::kProtocol, "http: no Host in request URL"));
    }
    return u;
  }

  TransportOptions opts_;
  Share share_;
};

}  // namespace

RoundTripperPtr RoundTripperFunc(std::function<Result<Response>(Request)> fn, RoundTripperPtr wrapped) {
  return std::make_shared<FuncRoundTripper>(std::move(fn), std::move(wrapped));
}

RoundTripperPtr NewUserAgentRoundTripper(std::string agent, RoundTripperPtr rt) {
  return std::make_shared<UserAgentRoundTripper>(std::move(agent), std::move(rt));
}

RoundTripperPtr NewRequestErrorRoundTripper(RoundTripperPtr rt) {
  return std::make_shared<RequestErrorRoundTripper>(std::move(rt));
}

Result<RoundTripperPtr> NewTransport(const TransportOptions& opts) {
  // The two contradict each other: without verification the given roots would have no effect.
  if (!opts.tls.ca_data.empty() && opts.tls.insecure) {
    return Fail("specifying a root certificates file with the insecure flag is not allowed");
  }
  curl::GlobalInit();
  return RoundTripperPtr(std::make_shared<CurlTransport>(opts));
}

Result<RoundTripperPtr> SharedTransport(const TransportOptions& opts) {
  static std::mutex mu;
  // Never destroyed: transports may be in use until _exit. A process meets
  // few distinct options, so a list searched in order serves.
  static auto* cache = new std::vector<std::pair<TransportOptions, RoundTripperPtr>>();
  // The lock is held while a transport is made, so two threads with equal options get the same one
  // and share its connections. A failure is not stored, and the next call tries again.
  std::lock_guard l(mu);
  for (const auto& [o, rt] : *cache) {
    if (o == opts) return rt;
  }
  CV_ASSIGN_OR_RETURN(RoundTripperPtr rt, NewTransport(opts));
  cache->emplace_back(opts, rt);
  return rt;
}

}  // namespace cv::http
