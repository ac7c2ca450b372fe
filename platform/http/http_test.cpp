#include <httplib.h>

#include "platform/http/http.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/base/testing/allocation_hook.h"
#include "platform/base/testing/loopback.h"
#include "platform/http/testing/certs.h"
#include "platform/http/testing/proxy.h"

namespace cv::http {
namespace {

using namespace std::chrono_literals;
using testing::ProxyEnv;
using testing::RecordingProxy;

// A loopback server on a free port, run on its own thread.
template <class Server = httplib::Server>
struct Peer {
  template <class... A>
  explicit Peer(A&&... a) : srv(std::forward<A>(a)...) {}
  void Start() {
    port = srv.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~Peer() {
    srv.stop();
    if (thread.joinable()) thread.join();
  }
  std::string URL(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port) + path;
  }
  Server srv;
  int port = 0;
  std::thread thread;
};

RoundTripperPtr Transport(TransportOptions o = {}) {
  auto t = NewTransport(o);
  EXPECT_TRUE(t.has_value()) << t.error().message();
  return *t;
}

Request Req(std::string method, std::string url, std::string body = "") {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(body);
  return r;
}

TEST(Transport, SendsMethodHeadersBodyAndReadsAnswer) {
  Peer<> p;
  p.srv.Post("/echo", [](const httplib::Request& rq, httplib::Response& rs) {
    rs.set_header("X-Seen-Type", rq.get_header_value("Content-Type"));
    rs.set_header("X-Seen-Custom", rq.get_header_value("X-Custom"));
    rs.set_header("X-Seen-Accept", rq.has_header("Accept") ? "yes" : "no");
    rs.status = 201;
    rs.set_content("got:" + rq.body, "text/plain");
  });
  p.srv.Delete("/echo", [](const httplib::Request& rq, httplib::Response& rs) {
    rs.set_content("deleted:" + rq.body, "text/plain");
  });
  p.Start();
  auto t = Transport();
  Request r = Req("POST", p.URL("/echo"), "{\"a\":1}");
  r.header.Set("Content-Type", "application/json");
  r.header.Set("X-Custom", "v");
  auto resp = t->RoundTrip(r);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(resp->body, "got:{\"a\":1}");
  EXPECT_EQ(resp->header.Get("x-seen-type"), "application/json");
  EXPECT_EQ(resp->header.Get("X-SEEN-CUSTOM"), "v");
  EXPECT_EQ(resp->header.Get("X-Seen-Accept"), "no");  // curl adds none of its own

  auto del = t->RoundTrip(Req("DELETE", p.URL("/echo"), "opts"));
  ASSERT_TRUE(del) << del.error().message();
  EXPECT_EQ(del->body, "deleted:opts");
}

TEST(Transport, RefusesSchemesOtherThanHTTPAndHTTPS) {
  auto t = Transport();
  for (std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    auto resp = t->RoundTrip(Req("GET", url));
    ASSERT_FALSE(resp) << url;
    EXPECT_TRUE(IsTransportError(resp.error()));
    EXPECT_NE(resp.error().message().find("unsupported protocol scheme"), std::string::npos)
        << resp.error().message();
    EXPECT_EQ(resp.error().message().find("root:"), std::string::npos);
  }
}

TEST(Transport, RedirectsKeepCredentialsOnlyOnTheSameOrigin) {
  Peer<> other;
  other.srv.Get("/land", [](const httplib::Request& rq, httplib::Response& rs) {
    rs.set_content("auth=" + rq.get_header_value("Authorization"), "text/plain");
  });
  other.Start();
  Peer<> p;
  p.srv.Get("/land", [](const httplib::Request& rq, httplib::Response& rs) {
    rs.set_content("auth=" + rq.get_header_value("Authorization"), "text/plain");
  });
  p.srv.Get("/same", [](const httplib::Request&, httplib::Response& rs) { rs.set_redirect("/land", 302); });
  std::string away = other.URL("/land");
  p.srv.Get("/away", [away](const httplib::Request&, httplib::Response& rs) { rs.set_redirect(away, 307); });
  p.srv.Get(R"(/loop/(\d+))", [](const httplib::Request& rq, httplib::Response& rs) {
    rs.set_redirect("/loop/" + std::to_string(std::stoi(rq.matches[1]) + 1), 302);
  });
  p.srv.Get("/tofile", [](const httplib::Request&, httplib::Response& rs) {
    rs.set_redirect("file:///etc/passwd", 302);
  });
  p.srv.Get("/case", [](const httplib::Request& rq, httplib::Response& rs) {
    rs.set_redirect("http://" + AsciiLower(rq.get_header_value("Host")) + "/land", 302);
  });
  p.srv.Post("/post", [](const httplib::Request&, httplib::Response& rs) { rs.set_redirect("/method", 303); });
  p.srv.Get("/method", [](const httplib::Request& rq, httplib::Response& rs) {
    rs.set_content(rq.method + ":" + rq.body, "text/plain");
  });
  p.Start();
  auto t = Transport();

  struct Case {
    std::string path;
    std::string want_body;
  } cases[] = {
      {"/same", "auth=Bearer secret"},
      {"/away", "auth="},
  };
  for (const auto& c : cases) {
    Request r = Req("GET", p.URL(c.path));
    r.header.Set("Authorization", "Bearer secret");
    auto resp = t->RoundTrip(r);
    ASSERT_TRUE(resp) << c.path << ": " << resp.error().message();
    EXPECT_EQ(resp->body, c.want_body) << c.path;
  }

  // The host compares without case.
  Request upper = Req("GET", "http://LocalHost:" + std::to_string(p.port) + "/case");
  upper.header.Set("Authorization", "Bearer secret");
  auto cased = t->RoundTrip(upper);
  ASSERT_TRUE(cased) << cased.error().message();
  EXPECT_EQ(cased->body, "auth=Bearer secret");

  auto loop = t->RoundTrip(Req("GET", p.URL("/loop/0")));
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().message().find("stopped after 10 redirects"), std::string::npos);

  auto file = t->RoundTrip(Req("GET", p.URL("/tofile")));
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().message().find("unsupported protocol scheme \"file\""), std::string::npos);

