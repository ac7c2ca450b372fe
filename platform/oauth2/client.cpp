#include "platform/base/escape.h"
#include "platform/base/text.h"
#include "platform/curl/callback.h"
#include "platform/curl/init.h"
#include "platform/http/curl_settings.h"
#include "platform/http/http.h"
#include "platform/oauth2/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace cv::oauth2 {

namespace {


std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    --e;
  return std::string(s.substr(b, e - b));
}

// "POST" -> "Post", as request errors name the method.
std::string MethodWord(std::string_view m) {
  std::string out;
  for (size_t i = 0; i < m.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(m[i]);
    out += static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return out;
}

// The scheme of `url` in lower case, "" when it has none.
std::string SchemeOf(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || !http::IsURLScheme(url.substr(0, colon))) return "";
  return AsciiLower(url.substr(0, colon));
}

// Token and discovery answers are small; a longer one is refused.
constexpr size_t kMaxAnswerBytes = size_t{16} << 20;

// One request in flight: its answer, and when the issuer was last heard.
struct Exchange {
  CURL* handle;
  std::chrono::milliseconds silence;
  Response resp;
  // Unset until the request is out; set again by every byte that comes.
  std::optional<std::chrono::steady_clock::time_point> heard;
  bool silent = false;
  std::exception_ptr thrown;  // by a callback; thrown again after the transfer
  void Heard() { heard = std::chrono::steady_clock::now(); }
};

size_t WriteBody(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  x->Heard();
  if (x->resp.body.size() + size * n > kMaxAnswerBytes) return 0;  // aborts the transfer
  x->resp.body.append(data, size * n);
  return size * n;
}

size_t WriteHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  x->Heard();
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    x->resp.headers.clear();  // a new answer (after 100 Continue)
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    x->resp.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return size * n;
}

// Called about once a second and as bytes move: ends a request whose issuer
// has been silent for the bound since the request went out.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  if (!x->heard) {
    long sent = 0;  // bytes of the request written
    curl_easy_getinfo(x->handle, CURLINFO_REQUEST_SIZE, &sent);
    if (sent > 0) x->Heard();
    return 0;
  }
  x->silent = std::chrono::steady_clock::now() - *x->heard >= x->silence;
  return x->silent ? 1 : 0;
}

// libcurl's call once the connection is there, before the request is sent.
int OnPrerequest(void* hook, char*, char*, int, int) {
  static_cast<OnRequestSent*>(hook)->Sent();
  return CURL_PREREQFUNC_OK;
}

thread_local OnRequestSent* t_on_sent = nullptr;

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Easy handles kept between requests, so that their connections stay open;
// each is used by one request at a time.
class HandlePool {
 public:
  ~HandlePool() {
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }
  CURL* Take() {
    {
      std::lock_guard l(mu_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    curl::GlobalInit();
    return curl_easy_init();
  }
  // Settings of the last request are dropped; connections and caches stay.
  void Give(CURL* h) {
    curl_easy_reset(h);
    std::lock_guard l(mu_);
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }

 private:
  static constexpr size_t kMaxIdle = 4;
  std::mutex mu_;
  std::vector<CURL*> idle_;
};

// Seconds as text: "10s", "0.5s".
std::string SecondsText(std::chrono::milliseconds d) {
  return fmt::format("{}s", std::chrono::duration<double>(d).count());
}

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(TransportOptions options) : options_(std::move(options)) {}

  Result<Response> Do(const Request& req) override {
    std::string scheme = SchemeOf(req.url);
    std::string prefix = fmt::format("{} {}", MethodWord(req.method), http::QuoteURL(req.url));
    if (scheme != "http" && scheme != "https") {
      return Fail(fmt::format("{}: unsupported protocol scheme {}", prefix, GoQuote(scheme)));
    }
    auto url = http::ParseURL(req.url);
    const std::string origin = url ? AsciiLower(url->Origin()) : "";
    if (auto why = Unanswered(origin)) {
      return Fail(fmt::format("{}: {} at an earlier request; not asked again", prefix, *why));
    }
    CURL* h = pool_.Take();
    if (h == nullptr) return Fail(prefix + ": cannot create an HTTP handle");
    http::CurlSettings settings;
    // A URL libcurl cannot parse goes nowhere: no proxy.
    if (auto applied = settings.Apply(h, url ? *url : http::URL{}, {options_.ca_data, false}); !applied) {
      pool_.Give(h);
      return Fail(fmt::format("{}: {}", prefix, applied.error().message()));
    }
    Exchange x{h, options_.silence};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    for (const auto& [k, v] : req.headers) {
      // libcurl writes the length of what it sends; a hand-set one would
      // go out beside it.
      if (EqualFoldAscii(k, "Content-Length")) continue;
      headers = curl_slist_append(headers, fmt::format("{}: {}", k, v).c_str());
    }
    // No Accept or Expect header unless asked for.
    headers = curl_slist_append(headers, "Accept:");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The connection with its TLS handshake is bounded, and so is silence
    // after the request; a slow answer that goes on coming is not.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect.count()));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, (curl::Guarded<Exchange, &Exchange::thrown, WriteBody>));
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, (curl::Guarded<Exchange, &Exchange::thrown, WriteHeader>));
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
    if (req.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    } else if (req.method != "GET") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    if (OnRequestSent* hook = OnRequestSent::Current()) {
      // A libcurl without the call (before 7.80) tells it before connecting.
      if (curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, OnPrerequest) != CURLE_OK ||
          curl_easy_setopt(h, CURLOPT_PREREQDATA, hook) != CURLE_OK) {
        hook->Sent();
      }
    }
    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    pool_.Give(h);
    if (x.thrown) std::rethrow_exception(x.thrown);
    Response& resp = x.resp;
    if (rc == CURLE_WRITE_ERROR && resp.body.size() + CURL_MAX_WRITE_SIZE > kMaxAnswerBytes) {
      return Fail(fmt::format("{}: the answer is longer than {} bytes", prefix, kMaxAnswerBytes));
    }
    if (rc == CURLE_OPERATION_TIMEDOUT || x.silent) {
      std::string why = x.silent ? fmt::format("the issuer sent nothing for {}", SecondsText(options_.silence))
                                 : fmt::format("no connection within {}", SecondsText(options_.connect));
      if (!origin.empty()) {
        std::lock_guard l(mu_);
        unanswered_.emplace(origin, why);
      }
      return Fail(fmt::format("{}: {}", prefix, why));
    }
    if (rc != CURLE_OK) return Fail(fmt::format("{}: {}", prefix, settings.FailureText(rc, errbuf)));
    if (!req.return_redirects && IsRedirect(status)) {
      return Fail(fmt::format("{}: the answer is a redirect ({}), which is not followed", prefix, status));
    }
    resp.status = static_cast<int>(status);
    return std::move(resp);
  }

 private:
  std::optional<std::string> Unanswered(const std::string& origin) {
    std::lock_guard l(mu_);
    auto it = unanswered_.find(origin);
    if (it == unanswered_.end()) return std::nullopt;
    return it->second;
  }

  TransportOptions options_;
  HandlePool pool_;
  // Origins that left a request unanswered, and how: a later request to one
  // fails at once, so that the retries of a command do not each wait out
  // the bounds.
  std::mutex mu_;
  std::map<std::string, std::string> unanswered_;
};

}  // namespace

