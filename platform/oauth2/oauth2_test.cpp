#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/base/testing/allocation_hook.h"
#include "platform/base/testing/loopback.h"
#include "platform/http/testing/certs.h"
#include "platform/http/testing/proxy.h"
#include "platform/json/writer.h"
#include "platform/oauth2/client.h"
#include "platform/oauth2/token.h"

namespace cv::oauth2 {
namespace {

using namespace std::chrono;

TEST(RFC3339, FormatsAndParsesBack) {
  const TimePoint base = TimePoint(seconds(1700000000));  // 2023-11-14T22:13:20Z
  struct Case {
    TimePoint t;
    int offset;
    const char* text;
  } cases[] = {
      {base, 0, "2023-11-14T22:13:20Z"},
      {base + milliseconds(500), 0, "2023-11-14T22:13:20.5Z"},
      {base + nanoseconds(1), 0, "2023-11-14T22:13:20.000000001Z"},
      {base + nanoseconds(123456780), 0, "2023-11-14T22:13:20.12345678Z"},
      {base, 2 * 3600, "2023-11-15T00:13:20+02:00"},
      {base, -(5 * 3600 + 30 * 60), "2023-11-14T16:43:20-05:30"},
      {TimePoint(seconds(0)), 0, "1970-01-01T00:00:00Z"},
  };
  // Read only: any RFC 3339 date-time, lower case and leap second too.
  struct Read {
    const char* text;
    TimePoint t;
    int offset;
  } reads[] = {
      {"2023-11-14t22:13:20.5z", base + milliseconds(500), 0},
      {"2023-11-14T22:13:60Z", base + seconds(40), 0},
      {"2023-11-14T22:13:20-00:00", base, 0},
  };
  for (const auto& r : reads) {
    auto p = ParseExpiry(r.text);
    ASSERT_TRUE(p) << r.text << ": " << p.error().message();
    EXPECT_EQ(std::tuple(p->time, p->utc_offset, p->zero), std::tuple(r.t, r.offset, false)) << r.text;
  }
  for (const auto& c : cases) {
    EXPECT_EQ(FormatRFC3339Nano(c.t, c.offset), c.text);
    auto p = ParseExpiry(c.text);
    ASSERT_TRUE(p) << c.text << ": " << p.error().message();
    EXPECT_EQ(p->time, c.t) << c.text;
    EXPECT_EQ(p->utc_offset, c.offset) << c.text;
    EXPECT_FALSE(p->zero);
  }
  auto zero = ParseExpiry("0001-01-01T00:00:00Z");
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->zero);
  for (const char* bad : {"", "2023-11-14", "2023-11-14T22:13:20", "2023-13-01T00:00:00Z",
                          "2023-02-30T00:00:00Z", "2023-11-14T22:13:20.Z",
                          "2023-11-14T22:13:20Zjunk", "2023-11-14 22:13:20Z", "2023-11-14T22:13:20,5Z",
                          "2023-11-14T2:13:20Z", "2023-11-14T22:13:20+24:00", "2023-11-14T22:13:61Z"}) {
    EXPECT_FALSE(ParseExpiry(bad)) << bad;
  }
  EXPECT_EQ(ParseExpiry("2023-11-14T22:13:20,5Z").error().message(),
            "parsing time \"2023-11-14T22:13:20,5Z\" as RFC 3339: invalid date-time");
  EXPECT_EQ(ParseExpiry("2262-01-01T00:00:00Z").error().message(),
            "parsing time \"2262-01-01T00:00:00Z\": year out of range");
  EXPECT_TRUE(ParseExpiry("0001-01-01T00:00:00+00:00")->zero);
}

TEST(TokenJSON, OmitsEmptyTypeAndRefreshButAlwaysWritesExpiry) {
  Token t;
  t.access_token = "";
  json::Writer w;
  WriteTokenJSON(w, t);
  EXPECT_EQ(w.str(), R"({"access_token":"","expiry":"0001-01-01T00:00:00Z"})");

  t.access_token = "a<b";
  t.token_type = "bearer";
  t.refresh_token = "r";
  t.SetExpiry(TimePoint(seconds(1700000000)) + milliseconds(250));
  json::Writer w2;
  WriteTokenJSON(w2, t);
  EXPECT_EQ(w2.str(),
            R"({"access_token":"a\u003cb","token_type":"bearer","refresh_token":"r",)"
            R"("expiry":"2023-11-14T22:13:20.25Z"})");

  auto back = TokenFromJSON(nlohmann::json::parse(w2.str()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->access_token, "a<b");
  EXPECT_EQ(back->refresh_token, "r");
  EXPECT_EQ(back->expiry, t.expiry);
  EXPECT_TRUE(back->HasExpiry());

  auto zero = TokenFromJSON(nlohmann::json::parse(R"({"access_token":"x","expiry":"0001-01-01T00:00:00Z","other":1})"));
  ASSERT_TRUE(zero);
  EXPECT_FALSE(zero->HasExpiry());
  EXPECT_FALSE(TokenFromJSON(nlohmann::json::parse(R"({"access_token":5})")));
  EXPECT_FALSE(TokenFromJSON(nlohmann::json::parse(R"({"expiry":"yesterday"})")));
}

TEST(Form, EscapesAndSortsByKey) {
  EXPECT_EQ(QueryEscape("a b/c+d=e&f~g.h-i_j%\xC3\xA9"), "a+b%2Fc%2Bd%3De%26f~g.h-i_j%25%C3%A9");
  EXPECT_EQ(EncodeForm({{"grant_type", "x y"}, {"audience", "https://a/"}, {"client_id", ""}}),
            "audience=https%3A%2F%2Fa%2F&client_id=&grant_type=x+y");
  Request r = FormPost("http://h/t", {{"b", "2"}, {"a", "1"}});
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.body, "a=1&b=2");
  EXPECT_THAT(r.headers, ::testing::ElementsAre(
                             Header{"Content-Type", "application/x-www-form-urlencoded"},
                             Header{"Content-Length", "7"}));
}

TEST(Form, MediaTypeDropsParametersAndCase) {
  EXPECT_EQ(MediaType("application/json"), "application/json");
  EXPECT_EQ(MediaType("Application/JSON; charset=utf-8"), "application/json");
  EXPECT_EQ(MediaType(" text/html ;q=1"), "text/html");
  EXPECT_EQ(MediaType(""), "");
}

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
      seen_ = req;
      res.status = 201;
      res.set_header("X-Answer", "yes");
      res.set_content("{\"ok\":true}", "application/json");
    });
    server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(milliseconds(1));
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
  }
  std::string URL(std::string_view path) { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  httplib::Request seen_;
};