  auto post = t->RoundTrip(Req("POST", p.URL("/post"), "data"));
  ASSERT_TRUE(post) << post.error().message();
  EXPECT_EQ(post->body, "GET:");
}

// The answers end only once the client has given up (or after a minute, when
// nothing else bounds the request), so only the time-out can end them.
TEST(Transport, TimeOutCutsOffAHangingAnswer) {
  Peer<> p;
  std::atomic<bool> release{false};
  auto hold = [&] {
    for (int i = 0; i < 3000 && !release; ++i) std::this_thread::sleep_for(20ms);
  };
  p.srv.Get("/hang", [&](const httplib::Request&, httplib::Response& rs) {
    hold();
    rs.set_content("late", "text/plain");
  });
  p.srv.Get("/slowbody", [&](const httplib::Request&, httplib::Response& rs) {
    rs.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      sink.write("x", 1);
      hold();
      sink.done();
      return true;
    });
  });
  p.Start();
  TransportOptions o;
  o.timeout = 200ms;
  auto t = Transport(o);
  for (std::string path : {"/hang", "/slowbody"}) {
    auto resp = t->RoundTrip(Req("GET", p.URL(path)));
    ASSERT_FALSE(resp) << path;
    EXPECT_TRUE(IsTimeout(resp.error())) << resp.error().message();
  }
  release = true;
}

// An endless body, and a failure answer, are cut at their limits with a
// failure that says so; answers within the limits are whole.
TEST(Transport, AnswerBodiesAreBounded) {
  Peer<> p;
  p.srv.Get("/endless", [&](const httplib::Request&, httplib::Response& rs) {
    rs.set_chunked_content_provider("application/json", [](size_t off, httplib::DataSink& sink) {
      static const std::string chunk(65536, 'x');
      if (off > (size_t{64} << 20)) return false;  // bounded: far past the limit
      return sink.write(chunk.data(), chunk.size());
    });
  });
  p.srv.Get("/status", [&](const httplib::Request&, httplib::Response& rs) {
    rs.status = 500;
    rs.set_content(std::string(300000, 'm'), "application/json");
  });
  p.srv.Get("/small", [&](const httplib::Request&, httplib::Response& rs) {
    rs.set_content(std::string(1000, 's'), "application/json");
  });
  p.Start();
  TransportOptions o;
  o.max_body = 1 << 20;
  o.max_error_body = 100000;
  auto t = Transport(o);
  struct Case {
    std::string path;
    size_t max_body;
    std::string want;
  } cases[] = {
      {"/endless", 0, "the answer is longer than 1048576 bytes"},
      {"/endless", 70000, "the answer is longer than 70000 bytes"},
      {"/status", 0, "the answer of status 500 is longer than 100000 bytes"},
  };
  for (const auto& c : cases) {
    Request r = Req("GET", p.URL(c.path));
    r.max_body = c.max_body;
    auto resp = t->RoundTrip(r);
    ASSERT_FALSE(resp) << c.path;
    EXPECT_EQ(resp.error().message(), "Get \"" + p.URL(c.path) + "\": " + c.want);
  }
  auto small = t->RoundTrip(Req("GET", p.URL("/small")));
  ASSERT_TRUE(small) << small.error().message();
  EXPECT_EQ(small->body.size(), 1000u);
}

// The largest single allocation since the last reset, while tracked.
std::atomic<bool> g_track{false};
std::atomic<size_t> g_largest{0};

// While set, allocations of the test's own thread larger than this fail
// (the peer's threads allocate as they please).
thread_local size_t t_fail_above = 0;

void Track(size_t n) {
  if (t_fail_above != 0 && n > t_fail_above) throw std::bad_alloc();
  if (!g_track.load(std::memory_order_relaxed)) return;
  size_t cur = g_largest.load(std::memory_order_relaxed);
  while (n > cur && !g_largest.compare_exchange_weak(cur, n)) {
  }
}

// Running out of memory while libcurl hands over the answer reaches the
// caller as the allocation failure, past libcurl's frames, and leaves the
// transport whole.
TEST(Transport, RunningOutOfMemoryInTheAnswerReachesTheCaller) {
  Peer<> p;
  // Served in small pieces: the server shares the process and its limit.
  const std::string body(size_t{4} << 20, 'x');
  p.srv.Get("/big", [&](const httplib::Request&, httplib::Response& rs) {
    rs.set_content_provider(body.size(), "application/json", [&](size_t off, size_t len, httplib::DataSink& sink) {
      return sink.write(body.data() + off, std::min<size_t>(len, 16384));
    });
  });
  p.Start();
  auto t = Transport(TransportOptions{});
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream);
    Request req = Req("GET", p.URL("/big"));
    req.stream = stream;
    // Less than a piece of the answer: the buffer fails to grow however
    // fast it is read.
    t_fail_above = 8192;
    auto read = [&] {
      auto resp = t->RoundTrip(req);
      if (resp && resp->body_reader) {
        char buf[65536];
        while (true) {
          auto n = resp->body_reader->Read(buf, sizeof buf);
          if (!n || *n == 0) break;
        }
      }
    };
    EXPECT_THROW(read(), std::bad_alloc);
    t_fail_above = 0;
    auto again = t->RoundTrip(Req("GET", p.URL("/big")));
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->body.size(), size_t{4} << 20);
  }
}

// An endless answer is cut at the limit without its buffer ever being
// allocated larger than the limit.
TEST(Transport, AnAnswerBufferNeverOutgrowsTheLimit) {
  Peer<> p;
  p.srv.Get("/endless", [&](const httplib::Request&, httplib::Response& rs) {
    rs.set_chunked_content_provider("application/json", [](size_t off, httplib::DataSink& sink) {
      static const std::string chunk(16384, 'x');
      if (off > (size_t{64} << 20)) return false;
      return sink.write(chunk.data(), chunk.size());
    });
  });
  p.Start();
  for (size_t limit : {size_t{8} << 20, size_t{5} << 20, size_t{3000000}}) {
    TransportOptions o;
    o.max_body = limit;
    auto t = Transport(o);
    g_largest = 0;
    g_track = true;
    auto resp = t->RoundTrip(Req("GET", p.URL("/endless")));
    g_track = false;
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), fmt::format("Get \"{}\": the answer is longer than {} bytes", p.URL("/endless"), limit));
    EXPECT_LE(g_largest.load(), limit + 64) << limit;
    EXPECT_GT(g_largest.load(), limit / 2) << limit;
  }
  EXPECT_EQ(TransportOptions{}.max_body, size_t{256} << 20);
}