OnRequestSent::OnRequestSent(std::function<void()> sent) : sent_(std::move(sent)), outer_(t_on_sent) {
  t_on_sent = this;
}

OnRequestSent::~OnRequestSent() { t_on_sent = outer_; }

OnRequestSent* OnRequestSent::Current() { return t_on_sent; }

std::string Response::Get(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFoldAscii(k, name)) return v;
  }
  return "";
}

bool Response::Has(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& h) { return EqualFoldAscii(h.first, name); });
}

std::shared_ptr<Transport> NewDefaultTransport(TransportOptions options) {
  return std::make_shared<CurlTransport>(options);
}

std::shared_ptr<Transport> SharedTransport() {
  static const auto* shared = new std::shared_ptr<Transport>(NewDefaultTransport());
  return *shared;
}

Result<Response> GetWithinOrigin(Transport& transport, std::string url) {
  constexpr int kMaxRedirects = 10;
  const std::string first_url = url;
  std::optional<http::URL> origin;  // of `url`, read at the first redirect
  Request req;
  req.url = std::move(url);
  req.return_redirects = true;
  for (int followed = 0;; ++followed) {
    CV_ASSIGN_OR_RETURN(Response resp, transport.Do(req));
    std::string location = resp.Get("Location");
    if (!IsRedirect(resp.status) || location.empty()) return resp;
    if (followed == kMaxRedirects) {
      return Fail(fmt::format("Get {}: Maximum ({}) redirects followed", http::QuoteURL(first_url), kMaxRedirects));
    }
    const std::string prefix = fmt::format("Get {}", http::QuoteURL(req.url));
    auto cur = http::ParseURL(req.url);
    if (!cur) return Fail(fmt::format("{}: {}", prefix, cur.error().message()));
    if (!origin) origin = *cur;
    auto next = http::ResolveReference(req.url, location);
    if (!next) return Fail(fmt::format("{}: {}", prefix, next.error().message()));
    auto to = http::ParseURL(*next);
    if (!to) return Fail(fmt::format("{}: {}", prefix, to.error().message()));
    // The first URL's own origin, or https in place of http on its host;
    // never a step down from https.
    bool upgrade = origin->scheme == "http" && to->scheme == "https" && EqualFoldAscii(origin->host, to->host);
    bool down = cur->scheme == "https" && to->scheme != "https";
    if (down || !(http::SameOrigin(*origin, *to) || upgrade)) {
      return Fail(fmt::format("{}: redirect ({}) to another origin {} refused", prefix, resp.status,
                              EscapeUnprintable(to->Origin())));
    }
    req.url = std::move(*next);
  }
}

std::string EncodeForm(std::vector<std::pair<std::string, std::string>> fields) {
  std::stable_sort(fields.begin(), fields.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += QueryEscape(k);
    out += '=';
    out += QueryEscape(v);
  }
  return out;
}

std::string MediaType(std::string_view content_type) {
  std::string t = Trim(content_type.substr(0, content_type.find(';')));
  t = AsciiLower(t);
  return t;
}

Request FormPost(std::string url, std::vector<std::pair<std::string, std::string>> fields) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = EncodeForm(std::move(fields));
  r.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
               {"Content-Length", std::to_string(r.body.size())}};
  return r;
}

}  // namespace cv::oauth2