TEST_F(TransportTest, SendsOnlyTheFormHeaders) {
  auto t = NewDefaultTransport();
  auto resp = t->Do(FormPost(URL("/token"), {{"client_id", "c d"}, {"audience", "x/y"}}));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(resp->body, "{\"ok\":true}");
  EXPECT_EQ(resp->Get("x-answer"), "yes");
  EXPECT_EQ(resp->Get("content-type"), "application/json");
  EXPECT_EQ(seen_.body, "audience=x%2Fy&client_id=c+d");
  std::vector<std::string> names;
  for (const auto& [k, v] : seen_.headers) {
    if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT") {
      names.push_back(k);
    }
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("Host", "Content-Type", "Content-Length"));
  EXPECT_EQ(seen_.get_header_value("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen_.get_header_value("Content-Length"), "28");
}

TEST_F(TransportTest, SpeaksOnlyHttpAndHttps) {
  auto t = NewDefaultTransport();
  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {"", R"(Post "": unsupported protocol scheme "")"},
      {"file:///etc/passwd", R"(Post "file:///etc/passwd": unsupported protocol scheme "file")"},
      {"ftp://127.0.0.1/x", R"(Post "ftp://127.0.0.1/x": unsupported protocol scheme "ftp")"},
      {"/relative", R"(Post "/relative": unsupported protocol scheme "")"},
  };
  for (const auto& c : cases) {
    Request r = FormPost(c.url, {});
    auto resp = t->Do(r);
    ASSERT_FALSE(resp) << c.url;
    EXPECT_EQ(resp.error().message(), c.error);
  }
  Request get;
  get.url = URL("/to-file");
  auto redirected = t->Do(get);
  ASSERT_FALSE(redirected);
  EXPECT_THAT(redirected.error().message(), ::testing::StartsWith("Get \"" + get.url + "\": "));
  Request refused;
  refused.url = "http://127.0.0.1:1/";
  EXPECT_FALSE(t->Do(refused));
}

// A loopback server that records every request and answers by path.
class Peer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  Peer() {
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      Handler h;
      {
        std::lock_guard l(mu_);
        seen_.push_back(req);
        if (auto it = routes_.find(req.path); it != routes_.end()) h = it->second;
      }
      if (h) {
        h(req, res);
      } else {
        res.set_content("{}", "application/json");
      }
    };
    server_.Get(".*", record);
    server_.Post(".*", record);
    server_.set_keep_alive_max_count(100);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(milliseconds(1));
  }
  ~Peer() {
    server_.stop();
    thread_.join();
  }
  std::string URL(std::string_view path, std::string_view userinfo = "") const {
    return fmt::format("http://{}127.0.0.1:{}{}", userinfo, port_, path);
  }
  void Route(const std::string& path, Handler h) {
    std::lock_guard l(mu_);
    routes_[path] = std::move(h);
  }
  void Redirect(const std::string& path, int status, std::string to) {
    Route(path, [status, to](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", to);
    });
  }
  std::vector<httplib::Request> Seen(std::string_view path = "") const {
    std::lock_guard l(mu_);
    std::vector<httplib::Request> out;
    for (const auto& r : seen_) {
      if (path.empty() || r.path == path) out.push_back(r);
    }
    return out;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::map<std::string, Handler> routes_;
  std::vector<httplib::Request> seen_;
};

// A token or device request answered with a redirect is refused: the form,
// with its client secret or refresh token, goes nowhere else.
TEST(Redirects, FormPostsFollowNone) {
  Peer issuer, elsewhere;
  auto t = NewDefaultTransport();
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    issuer.Redirect("/token", status, elsewhere.URL("/token"));
    Request req = FormPost(issuer.URL("/token"), {{"client_id", "sa"}, {"client_secret", "s3cret"}});
    auto resp = t->Do(req);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), fmt::format("Post \"{}\": the answer is a redirect ({}), which is not followed",
                                                  req.url, status));
  }
  EXPECT_EQ(issuer.Seen("/token").size(), 5u);
  EXPECT_TRUE(elsewhere.Seen().empty());
}