// A server that takes the connection and never speaks: the TLS handshake is
// cut off on its own limit, well before the request's, however the scheme
// is spelt.
TEST(Transport, TLSHandshakeIsBounded) {
  auto [fd, port] = cv::testing::ListenOnLoopback(4);  // the kernel accepts; nobody answers
  TransportOptions o;
  o.timeout = 20s;
  o.tls_handshake_timeout = 300ms;
  o.tls.insecure = true;
  auto t = Transport(o);
  for (const std::string scheme : {"https", "HTTPS", "Https"}) {
    SCOPED_TRACE(scheme);
    auto start = std::chrono::steady_clock::now();
    const std::string url = scheme + "://127.0.0.1:" + std::to_string(port) + "/version";
    auto resp = t->RoundTrip(Req("GET", url));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_FALSE(resp);
    EXPECT_TRUE(IsTransportError(resp.error())) << resp.error().message();
    EXPECT_EQ(resp.error().message(), "Get \"" + url + "\": net/http: TLS handshake timeout");
    EXPECT_FALSE(IsTimeout(resp.error()));
  }
  close(fd);
}

// Serves one connection with a scripted chunked answer: `first`, then waits
// for `stop` (or a minute, then `ended` is set) before ending the body.
struct RawStreamPeer {
  RawStreamPeer() {
    auto l = cv::testing::ListenOnLoopback(4);
    fd = l.fd;
    port = l.port;
    thread = std::thread([this] {
      int c = accept(fd, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      (void)!read(c, buf, sizeof buf);
      std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
          "4\r\none\n\r\n";
      cv::testing::SendAll(c, head);
      for (int i = 0; i < 6000 && !stop; ++i) std::this_thread::sleep_for(10ms);
      ended = !stop;
      cv::testing::SendAll(c, "0\r\n\r\n");
      close(c);
    });
  }
  ~RawStreamPeer() {
    stop = true;
    shutdown(fd, SHUT_RDWR);
    close(fd);
    thread.join();
  }
  int fd = -1;
  int port = 0;
  std::atomic<bool> stop{false}, ended{false};
  std::thread thread;
};

TEST(Transport, StreamsABodyAsItArrivesAndEndsOnCancel) {
  RawStreamPeer p;
  auto t = Transport();
  auto [ctx, cancel] = Context().WithCancel();
  Request r = Req("GET", "http://127.0.0.1:" + std::to_string(p.port) + "/watch");
  r.stream = true;
  r.context = ctx;
  auto resp = t->RoundTrip(r);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 200);
  ASSERT_NE(resp->body_reader, nullptr);
  char buf[16];
  auto n = resp->body_reader->Read(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "one\n");  // before the server has finished