// A redirect within the origin is followed as a bare GET: nothing of a form
// sent before on the same transport goes with it, and the URL's own user and
// password stay with its origin.
TEST(Redirects, AGetFollowedWithinItsOriginCarriesNoForm) {
  Peer issuer;
  auto t = NewDefaultTransport();
  ASSERT_TRUE(t->Do(FormPost(issuer.URL("/token"), {{"client_secret", "s3cret"}, {"refresh_token", "rt"}})));
  issuer.Redirect("/.well-known/openid-configuration", 302, "/doc");
  auto resp = GetWithinOrigin(*t, issuer.URL("/.well-known/openid-configuration", "user:pw@"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 200);
  auto docs = issuer.Seen("/doc");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].method, "GET");
  EXPECT_EQ(docs[0].body, "");
  for (const char* h : {"Cookie", "Content-Length", "Content-Type"}) {
    EXPECT_FALSE(docs[0].has_header(h)) << h << ": " << docs[0].get_header_value(h);
  }
  EXPECT_TRUE(docs[0].has_header("Authorization"));
}

// Answers a redirect to `location` for every request.
class RedirectEverywhere final : public Transport {
 public:
  explicit RedirectEverywhere(std::string location) : location_(std::move(location)) {}
  Result<Response> Do(const Request&) override {
    Response r;
    r.status = 302;
    r.headers = {{"Location", location_}};
    return r;
  }

 private:
  std::string location_;
};

// What the server put in Location reaches the error escaped as Go's %q
// escapes it, and the password of the URL asked for is never shown.
TEST(Redirects, ErrorsShowNoControlBytesAndNoPassword) {
  struct Case {
    std::string url, location, error;
  } cases[] = {
      {"http://issuer.test/doc", "/fi\x1b]0;PWNED\x07\x1b[2Jnal",
       R"(Get "http://issuer.test/doc": parse "/fi\x1b]0;PWNED\a\x1b[2Jnal": Bad path)"},
      {"http://issuer.test/doc", "/a\rb\x7f", R"(Get "http://issuer.test/doc": parse "/a\rb\x7f": Bad path)"},
      {"http://issuer.test/doc", "http://\x9b" "2J.test/",
       R"(Get "http://issuer.test/doc": redirect (302) to another origin http://\x9b2J.test refused)"},
      {"http://issuer.test/doc", "http://\xc2\x9b" "2J.test/",
       R"(Get "http://issuer.test/doc": redirect (302) to another origin http://\u009b2J.test refused)"},
      {"http://alice:PW@issuer.test/doc", "http://other.test/",
       R"(Get "http://alice:***@issuer.test/doc": redirect (302) to another origin http://other.test refused)"},
      {"http://alice:PW@issuer.test/doc", "/doc",
       R"(Get "http://alice:***@issuer.test/doc": Maximum (10) redirects followed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    RedirectEverywhere t(c.location);
    auto resp = GetWithinOrigin(t, c.url);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), c.error);
  }
  // The transport's own errors name the URL the same way.
  Request req = FormPost("http://bob:s3cret@127.0.0.1:1/oauth/\x1b[2Jtoken", {});
  auto resp = NewDefaultTransport()->Do(req);
  ASSERT_FALSE(resp);
  EXPECT_THAT(resp.error().message(), ::testing::StartsWith(R"(Post "http://bob:***@127.0.0.1:1/oauth/\x1b[2Jtoken": )"));
  // libcurl names a proxy URL it cannot use.
  setenv("https_proxy", "http://bob:s3cret@[bad", 1);
  req.url = "https://issuer.example.invalid/token";
  auto proxied = NewDefaultTransport()->Do(req);
  unsetenv("https_proxy");
  ASSERT_FALSE(proxied);
  EXPECT_EQ(proxied.error().message(),
            R"(Post "https://issuer.example.invalid/token": Unsupported proxy syntax in 'http://bob:***@[bad')");
  req.url = "ftp://bob:s3cret@127.0.0.1:1/";
  EXPECT_EQ(NewDefaultTransport()->Do(req).error().message(),
            R"(Post "ftp://bob:***@127.0.0.1:1/": unsupported protocol scheme "ftp")");
}

// The issuer's client takes the API transport's proxy rule, not libcurl's:
// a loopback issuer is asked directly whatever http_proxy and ALL_PROXY say,
// so that the client secret never reaches a proxy; upper-case HTTP_PROXY
// serves another issuer, and NO_PROXY matches as Go matches it.
TEST(Proxy, TheIssuerTakesTheOneProxyRule) {
  http::testing::RecordingProxy proxy;
  Peer issuer;
  auto t = NewDefaultTransport();
  {
    http::testing::ProxyEnv env({{"http_proxy", proxy.url()},
                                 {"https_proxy", proxy.url()},
                                 {"ALL_PROXY", proxy.url()},
                                 {"all_proxy", proxy.url()}});
    auto doc = GetWithinOrigin(*t, issuer.URL("/.well-known/openid-configuration"));
    ASSERT_TRUE(doc) << doc.error().message();
    auto token = t->Do(FormPost(issuer.URL("/token"), {{"client_id", "sa"}, {"client_secret", "s3cret"}}));
    ASSERT_TRUE(token) << token.error().message();
    EXPECT_EQ(issuer.Seen().size(), 2u);
  }
  EXPECT_TRUE(proxy.Seen().empty());

  const std::string far = "http://issuer.test/.well-known/openid-configuration";
  {
    http::testing::ProxyEnv env({{"HTTP_PROXY", proxy.url()}});
    auto doc = GetWithinOrigin(*t, far);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->body, R"({"proxied":")" + far + R"("})");
  }
  for (const char* no_proxy : {"*.test", "issuer.test:80"}) {
    http::testing::ProxyEnv env({{"HTTP_PROXY", proxy.url()}, {"NO_PROXY", no_proxy}});
    auto direct = GetWithinOrigin(*t, far);
    ASSERT_FALSE(direct) << no_proxy;
    EXPECT_THAT(direct.error().message(), ::testing::HasSubstr("resolve host: issuer.test")) << no_proxy;
  }
  {
    http::testing::ProxyEnv env({{"HTTP_PROXY", proxy.url()}, {"REQUEST_METHOD", "POST"}});
    Request req = FormPost(issuer.URL("/token"), {{"client_secret", "s3cret"}});
    auto cgi = t->Do(req);
    ASSERT_FALSE(cgi);
    EXPECT_EQ(cgi.error().message(),
              fmt::format("Post \"{}\": refusing to use HTTP_PROXY value in CGI environment; see "
                          "golang.org/s/cgihttpproxy",
                          req.url));
  }
  EXPECT_EQ(proxy.Seen(), std::vector<std::string>{"GET " + far + " "});
  EXPECT_EQ(issuer.Seen().size(), 2u);
}

// An issuer whose certificate names its host only in its subject CN is
// refused in the handshake, with kubectl's words, before the form goes out.
TEST(Transport, RefusesACertificateThatNamesItsHostOnlyInItsCN) {
  auto ca = http::testing::MakeTestCA();
  ASSERT_FALSE(ca.cert_pem.empty()) << "openssl could not make a CA";
  TransportOptions options;
  options.ca_data = ca.cert_pem;
  auto t = NewDefaultTransport(options);
  for (const std::string extensions : {"", "subjectAltName=IP:127.0.0.1"}) {
    SCOPED_TRACE(extensions);
    auto leaf = http::testing::MakeSignedCert(ca, "leaf", "127.0.0.1", extensions);
    ASSERT_FALSE(leaf.cert_pem.empty());
    httplib::SSLServer server(leaf.cert_file.c_str(), leaf.key_file.c_str());
    server.set_keep_alive_max_count(1);
    std::atomic<int> asked{0};
    server.Post("/token", [&](const httplib::Request&, httplib::Response& res) {
      ++asked;
      res.set_content("{}", "application/json");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(milliseconds(1));
    Request req = FormPost(fmt::format("https://127.0.0.1:{}/token", port), {{"client_secret", "s3cret"}});
    auto resp = t->Do(req);
    server.stop();
    thread.join();
    if (!extensions.empty()) {
      EXPECT_TRUE(resp) << resp.error().message();
      EXPECT_EQ(asked.load(), 1);
      continue;
    }
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(),
              fmt::format("Post \"{}\": tls: failed to verify certificate: x509: certificate relies on legacy "
                          "Common Name field, use SANs instead",
                          req.url));
    EXPECT_EQ(asked.load(), 0);
  }
}

// Requests one after another share one connection; requests from several
// threads at once each get a handle of their own.
TEST(Transport, KeepsConnectionsOpenAndServesThreads) {
  Peer issuer;
  auto t = NewDefaultTransport();
  for (int i = 0; i < 3; ++i) {
    Request get;
    get.url = issuer.URL("/doc");
    ASSERT_TRUE(t->Do(get));
    ASSERT_TRUE(t->Do(FormPost(issuer.URL("/token"), {{"n", std::to_string(i)}})));
  }
  std::set<std::string> ports;
  for (const auto& r : issuer.Seen()) ports.insert(r.get_header_value("REMOTE_PORT"));
  EXPECT_EQ(ports.size(), 1u);

  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < 10; ++j) {
        auto resp = t->Do(FormPost(issuer.URL("/token"), {{"t", std::to_string(i)}, {"j", std::to_string(j)}}));
        if (resp && resp->status == 200 && resp->body == "{}") ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 80);
}

// A loopback listener that runs `script` on each connection it accepts (the
// request read first), until it is destroyed.
class ScriptedPeer {
 public:
  using Script = std::function<void(int fd, const std::atomic<bool>& stop)>;
  explicit ScriptedPeer(Script script) : script_(std::move(script)) {
    auto l = cv::testing::ListenOnLoopback(8);
    fd_ = l.fd;
    port_ = l.port;
    acceptor_ = std::thread([this] {
      for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0;) {
        ++accepted_;
        connections_.emplace_back([this, c] {
          char buf[4096];
          (void)!read(c, buf, sizeof buf);
          script_(c, stop_);
          close(c);
        });
      }
    });
  }
  ~ScriptedPeer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    acceptor_.join();
    for (auto& t : connections_) t.join();
  }
  std::string URL(std::string_view scheme = "http") const {
    return fmt::format("{}://127.0.0.1:{}/token", scheme, port_);
  }

  // Waits `d` in short steps, or less when the peer stops.
  static void Wait(std::chrono::milliseconds d, const std::atomic<bool>& stop) {
    for (auto end = steady_clock::now() + d; !stop && steady_clock::now() < end;) {
      std::this_thread::sleep_for(milliseconds(20));
    }
  }
  int Connections() const { return accepted_; }

 private:
  Script script_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

// An issuer that accepts and then says nothing is given up after the bound
// of silence, or of connecting when it is reached over TLS, and is not asked
// again through the same transport; URLs are named with their password hidden.
TEST(Bounds, ASilentIssuerIsGivenUpOnce) {
  ScriptedPeer silent([](int, const std::atomic<bool>& stop) { ScriptedPeer::Wait(seconds(30), stop); });
  auto t = NewDefaultTransport({.connect = milliseconds(500), .silence = milliseconds(500)});
  const std::string url = silent.URL(), tls = silent.URL("https");
  auto with_password = [](const std::string& u, std::string_view pw) {
    size_t at = u.find("://") + 3;
    return u.substr(0, at) + "bob:" + std::string(pw) + "@" + u.substr(at);
  };
  struct Case {
    std::string name;
    Request req;
    std::string error;
  } cases[] = {
      {"discovery", Request{.url = url}, "Get \"" + url + "\": the issuer sent nothing for 0.5s"},
      {"token, same origin", FormPost(with_password(url, "pw"), {{"client_secret", "s3cret"}}),
       "Post \"" + with_password(url, "***") + "\": the issuer sent nothing for 0.5s at an earlier request; not asked again"},
      {"TLS handshake", FormPost(with_password(tls, "pw"), {}),
       "Post \"" + with_password(tls, "***") + "\": no connection within 0.5s"},
      {"TLS again", FormPost(tls, {}), "Post \"" + tls + "\": no connection within 0.5s at an earlier request; not asked again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = steady_clock::now();
    auto resp = t->Do(c.req);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), c.error);
    EXPECT_LT(steady_clock::now() - start, seconds(10));
  }
  EXPECT_EQ(silent.Connections(), 2);
}

// With the real bounds, an issuer that answers after 8 s and one that sends
// its answer a little at a time over 8 s are both waited for.
TEST(Bounds, ASlowIssuerIsWaitedFor) {
  constexpr std::string_view kBody = R"({"access_token":"at","expires_in":60})";
  const std::string head = fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n", kBody.size());
  ScriptedPeer slow([&](int fd, const std::atomic<bool>& stop) {
    ScriptedPeer::Wait(seconds(8), stop);
    cv::testing::SendAll(fd, head + "\r\n" + std::string(kBody));
  });
  ScriptedPeer trickle([&](int fd, const std::atomic<bool>& stop) {
    std::string answer = head + "\r\n" + std::string(kBody);
    // The answer in eight pieces, one a second.
    size_t at = 0;
    for (int i = 0; i < 8 && !stop; ++i) {
      size_t n = i < 7 ? answer.size() / 8 : answer.size() - at;
      cv::testing::SendAll(fd, std::string_view(answer).substr(at, n));
      at += n;
      ScriptedPeer::Wait(seconds(1), stop);
    }
  });
  auto t = NewDefaultTransport();
  std::vector<std::thread> clients;
  std::vector<Result<Response>> answers(2, Fail("not run"));
  for (int i = 0; i < 2; ++i) {
    clients.emplace_back([&, i] { answers[i] = t->Do(FormPost((i == 0 ? slow : trickle).URL(), {{"n", "1"}})); });
  }
  for (auto& c : clients) c.join();
  for (const auto& a : answers) {
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->body, kBody);
  }
}

// A request made while an OnRequestSent lives on its thread tells it once
// its connection is there and before the issuer has it: not where no
// connection is made (refused, a TLS handshake that never ends), nor for
// requests of other threads; a hook made within another stands in for it.
TEST(OnRequestSent, ToldOnceTheConnectionIsMadeBeforeTheIssuerHasTheRequest) {
  Peer issuer;
  std::atomic<int> told{0};
  std::atomic<int> told_when_seen{-1};
  issuer.Route("/token", [&](const httplib::Request&, httplib::Response& res) {
    told_when_seen = told.load();
    res.set_content("{}", "application/json");
  });
  ScriptedPeer silent([](int, const std::atomic<bool>& stop) { ScriptedPeer::Wait(seconds(30), stop); });
  auto t = NewDefaultTransport({.connect = milliseconds(500), .silence = milliseconds(500)});
  {
    OnRequestSent hook([&] { ++told; });
    ASSERT_TRUE(t->Do(FormPost(issuer.URL("/token"), {{"refresh_token", "r"}})));
    EXPECT_EQ(told_when_seen, 1);
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(t->Do(FormPost("http://127.0.0.1:1/token", {})));
    EXPECT_FALSE(t->Do(FormPost(silent.URL("https"), {})));
    EXPECT_EQ(told, 1);
    std::thread([&] { ASSERT_TRUE(t->Do(FormPost(issuer.URL("/token"), {}))); }).join();
    EXPECT_EQ(told, 1);
    std::atomic<int> inner_told{0};
    {
      OnRequestSent inner([&] { ++inner_told; });
      ASSERT_TRUE(t->Do(FormPost(issuer.URL("/token"), {})));
    }
    EXPECT_EQ(inner_told, 1);
    ASSERT_TRUE(t->Do(FormPost(issuer.URL("/token"), {})));
    EXPECT_EQ(told, 2);
  }
  ASSERT_TRUE(t->Do(FormPost(issuer.URL("/token"), {})));
  EXPECT_EQ(told, 2);
}

// While set, allocations of the test's own thread larger than this fail.
thread_local size_t t_fail_above = 0;

// Running out of memory while libcurl hands over an answer reaches the
// caller as the allocation failure, past libcurl's frames, and leaves the
// transport whole.
TEST(Bounds, RunningOutOfMemoryInAnAnswerReachesTheCaller) {
  const std::string body(size_t{4} << 20, 'x');
  const std::string answer =
      fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n", body.size()) + body;
  ScriptedPeer big([&](int fd, const std::atomic<bool>& stop) {
    for (size_t at = 0; at < answer.size() && !stop; at += 16384) {
      if (!cv::testing::SendAll(fd, std::string_view(answer).substr(at, 16384))) break;
    }
  });
  auto t = NewDefaultTransport();
  const Request req = FormPost(big.URL(), {{"n", "1"}});
  t_fail_above = 8192;
  EXPECT_THROW((void)t->Do(req), std::bad_alloc);
  t_fail_above = 0;
  auto again = t->Do(req);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->body.size(), body.size());
}

}  // namespace
}  // namespace cv::oauth2

void OnAllocation(size_t n) {
  if (cv::oauth2::t_fail_above != 0 && n > cv::oauth2::t_fail_above) throw std::bad_alloc();
}