  std::thread canceller([&, cancel = cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  auto more = resp->body_reader->Read(buf, sizeof buf);
  canceller.join();
  EXPECT_FALSE(more) << (more ? std::to_string(*more) + ":" + std::string(buf, *more) : "");
  EXPECT_FALSE(p.ended);  // the cancel ended the read, not the server
}

// Status lines as Go's client reads them into its Response.Status: the text
// after the protocol as the server wrote it, its reason phrase or none, of
// the final answer after an interim one.
TEST(Transport, StatusTextIsTheStatusLineAsGoReadsIt) {
  struct Case {
    std::string head, want;
  } cases[] = {
      {"HTTP/1.1 404 File not found", "404 File not found"},
      {"HTTP/1.1 404", "404"},
      {"HTTP/1.0 404 ", "404 "},
      {"HTTP/1.1  503  busy ", "503  busy "},
      {"HTTP/1.1 200 Fine", "200 Fine"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 410 Gone Here", "410 Gone Here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    auto l = cv::testing::ListenOnLoopback(1);
    std::thread peer([&] {
      int conn = accept(l.fd, nullptr, nullptr);
      if (conn < 0) return;
      std::string got;
      char buf[4096];
      for (ssize_t n; got.find("\r\n\r\n") == std::string::npos && (n = read(conn, buf, sizeof buf)) > 0;) {
        got.append(buf, static_cast<size_t>(n));
      }
      std::string answer = c.head + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!write(conn, answer.data(), answer.size());
      close(conn);
    });
    auto resp = Transport()->RoundTrip(Req("GET", "http://127.0.0.1:" + std::to_string(l.port) + "/m.yaml"));
    peer.join();
    close(l.fd);
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->status_text, c.want);
  }
}

// HTTP/2 carries no reason phrase: the text is the code's StatusText, as Go's
// HTTP/2 client makes it (node's http2 module is the peer).
TEST(Transport, StatusTextOfHTTP2IsTheCodesText) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  auto cert = testing::MakeTestCert();
  ASSERT_FALSE(cert.cert_pem.empty()) << "openssl could not make a certificate";
  constexpr const char* kPeer =
      "const fs = require('fs');"
      "const s = require('http2').createSecureServer({key: fs.readFileSync(process.argv[1]),"
      "  cert: fs.readFileSync(process.argv[2])}, (req, res) => { res.statusCode = Number(req.url.slice(1)); res.end(); });"
      "s.listen(0, '127.0.0.1', () => console.log(s.address().port));";
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execlp("node", "node", "-e", kPeer, cert.key_file.c_str(), cert.cert_file.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  // The peer tells its port once it listens.
  std::string port;
  for (char ch; read(out[0], &ch, 1) == 1 && ch != '\n';) port += ch;
  close(out[0]);
  TransportOptions o;
  o.tls = {cert.cert_pem, false};
  auto t = Transport(o);
  for (const auto& [code, want] : {std::pair{404, "404 Not Found"}, std::pair{499, "499 "}}) {
    auto resp = t->RoundTrip(Req("GET", "https://127.0.0.1:" + port + "/" + std::to_string(code)));
    EXPECT_TRUE(resp) << code << ": " << resp.error().message();
    if (resp) {
      EXPECT_EQ(resp->status, code);
      EXPECT_EQ(resp->status_text, want);
    }
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// A test's certificates leave nothing behind: their folder goes with the last
// certificate made in it, a leaf outliving its CA, and with one that openssl
// failed to make.
TEST(TestCerts, TheFolderGoesWithTheLastCertificateMadeInIt) {
  struct Case {
    std::string name;
    std::function<std::vector<testing::TestCert>()> make;  // all in one folder
  } cases[] = {
      {"self-signed", [] { return std::vector{testing::MakeTestCert()}; }},
      {"leaf outlives its ca",
       [] {
         auto ca = testing::MakeTestCA();
         auto leaf = testing::MakeSignedCert(ca, "leaf", "127.0.0.1", "");
         return std::vector{std::move(ca), std::move(leaf)};
       }},
      {"openssl failed", [] { return std::vector{testing::MakeSelfSigned("-no-such-option")}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto held = c.make();
    const std::string dir = held.front().dir;
    ASSERT_FALSE(dir.empty());
    for (; !held.empty(); held.erase(held.begin())) {
      EXPECT_TRUE(std::filesystem::is_directory(dir));
      if (!held.front().cert_pem.empty()) {
        EXPECT_TRUE(std::filesystem::is_regular_file(held.front().key_file));
      }
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
  }
}

TEST(Transport, TLSWithCADataSkipVerifyAndTheirRefusalTogether) {
  auto cert = testing::MakeTestCert();
  ASSERT_FALSE(cert.cert_pem.empty()) << "openssl could not make a certificate";
  auto wrong = testing::MakeTestCert();
  Peer<httplib::SSLServer> p(cert.cert_file.c_str(), cert.key_file.c_str());
  p.srv.Get("/version", [](const httplib::Request&, httplib::Response& rs) {
    rs.set_content("{}", "application/json");
  });
  p.Start();

  struct Case {
    std::string name;
    TLSConfig tls;
    bool ok;
    TransportError::Kind kind;
  } cases[] = {
      {"ca data", {cert.cert_pem, false}, true, {}},
      {"skip verify", {"", true}, true, {}},
      {"wrong ca", {wrong.cert_pem, false}, false, TransportError::Kind::kTLS},
      {"system roots", {"", false}, false, TransportError::Kind::kTLS},
  };
  for (const auto& c : cases) {
    TransportOptions o;
    o.tls = c.tls;
    auto t = Transport(o);
    auto resp = t->RoundTrip(Req("GET", p.URL("/version", "https")));
    EXPECT_EQ(resp.has_value(), c.ok) << c.name;
    if (!c.ok && !resp) {
      ASSERT_NE(resp.error().As<TransportError>(), nullptr) << c.name;
      EXPECT_EQ(resp.error().As<TransportError>()->kind, c.kind)
          << c.name << ": " << resp.error().message();
    }
  }

  TransportOptions both;
  both.tls = {cert.cert_pem, true};
  auto t = NewTransport(both);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "specifying a root certificates file with the insecure flag is not allowed");
}

TEST(Transport, ProxyFromEnvironmentButNeverForLoopback) {
  Peer<> proxy;
  std::atomic<int> proxied{0};
  proxy.srv.Get(".*", [&](const httplib::Request& rq, httplib::Response& rs) {
    ++proxied;
    rs.set_content("via proxy " + rq.get_header_value("Host"), "text/plain");
  });
  proxy.Start();
  Peer<> direct;
  direct.srv.Get("/x", [](const httplib::Request&, httplib::Response& rs) { rs.set_content("direct", "text/plain"); });
  direct.Start();

  setenv("HTTP_PROXY", proxy.URL("").c_str(), 1);
  auto t = Transport();
  auto far = t->RoundTrip(Req("GET", "http://cluster.example.invalid/api"));
  auto near = t->RoundTrip(Req("GET", direct.URL("/x")));
  unsetenv("HTTP_PROXY");
  ASSERT_TRUE(far) << far.error().message();
  EXPECT_EQ(far->body, "via proxy cluster.example.invalid");
  ASSERT_TRUE(near) << near.error().message();
  EXPECT_EQ(near->body, "direct");
  EXPECT_EQ(proxied.load(), 1);
}

// Go's ProxyFromEnvironment, as kubectl 1.32 was seen to choose.
TEST(Proxy, ChosenAsKubectlChoosesIt) {
  const std::string kHTTP = "http://proxy.test:3128", kHTTPS = "http://tls-proxy.test:3129";
  const std::string kCGI = "refusing to use HTTP_PROXY value in CGI environment; see golang.org/s/cgihttpproxy";
  struct Case {
    std::string url, no_proxy;
    std::string want;  // the proxy, "" for none, or the error
    bool cgi = false;
  } cases[] = {
      {"http://cluster.test/api", "", kHTTP},
      {"https://cluster.test/api", "", kHTTPS},
      {"ftp://cluster.test/", "", ""},
      // Loopback goes direct, whatever NO_PROXY says.
      {"http://127.0.0.1:8080/", "", ""},
      {"http://127.9.8.7/", "", ""},
      {"https://[::1]:6443/", "", ""},
      {"http://[::ffff:127.0.0.1]/", "", ""},
      {"http://localhost:1/", "", ""},
      {"http://LocalHost:1/", "", ""},
      {"http://localhost.:1/", "", kHTTP},
      {"http://128.0.0.1/", "", kHTTP},
      {"http://[::2]/", "", kHTTP},
      // Every host.
      {"http://cluster.test/", "*", ""},
      {"https://10.1.2.3/", "*", ""},
      // Domains, and their subdomains.
      {"http://cluster.test/", "test", ""},
      {"http://test/", "test", ""},
      {"http://a.cluster.test/", "cluster.test", ""},
      {"http://cluster.test/", ".test", ""},
      {"http://cluster.test/", "*.test", ""},
      {"http://test/", "*.test", kHTTP},
      {"http://cluster.test/", ".cluster.test", kHTTP},
      {"http://cluster.test/", "uster.test", kHTTP},
      {"http://cluster.test/", "*test", kHTTP},
      {"http://CLUSTER.test/", "cluster.TEST", ""},
      {"http://cluster.test/", " other.test ,\tcluster.test ", ""},
      {"http://cluster.test/", "cluster.test.", kHTTP},
      {"http://cluster.test/", "http://cluster.test", kHTTP},
      // A port names that port alone; the scheme's own where a URL has none.
      {"http://cluster.test/", "cluster.test:80", ""},
      {"http://cluster.test:81/", "cluster.test:81", ""},
      {"https://cluster.test/", "cluster.test:80", kHTTPS},
      {"https://cluster.test/", "*.test:443", ""},
      {"http://cluster.test/", "cluster.test:81", kHTTP},
      {"http://cluster.test/", "cluster.test:", ""},
      {"http://cluster.test/", ":80", kHTTP},
      // Addresses and blocks, for address hosts only.
      {"http://10.1.2.3/", "10.1.2.3", ""},
      {"http://10.1.2.3/", "10.1.2.3:80", ""},
      {"http://10.1.2.3/", "10.1.2.3:81", kHTTP},
      {"http://10.1.2.3/", "10.0.0.0/8", ""},
      {"http://10.1.2.3/", "10.1.2.3/32", ""},
      {"http://10.1.2.4/", "10.1.2.3/32", kHTTP},
      {"http://10.1.2.3/", "2.3", kHTTP},
      {"http://10.1.2.3/", "010.001.002.003", kHTTP},
      {"http://cluster.test/", "10.0.0.0/8", kHTTP},
      {"http://[::2]/", "::2", ""},
      {"http://[::2]/", "[::2]:80", ""},
      {"http://[::2]/", "[::2]", kHTTP},
      {"http://[::2]/", "::/0", ""},
      {"http://10.1.2.3/", "::/0", kHTTP},
      {"http://[::ffff:10.1.2.3]/", "10.1.2.3", ""},
      {"http://10.1.2.3/", "::ffff:10.0.0.0/104", ""},
      // A CGI program never takes HTTP_PROXY, even where it would not apply.
      {"http://cluster.test/", "", kCGI, true},
      {"http://127.0.0.1/", "", kCGI, true},
      {"https://cluster.test/", "", kHTTPS, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " NO_PROXY=" + c.no_proxy);
    auto url = ParseURL(c.url);
    ASSERT_TRUE(url) << url.error().message();
    auto got = ProxyFor({kHTTP, kHTTPS, c.no_proxy, c.cgi}, *url);
    EXPECT_EQ(got ? *got : got.error().message(), c.want);
  }
  // What is read: each name in upper case first; never ALL_PROXY.
  ProxyEnv env({{"http_proxy", "lower"}, {"HTTPS_PROXY", "upper"}, {"https_proxy", "lower"},
                {"no_proxy", "a.test"}, {"ALL_PROXY", "all"}, {"REQUEST_METHOD", "GET"}});
  ProxyEnvironment read = ProxyEnvironment::Read();
  EXPECT_EQ(read.http_proxy, "lower");
  EXPECT_EQ(read.https_proxy, "upper");
  EXPECT_EQ(read.no_proxy, "a.test");
  EXPECT_TRUE(read.cgi);
}

// The API transport asks the one rule at each request and leaves libcurl
// none of its own: NO_PROXY as Go matches it, ALL_PROXY never.
TEST(Transport, EveryRequestTakesTheOneProxyRule) {
  RecordingProxy proxy;
  struct Case {
    std::map<std::string, std::string> env;
    std::string url;
    std::string want;  // the proxy's answer, or the end of the error
  } cases[] = {
      {{{"HTTP_PROXY", proxy.url()}}, "http://cluster.test/a", R"({"proxied":"http://cluster.test/a"})"},
      {{{"http_proxy", proxy.url()}}, "http://cluster.test/b", R"({"proxied":"http://cluster.test/b"})"},
      {{{"HTTP_PROXY", proxy.url()}, {"NO_PROXY", "*.test"}}, "http://cluster.test/c", "resolve host: cluster.test"},
      {{{"HTTP_PROXY", proxy.url()}, {"no_proxy", "cluster.test:80"}}, "http://cluster.test/d",
       "resolve host: cluster.test"},
      {{{"HTTP_PROXY", proxy.url()}, {"NO_PROXY", "cluster.test:81"}}, "http://cluster.test/e",
       R"({"proxied":"http://cluster.test/e"})"},
      {{{"ALL_PROXY", proxy.url()}}, "http://cluster.test/f", "resolve host: cluster.test"},
      {{{"HTTP_PROXY", proxy.url()}, {"REQUEST_METHOD", "GET"}}, "http://cluster.test/g",
       "refusing to use HTTP_PROXY value in CGI environment; see golang.org/s/cgihttpproxy"},
  };
  auto t = Transport();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ProxyEnv env(c.env);
    auto resp = t->RoundTrip(Req("GET", c.url));
    std::string got = resp ? resp->body : resp.error().message();
    EXPECT_TRUE(got.ends_with(c.want)) << got;
  }
  EXPECT_EQ(proxy.Seen(), (std::vector<std::string>{"GET http://cluster.test/a ", "GET http://cluster.test/b ",
                                                    "GET http://cluster.test/e "}));
}

// A leaf that names its host only in its subject CN is refused, as kubectl
// refuses it, before any request goes out; skipped verification skips this
// check too.
TEST(Transport, RefusesACertificateThatNamesItsHostOnlyInItsCN) {
  auto ca = testing::MakeTestCA();
  ASSERT_FALSE(ca.cert_pem.empty()) << "openssl could not make a CA";
  const std::string kRefused = "tls: failed to verify certificate: x509: ";
  struct Case {
    std::string name, cn, extensions, host;
    bool insecure;
    std::string want;  // "" for an answer, else the end of the error
  } cases[] = {
      {"names", "127.0.0.1", "subjectAltName=IP:127.0.0.1,DNS:localhost", "127.0.0.1", false, ""},
      {"cn only", "127.0.0.1", "", "127.0.0.1", false,
       kRefused + "certificate relies on legacy Common Name field, use SANs instead"},
      {"cn only, by name", "LocalHost", "", "localhost", false,
       kRefused + "certificate relies on legacy Common Name field, use SANs instead"},
      {"another cn", "other", "", "127.0.0.1", false,
       kRefused + "cannot validate certificate for 127.0.0.1 because it doesn't contain any IP SANs"},
      {"another cn, by name", "other", "", "localhost", false,
       kRefused + "certificate is not valid for any names, but wanted to match localhost"},
      {"mail only", "127.0.0.1", "subjectAltName=email:a@b.test", "127.0.0.1", false,
       kRefused + "cannot validate certificate for 127.0.0.1 because it doesn't contain any IP SANs"},
      {"cn only, not verified", "127.0.0.1", "", "127.0.0.1", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto leaf = testing::MakeSignedCert(ca, "leaf", c.cn, c.extensions);
    ASSERT_FALSE(leaf.cert_pem.empty());
    Peer<httplib::SSLServer> p(leaf.cert_file.c_str(), leaf.key_file.c_str());
    std::atomic<int> asked{0};
    p.srv.Get("/version", [&](const httplib::Request&, httplib::Response& rs) {
      ++asked;
      rs.set_content("{}", "application/json");
    });
    p.Start();
    TransportOptions o;
    o.tls = c.insecure ? TLSConfig{"", true} : TLSConfig{ca.cert_pem, false};
    Request r = Req("GET", "https://" + c.host + ":" + std::to_string(p.port) + "/version");
    r.header.Set("Authorization", "Bearer secret");
    auto resp = Transport(o)->RoundTrip(r);
    if (c.want.empty()) {
      EXPECT_TRUE(resp) << resp.error().message();
      EXPECT_EQ(asked.load(), 1);
      continue;
    }
    ASSERT_FALSE(resp);
    EXPECT_TRUE(resp.error().message().ends_with(": " + c.want)) << resp.error().message();
    ASSERT_NE(resp.error().As<TransportError>(), nullptr);
    EXPECT_EQ(resp.error().As<TransportError>()->kind, TransportError::Kind::kTLS);
    EXPECT_EQ(asked.load(), 0);
  }
}

TEST(Transport, ConcurrentRequestsOnOneTransport) {
  Peer<> p;
  p.srv.Get(R"(/n/(\d+))", [](const httplib::Request& rq, httplib::Response& rs) {
    rs.set_content(rq.matches[1].str(), "text/plain");
  });
  p.Start();
  auto t = NewUserAgentRoundTripper("cvctl/test", Transport());
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < 25; ++j) {
        std::string id = std::to_string(i * 100 + j);
        auto resp = t->RoundTrip(Req("GET", p.URL("/n/" + id)));
        if (resp && resp->body == id) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 200);
}

// A wrapping round tripper's own failure reads as a failed request, as a
// transport failure does; the transport's own failures pass unchanged.
// A loopback server that answers or drops each request as `plan` says for
// it (requests counted from 0 over every connection), a thread per
// connection; it records each request's method and its client's port.
class DroppingPeer {
 public:
  enum class Act { kAnswer, kClose, kReset };
  explicit DroppingPeer(std::vector<Act> plan) : plan_(std::move(plan)), l_(cv::testing::ListenOnLoopback(16)) {
    accepter_ = std::thread([this] {
      for (int c; (c = accept(l_.fd, nullptr, nullptr)) >= 0;) {
        std::lock_guard lock(mu_);
        conns_.emplace_back([this, c] { Serve(c); });
      }
    });
  }
  ~DroppingPeer() {
    shutdown(l_.fd, SHUT_RDWR);
    accepter_.join();
    close(l_.fd);
    std::lock_guard lock(mu_);
    for (auto& t : conns_) t.join();
  }
  std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(l_.port) + path; }
  uint16_t port() const { return l_.port; }
  // "METHOD client-port" of each request, in order.
  std::vector<std::string> Seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  void Serve(int c) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    getpeername(c, reinterpret_cast<sockaddr*>(&peer), &len);
    std::string buf;
    for (;;) {
      size_t end;
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        char tmp[4096];
        ssize_t n = recv(c, tmp, sizeof tmp, 0);
        if (n <= 0) return (void)close(c);
        buf.append(tmp, static_cast<size_t>(n));
      }
      size_t body = 0;
      if (auto at = buf.find("Content-Length: "); at != std::string::npos && at < end) body = std::stoul(buf.substr(at + 16));
      while (buf.size() < end + 4 + body) {
        char tmp[4096];
        ssize_t n = recv(c, tmp, sizeof tmp, 0);
        if (n <= 0) return (void)close(c);
        buf.append(tmp, static_cast<size_t>(n));
      }
      Act act;
      {
        std::lock_guard lock(mu_);
        act = seen_.size() < plan_.size() ? plan_[seen_.size()] : Act::kClose;
        seen_.push_back(buf.substr(0, buf.find(' ')) + " " + std::to_string(ntohs(peer.sin_port)));
      }
      buf.erase(0, end + 4 + body);
      if (act == Act::kAnswer) {
        cv::testing::SendAll(c, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        continue;
      }
      if (act == Act::kReset) {
        linger lg{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      }
      return (void)close(c);
    }
  }

  std::vector<Act> plan_;
  cv::testing::LoopbackListener l_;
  std::thread accepter_;
  std::mutex mu_;
  std::vector<std::thread> conns_;
  std::vector<std::string> seen_;
};

// A connection that ends before the answer reads as Go's transport words it;
// a request that a kept-alive connection dropped goes again on a new
// connection only where it may be replayed.
TEST(Transport, ADroppedConnectionReadsAsGoSaysAndOnlyReadsGoAgain) {
  using Act = DroppingPeer::Act;
  struct Case {
    std::string name;
    std::vector<Act> plan;
    std::string method;  // after one GET that is answered where the plan starts so
    size_t requests;
    std::string reason;  // "" for an answer; $C: the client port of the connection that failed
  } cases[] = {
      {"closed", {Act::kClose}, "GET", 1, "EOF"},
      {"reset", {Act::kReset}, "GET", 1, "read tcp 127.0.0.1:$C->127.0.0.1:$S: read: connection reset by peer"},
      {"a read sent again", {Act::kAnswer, Act::kClose, Act::kAnswer}, "GET", 3, ""},
      {"a read sent again and closed", {Act::kAnswer, Act::kClose, Act::kClose}, "GET", 3, "EOF"},
      {"a create, closed", {Act::kAnswer, Act::kClose}, "POST", 2, "EOF"},
      {"a create, reset", {Act::kAnswer, Act::kReset}, "POST", 2,
       "read tcp 127.0.0.1:$C->127.0.0.1:$S: read: connection reset by peer"},
      {"a delete, closed", {Act::kAnswer, Act::kClose}, "DELETE", 2, "EOF"},
      {"a patch, closed", {Act::kAnswer, Act::kClose}, "PATCH", 2, "EOF"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    DroppingPeer p(tc.plan);
    auto t = Transport();  // its own pool of connections
    if (tc.plan[0] == Act::kAnswer) {
      ASSERT_TRUE(t->RoundTrip(Req("GET", p.URL("/first"))));
    }
    auto r = t->RoundTrip(Req(tc.method, p.URL("/x"), tc.method == "GET" ? "" : "{}"));
    auto seen = p.Seen();
    ASSERT_EQ(seen.size(), tc.requests) << ::testing::PrintToString(seen);
    for (size_t i = tc.plan[0] == Act::kAnswer ? 1 : 0; i < seen.size(); ++i) {
      EXPECT_TRUE(seen[i].starts_with(tc.method + " ")) << seen[i];
    }
    if (tc.reason.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->body, "ok");
      continue;
    }
    ASSERT_FALSE(r);
    // The connection that failed is the one of the last request.
    std::string client = seen.back().substr(seen.back().find(' ') + 1);
    std::string reason = tc.reason;
    for (auto [from, to] : {std::pair<std::string, std::string>{"$C", client}, {"$S", std::to_string(p.port())}}) {
      if (auto at = reason.find(from); at != std::string::npos) reason.replace(at, from.size(), to);
    }
    std::string method = tc.method.substr(0, 1) + AsciiLower(tc.method.substr(1));
    EXPECT_EQ(r.error().message(), method + " \"" + p.URL("/x") + "\": " + reason);
    ASSERT_NE(r.error().As<TransportError>(), nullptr);
    EXPECT_EQ(r.error().As<TransportError>()->kind, TransportError::Kind::kDropped);
  }
}

TEST(Transport, RequestErrorsNameTheRequest) {
  static constexpr ErrorId kTokenMissing{"no token"};
  auto plain = NewRequestErrorRoundTripper(
      RoundTripperFunc([](Request) -> Result<Response> { return Fail("RefreshGrant", Error::Of(kTokenMissing)); }));
  auto r = plain->RoundTrip(Req("DELETE", "https://h:6443/api?timeout=32s"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Delete \"https://h:6443/api?timeout=32s\": RefreshGrant: no token");
  EXPECT_TRUE(r.error().Is(kTokenMissing));
  ASSERT_NE(r.error().As<TransportError>(), nullptr);
  EXPECT_EQ(r.error().As<TransportError>()->kind, TransportError::Kind::kOther);

  auto refused = NewRequestErrorRoundTripper(Transport());
  auto c = refused->RoundTrip(Req("GET", "http://127.0.0.1:1/x"));
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().message().starts_with("Get \"http://127.0.0.1:1/x\": ")) << c.error().message();
  EXPECT_EQ(c.error().As<TransportError>()->kind, TransportError::Kind::kConnect);
}

// Errors name the URL as Go's client does: %q, its password as "***"; a
// Location the server chose comes out escaped.
TEST(Transport, ErrorsShowNoControlBytesAndNoPassword) {
  Peer<> p;
  p.srv.Get("/moved", [](const httplib::Request&, httplib::Response& rs) {
    rs.status = 302;
    rs.set_header("Location", "/fi\x1b]0;PWNED\x07\x1b[2Jnal");
  });
  p.Start();
  auto t = Transport();
  auto moved = t->RoundTrip(Req("GET", p.URL("/moved")));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "Get \"" + p.URL("/moved") + R"(": parse "/fi\x1b]0;PWNED\a\x1b[2Jnal": Bad path)");

  auto refused = t->RoundTrip(Req("GET", "http://alice:PW@127.0.0.1:1/x"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with(R"(Get "http://alice:***@127.0.0.1:1/x": )"))
      << refused.error().message();
  auto wrapped = NewRequestErrorRoundTripper(
      RoundTripperFunc([](Request) -> Result<Response> { return Fail("RefreshGrant: no token"); }));
  EXPECT_EQ(wrapped->RoundTrip(Req("GET", "https://alice:PW@h/\x1b[2J")).error().message(),
            R"(Get "https://alice:***@h/\x1b[2J": RefreshGrant: no token)");
  EXPECT_EQ(ParseURL("http://alice:PW@a\x1b" "b.test/").error().message(),
            R"(parse "http://alice:***@a\x1bb.test/": Bad hostname)");
  // libcurl names a proxy URL it cannot use.
  setenv("HTTPS_PROXY", "http://bob:PPW@[bad", 1);
  auto proxied = t->RoundTrip(Req("GET", "https://cluster.example.invalid/api"));
  unsetenv("HTTPS_PROXY");
  ASSERT_FALSE(proxied);
  EXPECT_EQ(proxied.error().message(),
            R"(Get "https://cluster.example.invalid/api": Unsupported proxy syntax in 'http://bob:***@[bad')");
}

// Both transports' redirect rules ask this one question.
TEST(URLs, OriginsCompareSchemeHostWithoutCaseAndPort) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"http://h.test/a", "http://h.test:80/b?c", true},
      {"https://h.test", "https://h.test:443/", true},
      {"https://h.test:8443/", "https://h.test:8443/x", true},
      {"http://h.test:8080/", "http://h.test:8081/", false},
      {"http://h.test/", "https://h.test/", false},
      {"http://h.test:443/", "https://h.test/", false},
      {"HTTP://H.Test/", "http://h.test/", true},
      {"http://h.test/", "http://h.test./", false},
      {"http://h.test/", "http://g.test/", false},
      {"http://[::1]/", "http://[::1]:80/", true},
      {"http://[::A]:8080/", "http://[::a]:8080/", true},
      {"http://[::1]/", "http://[::2]/", false},
      {"http://[::1]/", "http://127.0.0.1/", false},
      {"http://alice:pw@h.test/", "http://h.test/", true},
      {"http://alice:pw@h.test/", "http://bob@h.test:80/", true},
  };
  for (const auto& c : cases) {
    auto a = ParseURL(c.a), b = ParseURL(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(SameOrigin(*a, *b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(SameOrigin(*b, *a), c.same) << c.b << " " << c.a;
  }
  struct Text {
    std::string url, origin;
  } texts[] = {
      {"http://h.test:80/x", "http://h.test"},
      {"https://alice:pw@H.Test:443/x?y", "https://H.Test"},
      {"https://h.test:8443/", "https://h.test:8443"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"HTTP://h.test:443/", "http://h.test:443"},
  };
  for (const auto& t : texts) EXPECT_EQ(ParseURL(t.url)->Origin(), t.origin) << t.url;
  // Given by hand, a URL without a port has the scheme's own.
  EXPECT_TRUE(SameOrigin(URL{"https", "h.test", "", "/", ""}, *ParseURL("https://h.test:443/")));
  EXPECT_EQ((URL{"https", "h.test", "", "/", ""}).Origin(), "https://h.test");
}

// Where credentials may go: the scheme as parsed, whatever its case.
TEST(URLs, HTTPSIsTheParsedScheme) {
  for (const std::string url : {"https://h.test", "HTTPS://h.test:8443/x", "Https://[::1]/"}) {
    EXPECT_TRUE(IsHTTPS(url)) << url;
  }
  for (const std::string url : {"http://h.test", "HTTP://h.test:443/", "Http://h.test", "h.test:443", "ftp://h.test",
                                "", "https//h.test"}) {
    EXPECT_FALSE(IsHTTPS(url)) << url;
  }
}

TEST(URLs, RedactHidesThePasswordAlone) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"https://alice:PW@host:6443/api?x=1", "https://alice:***@host:6443/api?x=1"},
      {"https://alice:@host/", "https://alice:***@host/"},
      {"HTTP://alice:p:w@host", "HTTP://alice:***@host"},
      {"https://a:b@c@host/", "https://a:***@host/"},
      {"//alice:PW@host/x", "//alice:***@host/x"},
      {"https://u:p@host#frag@x", "https://u:***@host#frag@x"},
      // Nothing else is touched.
      {"https://alice@host/", "https://alice@host/"},
      {"https://host/p:q@r", "https://host/p:q@r"},
      {"https://host?u:p@q", "https://host?u:p@q"},
      {"alice:PW@host", "alice:PW@host"},
      {"host:6443", "host:6443"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactURL(c.in), c.out) << c.in;
  struct TextCase {
    std::string in, out;
  } texts[] = {
      {"Unsupported proxy syntax in 'http://bob:PW@[bad'", "Unsupported proxy syntax in 'http://bob:***@[bad'"},
      {"from https://a:b@h/x to socks5h://c:d@p:1080 via \"http://e:f@g\"",
       "from https://a:***@h/x to socks5h://c:***@p:1080 via \"http://e:***@g\""},
      {"user a:b@c, ://x:y@z and http://u@h stay", "user a:b@c, ://x:y@z and http://u@h stay"},
  };
  for (const auto& c : texts) EXPECT_EQ(RedactURLsIn(c.in), c.out) << c.in;
}

TEST(Transport, UserAgentOnlyWhenMissing) {
  Peer<> p;
  p.srv.Get("/ua", [](const httplib::Request& rq, httplib::Response& rs) {
    rs.set_content(rq.get_header_value("User-Agent"), "text/plain");
  });
  p.Start();
  auto t = NewUserAgentRoundTripper("cvctl/v0.0.0", Transport());
  auto a = t->RoundTrip(Req("GET", p.URL("/ua")));
  Request own = Req("GET", p.URL("/ua"));
  own.header.Set("User-Agent", "mine");
  auto b = t->RoundTrip(own);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->body, "cvctl/v0.0.0");
  EXPECT_EQ(b->body, "mine");
}

TEST(Escaping, PathSegmentsAndQueryComponents) {
  struct Case {
    std::string in, path, query;
  } cases[] = {
      {"plain-name.1", "plain-name.1", "plain-name.1"},
      {"a b", "a%20b", "a+b"},
      {"a/b?c", "a%2Fb%3Fc", "a%2Fb%3Fc"},
      {"x=y&z:1@", "x=y&z:1@", "x%3Dy%26z%3A1%40"},
      {"ü", "%C3%BC", "%C3%BC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathEscape(c.in), c.path) << c.in;
    EXPECT_EQ(QueryEscape(c.in), c.query) << c.in;
  }
}

TEST(ContextTest, CancelAndDeadlineReachChildren) {
  auto [parent, cancel] = Context().WithCancel();
  Context child = parent.WithTimeout(1h);
  EXPECT_FALSE(child.Done());
  cancel();
  ASSERT_TRUE(child.Err());
  EXPECT_TRUE(child.Err()->Is(kErrCanceled));

  Context expired = Context().WithTimeout(-1s);
  ASSERT_TRUE(expired.Err());
  EXPECT_EQ(expired.Err()->message(), "context deadline exceeded");
}

}  // namespace
}  // namespace cv::http

void OnAllocation(size_t n) { cv::http::Track(n); }
