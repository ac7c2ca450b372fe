/*
 * Exercises a REST client layer: request building, retries, error texts, pacing, watch streams,
 * client configuration, and discovery with its disk cache. Tests that need a server put handlers
 * on a Peer, start it and point a client at its URL; the retry test puts a function in place of
 * the transport, and the watch framing tests hand a response body straight to the stream watcher.
 * Peer handlers run on the server's threads, so the counters, lists and flags they share with a
 * test are atomics or sit behind a mutex. Expected messages are compared word for word in many
 * places, so a change of wording shows up here.
 */
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "platform/base/stack.h"
#include "platform/base/testing/loopback.h"
#include "platform/meta/status.h"
#include "platform/rest/auth_provider.h"
#include "platform/rest/client.h"
#include "platform/rest/clientcmd.h"
#include "platform/rest/decode.h"
#include "platform/rest/discovery.h"
#include "platform/rest/discovery_cache.h"
#include "platform/rest/dynamic.h"
#include "platform/rest/limiter.h"
#include "platform/rest/restmapper.h"
#include "platform/rest/watch.h"

namespace cv::rest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// An HTTP server on the loopback for the length of one test. Handlers go on srv first, then Start
// is called, and then URL() is valid. The destructor stops and joins the server, so a test that
// leaves early through an ASSERT needs no cleanup of its own.
struct Peer {
  Peer() = default;
  // Binds, runs the accept loop on a thread of its own and returns once the server reports that it
  // is running, so the first request of a test meets a live listener.
  void Start() {
    // Clients keep their connections for the process: a short keep-alive
    // lets the server stop soon.
    srv.set_keep_alive_timeout(1);
    // Small answers go out at once instead of waiting for earlier data to be acknowledged, which
    // would slow the tests with many short requests.
    srv.set_tcp_nodelay(true);
    // The system picks a free port, so tests running side by side do not collide. The port is
    // known here, before the accept loop starts.
    port = srv.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop() is called, hence the thread.
    thread = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(2ms);
  }
  ~Peer() {
    srv.stop();
    // A Peer that was never started has no thread, and joining it would throw.
    if (thread.joinable()) thread.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port); }
  httplib::Server srv;
  int port = 0;
  std::thread thread;
};

// Builds a client with a fixed API path and group version, so that Resource("pools") ends up below
// /apis/cloud.corvane.io/v1alpha1. The host, path, group version and qps of `c` are overwritten;
// its other settings, such as the time-out, the transport or the provider, are kept. The qps of -1
// is the value for which LimiterFor returns no limiter, so pacing does not slow the tests.
std::shared_ptr<RESTClient> Client(const std::string& host, Config c = {}) {
  c.host = host;
  c.api_path = "/apis";
  c.group_version = GroupVersion{"cloud.corvane.io", "v1alpha1"};
  c.qps = -1;
  auto r = RESTClient::For(c);
  // An ASSERT returns without a value and so does not compile in a function that returns a client;
  // EXPECT does.
  EXPECT_TRUE(r) << r.error().message();
  return *r;
}

// The good cases send nothing: the URL is read from the built request. In the bad cases the
// builder calls themselves report nothing, and the first error comes out of Do(), with the
// builder's own text rather than one from the network.
TEST(RequestBuilder, PathsQueriesAndSegmentChecks) {
  auto c = Client("https://api.example:6443/prefix");
  struct Case {
    std::string name;
    // A function rather than a finished request, so that each case is built inside the loop, where
    // a failure can be told by the name of its case.
    std::function<Request()> make;
    std::string url;
    std::string err;
  } cases[] = {
      {"namespaced get",
       [&] { return c->Get().Namespace("S").Resource("pulsarinstances").Name("N").Timeout(30s); },
       "https://api.example:6443/prefix/apis/cloud.corvane.io/v1alpha1/namespaces/S/pulsarinstances/N?timeout=30s", ""},
      {"sorted query, repeated key",
       [&] {
         // Keys come out sorted, dryRun before fieldManager before timeout, while the two dryRun
         // values keep the order in which they were added. The space in "x y" becomes a plus sign,
         // and 90s is written as 1m30s.
         return c->Post().Namespace("ns").Resource("pools").Param("fieldManager", "cvctl-create").Param("dryRun", "All")
             .Param("dryRun", "x y").Timeout(90s);
       },
       "https://api.example:6443/prefix/apis/cloud.corvane.io/v1alpha1/namespaces/ns/pools?dryRun=All&dryRun=x+y&fieldManager=cvctl-create&timeout=1m30s",
       ""},
      {"all namespaces list",
       [&] { return c->Get().Namespace("").Resource("pulsarclusters"); },
       "https://api.example:6443/prefix/apis/cloud.corvane.io/v1alpha1/pulsarclusters", ""},
      {"status subresource",
       [&] { return c->Put().Namespace("S").Resource("pools").Name("N").SubResource({"status"}); },
       "https://api.example:6443/prefix/apis/cloud.corvane.io/v1alpha1/namespaces/S/pools/N/status", ""},
      {"escaped name", [&] { return c->Get().Resource("pools").Name("a b:c"); },
       "https://api.example:6443/prefix/apis/cloud.corvane.io/v1alpha1/pools/a%20b:c", ""},
      {"empty name", [&] { return c->Get().Resource("pools").Name(""); }, "", "resource name may not be empty"},
      {"dot name", [&] { return c->Get().Resource("pools").Name(".."); }, "",
       "invalid resource name \"..\": [may not be '..']"},
      {"slash and percent namespace", [&] { return c->Get().Namespace("a/%b").Resource("pools"); }, "",
       "invalid namespace \"a/%b\": [may not contain '/' may not contain '%']"},
      {"bad subresource", [&] { return c->Get().Resource("pools").Name("n").SubResource({"."}); }, "",
       "invalid subresource \".\": [may not be '.']"},
      {"create without namespace", [&] { return c->Post().Namespace("").Resource("pools"); }, "",
       "an empty namespace may not be set during creation"},
      {"named get without namespace", [&] { return c->Get().Namespace("").Resource("pools").Name("n"); }, "",
       "an empty namespace may not be set when a resource name is provided"},
  };
  for (auto& tc : cases) {
    Request r = tc.make();
    if (tc.err.empty()) {
      // The path is escaped by other rules than the query: in the name "a b:c" the space becomes
      // %20 and the colon stays. An empty namespace leaves the whole namespaces segment out of a
      // list.
      EXPECT_EQ(r.URL(), tc.url) << tc.name;
    } else {
      auto a = r.Do();
      auto e = a.Error();
      ASSERT_FALSE(e) << tc.name;
      EXPECT_EQ(e.error().message(), tc.err) << tc.name;
    }
  }
}

// An empty host is the local host; a host without a scheme is https where
// there are TLS settings, else http; a scheme given stays.
TEST(RequestBuilder, HostsWithoutASchemeOrAHost) {
  struct Case {
    std::string host;
    http::TLSConfig tls;
    std::string origin;
  } cases[] = {
      {"", {}, "http://localhost"},
      {"", {.ca_data = "CA"}, "https://localhost"},
      {"127.0.0.1:8402", {}, "http://127.0.0.1:8402"},
      {"127.0.0.1:8402", {.ca_data = "CA"}, "https://127.0.0.1:8402"},
      {"logs.example", {.insecure = true}, "https://logs.example"},
      {"http://127.0.0.1:8402", {.ca_data = "CA", .insecure = true}, "http://127.0.0.1:8402"},
      {"HTTPS://logs.example", {}, "https://logs.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    Config config{.host = c.host, .tls = c.tls};
    auto base = DefaultServerURL(config);
    ASSERT_TRUE(base) << base.error().message();
    EXPECT_EQ(base->origin_and_prefix, c.origin);
  }
}

// This is Go's way of writing durations, which the timeout parameter of a request uses. Units
// below the largest are kept even when they are zero, so 3600s is 1h0m0s, and a fraction is
// carried by the seconds, so 1500ms is 1.5s.
TEST(RequestBuilder, DurationText) {
  EXPECT_EQ(FormatDuration(30s), "30s");
  EXPECT_EQ(FormatDuration(90s), "1m30s");
  EXPECT_EQ(FormatDuration(3600s), "1h0m0s");
  EXPECT_EQ(FormatDuration(1500ms), "1.5s");
}

// One handler picks its answer by the pool name that ends the path, so the name given to get()
// chooses the server's behaviour. A body that is a Status supplies the error itself; for other
// failures the client makes a Status from the HTTP code; and a 200 with no body is an error as
// well.
TEST(Answers, StatusErrorsSynthesisedStatusesAndEmptyBodies) {
  Peer p;
  p.srv.Get(R"(/apis/cloud.corvane.io/v1alpha1/namespaces/ns/pools/(.*))",
            [](const httplib::Request& rq, httplib::Response& rs) {
              // The group in the route takes the rest of the path, which is the pool name.
              std::string n = rq.matches[1];
              if (n == "gone") {
                rs.status = 404;
                // A complete Status: its code, reason and message are expected back unchanged,
                // with no text of the client's own around them.
                rs.set_content(R"({"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure",)"
                               R"("message":"pools.cloud.corvane.io \"gone\" not found","reason":"NotFound",)"
                               R"("details":{"name":"gone","group":"cloud.corvane.io","kind":"pools"},"code":404})",
                               "application/json");
              } else if (n == "html404") {
                rs.status = 404;
                // The HTML is not repeated in the error. The expected text is the general one for
                // a 404, followed by the verb, the resource with its group, and the name.
                rs.set_content("<html>nope</html>", "text/html");
              } else if (n == "json500") {
                rs.status = 500;
                // Valid JSON that is not a Status. Its content is not quoted: the message says
                // "unknown" where the plain-text case quotes the body.
                rs.set_content(R"({"oops":true})", "application/json");
              } else if (n == "text500") {
                rs.status = 500;
                // The blanks and the newline around the text are trimmed before it is quoted,
                // which leaves "backend exploded".
                rs.set_content("  backend exploded \n", "text/plain");
              } else if (n == "unauth") {
                // There is no body here, so the reason and the message have to come from the code
                // 401 alone.
                rs.status = 401;
              } else if (n == "empty") {
                rs.status = 200;
                rs.set_header("Content-Type", "application/json");
              } else if (n == "empty-hostile") {
                rs.status = 200;
                // The value carries an escape sequence that a terminal would act on if the error
                // were printed raw. The ESC byte must come out as the four characters \x1b and the
                // BEL byte as \a.
                rs.set_header("Content-Type", "application/json\x1b]0;PWNED\x07");
              } else {
                // Any other name is a pool that exists, and its name is sent back for the success
                // check.
                rs.set_content(R"({"metadata":{"name":")" + n + R"("}})", "application/json");
              }
            });
  p.Start();
  auto c = Client(p.URL());
  auto get = [&](const std::string& n) { return c->Get().Namespace("ns").Resource("pools").Name(n).Do(); };

  auto ok = get("p1").Into();
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ((*ok)["metadata"]["name"], "p1");

  struct Case {
    std::string name;
    int code;
    std::string reason;
    std::string message;
  } cases[] = {
      {"gone", 404, "NotFound", "pools.cloud.corvane.io \"gone\" not found"},
      {"html404", 404, "NotFound", "the server could not find the requested resource (get pools.cloud.corvane.io html404)"},
      {"unauth", 401, "Unauthorized", "the server has asked for the client to provide credentials (get pools.cloud.corvane.io unauth)"},
      {"json500", 500, "InternalError", "an error on the server (\"unknown\") has prevented the request from succeeding (get pools.cloud.corvane.io json500)"},
      {"text500", 500, "InternalError", "an error on the server (\"backend exploded\") has prevented the request from succeeding (get pools.cloud.corvane.io text500)"},
  };
  for (const auto& tc : cases) {
    auto r = get(tc.name).Into();
    ASSERT_FALSE(r) << tc.name;
    // The error has to carry the Status itself, not just its text. A null pointer means that it
    // carries none, so this is checked before the fields are read.
    const meta::Status* st = meta::StatusOf(r.error());
    ASSERT_NE(st, nullptr) << tc.name << ": " << r.error().message();
    EXPECT_EQ(st->Code, tc.code) << tc.name;
    EXPECT_EQ(st->Reason, tc.reason) << tc.name;
    EXPECT_EQ(r.error().message(), tc.message) << tc.name;
  }

  auto empty = get("empty").Into();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "0-length response with status code: 200 and content type: application/json");
  // The server's Content-Type is shown with its controls escaped.
  EXPECT_EQ(get("empty-hostile").Into().error().message(),
            R"(0-length response with status code: 200 and content type: application/json\x1b]0;PWNED\a)");
}

// A provider that adds a bearer token, registered under a test name.
class TokenProvider final : public AuthProvider {
 public:
  // Returns a round tripper that sets the header on the request it was given and passes that
  // request on. The inner transport is captured by value, so the lambda has its own handle on it
  // however long the wrapper lives.
  http::RoundTripperPtr WrapTransport(http::RoundTripperPtr rt) override {
    return http::RoundTripperFunc(
        [rt](http::Request req) {
          req.header.Set("Authorization", "Bearer t0ken");
          return rt->RoundTrip(std::move(req));
        },
        rt);
  }
  // The token is fixed, so there is nothing to log in to.
  Result<void> Login() override { return {}; }
};

// Checks three layers in turn. The registry refuses a second factory under one name and an unknown
// name. The profile hands a provider and CA data to https servers alone. The transport adds the
// token when a Config names the provider, but does not carry it along on a redirect to another
// origin.
TEST(AuthProviders, RegistryAndUseOnlyForHTTPS) {
  AuthProviderFactory f = [](const std::string&, const std::map<std::string, std::string>&,
                             AuthProviderConfigPersister*) -> Result<std::shared_ptr<AuthProvider>> {
    // The factory ignores its arguments; here it matters that a provider is made, not how it is
    // set up.
    return std::make_shared<TokenProvider>();
  };
  ASSERT_TRUE(RegisterAuthProviderPlugin("test-token", f));
  auto twice = RegisterAuthProviderPlugin("test-token", f);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "auth Provider Plugin \"test-token\" was registered twice");
  auto missing = GetAuthProvider("https://x", {"nobody", {}}, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no Auth Provider found for name \"nobody\"");

  // The profile gives the provider only to https servers.
  namespace api = clientcmd::api;
  for (std::string server : {"http://127.0.0.1:1", "127.0.0.1:1", "https://127.0.0.1:1"}) {
    api::Config raw;
    raw.clusters["default"] = api::Cluster{.server = server, .certificate_authority_data = "CA"};
    raw.auth_infos["default"] = api::AuthInfo{.auth_provider = AuthProviderConfig{"test-token", {}}};
    raw.contexts["default"] = api::Context{.cluster = "default", .auth_info = "default"};
    // The override is a bare number, which is read as seconds: "30" has to arrive as 30s in the
    // finished configuration.
    clientcmd::DirectClientConfig cc(raw, "default", {.timeout = "30"});
    auto cfg = cc.ClientConfig();
    ASSERT_TRUE(cfg) << cfg.error().message();
    bool https = server.starts_with("https");
    EXPECT_EQ(cfg->auth_provider.has_value(), https) << server;
    EXPECT_EQ(cfg->tls.ca_data, https ? "CA" : "") << server;
    EXPECT_EQ(cfg->timeout, 30s);
  }

  // A plain-http server and a redirect to another port receive no token.
  Peer other;
  other.srv.Get("/version", [](const httplib::Request& rq, httplib::Response& rs) {
    // Both servers send back the Authorization header they received, so the body of an answer
    // tells whether the token reached the server that gave it.
    rs.set_content(json{{"auth", rq.get_header_value("Authorization")}}.dump(), "application/json");
  });
  other.Start();
  Peer p;
  p.srv.Get("/version", [](const httplib::Request& rq, httplib::Response& rs) {
    rs.set_content(json{{"auth", rq.get_header_value("Authorization")}}.dump(), "application/json");
  });
  std::string away = other.URL() + "/version";
  // The address is the same but the port differs, and that makes it another origin. The URL is
  // captured by value so that the handler has its own copy.
  p.srv.Get("/moved", [away](const httplib::Request&, httplib::Response& rs) { rs.set_redirect(away, 302); });
  p.Start();
  Config with_provider;
  // The provider is put straight into the Config, past the profile that would have withheld it
  // from a plain http server.
  with_provider.auth_provider = AuthProviderConfig{"test-token", {}};
  auto c = Client(p.URL(), with_provider);
  auto same = c->Get().AbsPath({"/version"}).Do().Into();
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ((*same)["auth"], "Bearer t0ken");  // the chain carries it when told to
  auto moved = c->Get().AbsPath({"/moved"}).Do().Into();
  ASSERT_TRUE(moved) << moved.error().message();
  // This answer was written by the second server. A missing header reads as an empty string there,
  // so "" means that no token was sent.
  EXPECT_EQ((*moved)["auth"], "");
  // The registration outlives the test, so a repeated run in the same process would otherwise fail
  // at its first step with "was registered twice".
  UnregisterAuthProviderPluginForTesting("test-token");
}

// Two ways for a request to fail below HTTP. A file URL passes when the client is built and is
// refused when a request is sent, as a transport error. A server that does not answer is cut off
// by the client's own time-out, and the error must be recognisable as a time-out.
TEST(Transport, FileServerAddressIsATransportErrorAndHangsAreCutOff) {
  auto f = Client("file:///etc");
  auto r = f->Get().AbsPath({"/passwd"}).Do().Into();
  ASSERT_FALSE(r);
  EXPECT_TRUE(http::IsTransportError(r.error())) << r.error().message();
  EXPECT_NE(r.error().message().find("unsupported protocol scheme \"file\""), std::string::npos);

  // The answer comes once the client has given up (or after a minute, when
  // nothing else bounds the request).
  Peer p;
  // Tells the handler that the client has given up. It is atomic because the handler reads it on a
  // server thread.
  std::atomic<bool> release{false};
  p.srv.Get("/version", [&](const httplib::Request&, httplib::Response& rs) {
    // 3000 rounds of 20 ms make the minute, and a release is noticed within one round.
    for (int i = 0; i < 3000 && !release; ++i) std::this_thread::sleep_for(20ms);
    rs.set_content("{}", "application/json");
  });
  p.Start();
  Config short_timeout;
  // Far below the handler's minute, so the request can end in good time only if the client cuts it
  // off.
  short_timeout.timeout = 300ms;
  auto c = Client(p.URL(), short_timeout);
  auto hung = c->Get().AbsPath({"/version"}).Do().Into();
  ASSERT_FALSE(hung);
  EXPECT_TRUE(http::IsTimeout(hung.error())) << hung.error().message();
  // The server cannot finish stopping while its handler is still looping, so without this the end
  // of the test would wait for the rest of the minute.
  release = true;
}

// Hands complete bodies to the watcher and collects event types until Next gives nothing. An event
// that is wrong yields one ERROR and ends the stream, while a body that stops in the middle of an
// event ends it without an ERROR.
TEST(Watch, EventsThenABrokenEventEndsTheStream) {
  // Events may follow each other with or without a newline between them. In "unknown type" the
  // first object holds the text }{ inside a string, which must not be taken for the end of an
  // event, and the ADDED after the bad event must not be delivered.
  struct Case {
    std::string name;
    std::string body;
    std::vector<std::string> types;
    std::string last_message;
  } cases[] = {
      {"all types",
       R"({"type":"ADDED","object":{"metadata":{"name":"a"}}})"
       "\n"
       R"({"type":"MODIFIED","object":{"metadata":{"name":"a"}}}{"type":"DELETED","object":{"metadata":{"name":"a"}}})"
       "\n"
       R"({"type":"BOOKMARK","object":{"metadata":{"resourceVersion":"9"}}})",
       {"ADDED", "MODIFIED", "DELETED", "BOOKMARK"}, ""},
      {"unknown type",
       R"({"type":"ADDED","object":{"x":"}{"}}{"type":"WHAT","object":{}}{"type":"ADDED","object":{}})",
       {"ADDED", "ERROR"},
       "unable to decode an event from the watch stream: got invalid watch event type: WHAT"},
      {"not json", "{\"type\":\"ADDED\",\"object\":{}}\nnonsense\n", {"ADDED", "ERROR"}, ""},
      {"truncated tail ends quietly", R"({"type":"ADDED","object":{}}{"type":"MOD)", {"ADDED"}, ""},
  };
  for (const auto& tc : cases) {
    http::Response resp;
    resp.status = 200;
    resp.body = tc.body;
    auto w = watch::NewStreamWatcher(std::move(resp));
    std::vector<std::string> got;
    std::string last;
    // Next gives an empty result at the end of the stream, after an ERROR as well; if it went on
    // after an ERROR, the list of types would be too long.
    while (auto e = w->Next()) {
      got.push_back(e->type);
      if (e->type == watch::kError) last = (*e->object)["message"];
    }
    EXPECT_EQ(got, tc.types) << tc.name;
    // An empty last_message means that the text is not checked. For "not json" just the ERROR type
    // matters here.
    if (!tc.last_message.empty()) {
      EXPECT_EQ(last, tc.last_message) << tc.name;
    }
  }
}

// A hostile watch body, whole and read one byte at a time: brackets and
// escaped quotes inside strings, then what follows the events. Bytes that
// start no value fail the stream with Go's text, newline or not.
TEST(Watch, EventsAreFramedAsJsonValues) {
  // In the first event one string holds a brace, an escaped quote, a brace and a bracket, and the
  // other is a single escaped backslash, whose closing quote is real although a backslash stands
  // before it. In the second event a closing brace is a key and a closing bracket a value. A
  // newline, a tab and a space part the two.
  const std::string events = R"({"type":"ADDED","object":{"s":"}\"{[","t":"\\"}})"
                             "\n\t "
                             R"({"type":"MODIFIED","object":{"n":[1,{"}":"]"}]}})";
  const std::string prefix = "unable to decode an event from the watch stream: ";
  // The tail follows two good events, which must be delivered whatever comes after them. A byte
  // that cannot start a value, a key without a colon, and a value that is no object each end in an
  // ERROR; a tail cut off inside a string ends the stream quietly. The DELETED behind a stray
  // character must not appear.
  struct Case {
    std::string tail;
    std::vector<std::string> types;
    std::string last_message;
  } cases[] = {
      {"", {"ADDED", "MODIFIED"}, ""},
      {R"(x{"type":"DELETED","object":{}})", {"ADDED", "MODIFIED", "ERROR"},
       prefix + "invalid character 'x' looking for beginning of value"},
      {R"( ]{"type":"DELETED","object":{}})", {"ADDED", "MODIFIED", "ERROR"},
       prefix + "invalid character ']' looking for beginning of value"},
      {R"({"type":"DELETED","object":{"a" 1}})", {"ADDED", "MODIFIED", "ERROR"},
       prefix + "invalid character '1' after object key"},
      {R"("a string")", {"ADDED", "MODIFIED", "ERROR"}, prefix + "watch event is not an object"},
      {R"({"type":"DELETED","object":{"s":"x)", {"ADDED", "MODIFIED"}, ""},
  };
  // Gives one byte a read, whatever the size of the buffer, so that escapes, strings and events
  // are split at each place where they can be. A result of 0 is the end of the body.
  struct Trickle final : http::BodyReader {
    explicit Trickle(std::string b) : body(std::move(b)) {}
    Result<size_t> Read(char* buf, size_t n) override {
      if (at >= body.size() || n == 0) return size_t{0};
      buf[0] = body[at++];
      return size_t{1};
    }
    void Close() override {}
    std::string body;
    size_t at = 0;
  };
  for (const auto& tc : cases) {
    // The same bytes are given once as a finished body and once through a reader; both must lead
    // to the same events and the same error text.
    for (bool trickle : {false, true}) {
      SCOPED_TRACE(tc.tail + (trickle ? " (one byte a read)" : ""));
      http::Response resp;
      resp.status = 200;
      if (trickle) {
        resp.body_reader = std::make_unique<Trickle>(events + tc.tail);
      } else {
        resp.body = events + tc.tail;
      }
      auto w = watch::NewStreamWatcher(std::move(resp));
      std::vector<std::string> got;
      std::vector<json> objects;
      while (auto e = w->Next()) {
        got.push_back(e->type);
        objects.push_back(*e->object);
      }
      EXPECT_EQ(got, tc.types);
      // The two lines below index the list, so a shorter one has to stop the test here.
      ASSERT_GE(objects.size(), 2u);
      // Comparing the parsed objects shows that the events were cut at the right places and that
      // no byte of the strings was lost.
      EXPECT_EQ(objects[0], json::parse(R"({"s":"}\"{[","t":"\\"})"));
      EXPECT_EQ(objects[1], json::parse(R"({"n":[1,{"}":"]"}]})"));
      // A third event exists just for the tails that fail, and it is the ERROR that holds the
      // message.
      if (got.size() > 2) {
        EXPECT_EQ(objects[2]["message"], tc.last_message);
      }
    }
  }
}

// A read whose connection ended without an answer goes again a second later,
// at most kMaxRetries times, as client-go's does; nothing else does. The
// error names the try before where it failed otherwise.
TEST(RequestRetries, ADroppedReadGoesAgainASecondLater) {
  using Kind = http::TransportError::Kind;
  // What each try meets: a transport failure of that kind and reason, or
  // an answer of that status ("reason" is its Retry-After).
  struct Try {
    Kind kind;
    std::string reason;
    int status = 0;
  };
  // `ok` has a status, so the transport below answers with it and does not look at its kind.
  const Try eof{Kind::kDropped, "EOF"}, ok{Kind::kOther, "", 200};
  // The port makes the text of each reset different, so the final error shows which two tries it
  // names.
  auto reset = [](int port) {
    return Try{Kind::kDropped, fmt::format("read tcp 127.0.0.1:{}->127.0.0.1:8: read: connection reset by peer", port)};
  };
  std::vector<Try> resets;
  // One entry for the first try and one for each retry: with 10 retries the ports run from 40000
  // to 40010, and the last two are the ones the error must name.
  for (int i = 0; i <= kMaxRetries; ++i) resets.push_back(reset(40000 + i));
  const std::string url = "\"http://127.0.0.1:8/apis/cloud.corvane.io/v1alpha1/pools\"";
  // `sent` counts the tries and `slept_s` the seconds waited between them. "Answered after two"
  // meets two closed connections and then a 200: 3 tries and 2 s. "Retry-After, then closed" waits
  // 3 s because the server said so and 1 s for the closed connection: 4 s. When all tries fail
  // with the same text, as with EOF, the previous attempt is not added to the error; with resets
  // from different ports it is.
  struct Case {
    std::string name;
    std::string verb;
    std::vector<Try> tries;  // the last one repeats
    size_t sent;
    int slept_s;
    std::string err;  // "" for an answer
    bool retry_dropped = true;
    bool cancel = false;  // the context is cancelled during the second try
  } cases[] = {
      {"every try closed", "GET", {eof}, 11, 10, "Get " + url + ": EOF"},
      {"every try reset", "GET", resets, 11, 10,
       "Get " + url + ": " + reset(40010).reason + " - error from a previous attempt: " + reset(40009).reason},
      {"answered after two", "GET", {eof, eof, ok}, 3, 2, ""},
      {"Retry-After, then closed", "GET", {Try{Kind::kOther, "3", 503}, eof, ok}, 3, 4, ""},
      {"closed after an answer that asked to wait", "GET",
       {eof, Try{Kind::kOther, "1", 429}, eof, eof, eof, eof, eof, eof, eof, eof, eof}, 11, 10, "Get " + url + ": EOF"},
      {"refused", "GET", {Try{Kind::kConnect, "connection refused"}}, 1, 0, "Get " + url + ": connection refused"},
      {"timed out", "GET", {Try{Kind::kTimeout, "context deadline exceeded"}}, 1, 0,
       "Get " + url + ": context deadline exceeded"},
      {"cancelled while it waits", "GET", {eof}, 2, 1, "context canceled - error from a previous attempt: EOF", true,
       true},
      {"not when told", "GET", {eof}, 1, 0, "Get " + url + ": EOF", false},
      {"a create", "POST", {eof}, 1, 0, "Post " + url + ": EOF"},
      {"an update", "PUT", {eof}, 1, 0, "Put " + url + ": EOF"},
      {"a patch", "PATCH", {eof}, 1, 0, "Patch " + url + ": EOF"},
      {"a delete", "DELETE", {eof}, 1, 0, "Delete " + url + ": EOF"},
  };
  // The verbs that write are sent a single time even when the connection was dropped, since the
  // server may have carried out a request whose answer was lost. A refused connection and a
  // time-out are not repeated either, although they are reads.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The waits are spent on a fake clock, so the ten seconds of a full series take no real time,
    // and their sum can be compared exactly.
    FakeClock clock;
    size_t sent = 0;
    auto [ctx, cancel] = http::Context().WithCancel();
    Config c;
    c.clock = &clock;
    // This function stands in for the network, so nothing is dialled and the address in the URL is
    // just text for the messages. It sees each try as one call.
    c.transport = http::RoundTripperFunc([&](http::Request req) -> Result<http::Response> {
      EXPECT_EQ(req.method, tc.verb);
      // Past the end of the list the last entry is used again: the single EOF of the first case
      // serves all 11 tries.
      const Try& t = tc.tries[std::min(sent, tc.tries.size() - 1)];
      // The count goes up after the entry was picked, so 2 means the second try. By then one wait
      // of 1 s is over; the cancelled context has to stop the next one, which leaves 2 tries and 1
      // s.
      if (++sent == 2 && tc.cancel) cancel();
      if (t.status != 0) {
        http::Response r;
        r.status = t.status;
        // For an answer `reason` is the header's value, and an empty one sends no header.
        if (!t.reason.empty()) r.header.Set("Retry-After", t.reason);
        return r;
      }
      auto q = "\"" + req.url + "\"";
      // Builds the text in Go's form, with the verb as a capitalised word: GET becomes Get, then
      // the quoted URL, then the reason. The TransportError beside it carries the kind, which
      // tells a dropped connection from a refused one or a time-out.
      return Fail(cv::Error(fmt::format("{}{} {}: {}", req.method.substr(0, 1), AsciiLower(req.method.substr(1)), q,
                                        t.reason),
                            std::make_shared<http::TransportError>(t.kind, t.reason)));
    });
    auto client = Client("http://127.0.0.1:8", c);
    auto err = client->Verb(tc.verb).Resource("pools").RetryDropped(tc.retry_dropped).Context(ctx).Do().Error();
    // Both numbers are checked, as a client could make the right number of tries without waiting,
    // or wait once more after the last try.
    EXPECT_EQ(sent, tc.sent);
    EXPECT_EQ(clock.Slept(), std::chrono::seconds(tc.slept_s));
    if (tc.err.empty()) {
      EXPECT_TRUE(err) << err.error().message();
    } else {
      ASSERT_FALSE(err);
      EXPECT_EQ(err.error().message(), tc.err);
    }
  }
}

// The bucket starts with 10 tokens, so ten waits pass without sleeping. The eleventh takes the
// balance from 0 to -1, and one token at 5 a second is a sleep of 0.2 s.
TEST(Limiter, BurstThenQPSAndDefaults) {
  FakeClock clock;
  TokenBucketRateLimiter l(5, 10, clock);
  http::Context ctx;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(l.Wait(ctx));
  EXPECT_EQ(clock.Slept(), 0ns);
  ASSERT_TRUE(l.Wait(ctx));
  // The wait is worked out in floating point and then cut to whole nanoseconds, hence a tolerance.
  EXPECT_NEAR(std::chrono::duration<double>(clock.Slept()).count(), 0.2, 0.01);
  // The sleep can at best have brought the balance back to 0, and TryAccept wants a whole token.
  EXPECT_FALSE(l.TryAccept());

  EXPECT_EQ(LimiterFor(-1, 0, nullptr), nullptr);
  // A limiter that the configuration brings along is returned as the same object; qps and burst
  // are not looked at then.
  auto shared = std::make_shared<TokenBucketRateLimiter>(1, 1);
  EXPECT_EQ(LimiterFor(0, 0, shared), shared);
  auto def = LimiterFor(0, 0, nullptr);
  ASSERT_NE(def, nullptr);
  // A full bucket gives away its burst at once. This loop is over well before the 200 ms that one
  // more token needs at the default rate, so the count is the burst itself.
  int accepted = 0;
  while (def->TryAccept()) ++accepted;
  EXPECT_EQ(accepted, kDefaultBurst);
}

// The steps build on one another: `raw` first has no server, then gets one, and then loses the
// namespace of its context. A new DirectClientConfig is made after each change.
TEST(ClientConfig, UsabilityAndNamespaces) {
  namespace api = clientcmd::api;
  api::Config raw;
  // A cluster entry whose server is empty counts as having no server, and the error names the
  // cluster.
  raw.clusters["default"] = api::Cluster{.server = ""};
  raw.contexts["default"] = api::Context{.cluster = "default", .auth_info = "default", .namespace_ = "org"};
  raw.current_context = "default";

  clientcmd::DirectClientConfig no_server(raw, "default", {});
  auto cfg = no_server.ClientConfig();
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().message(), "invalid configuration: no server found for cluster \"default\"");
  // Without a server the namespace "org" of the context is not given out either.
  EXPECT_FALSE(no_server.Namespace());
  // A namespace given as an override is returned even though the configuration has no server.
  clientcmd::DirectClientConfig flag(raw, "default", {.namespace_ = "given"});
  auto ns = flag.Namespace();
  ASSERT_TRUE(ns);
  // The second value tells where the namespace came from: true for an override, false for the
  // context, as in the check for "org" below.
  EXPECT_EQ(*ns, std::pair(std::string("given"), true));

  raw.clusters["default"].server = "https://h";
  auto ctx_ns = clientcmd::DirectClientConfig(raw, "default", {}).Namespace();
  ASSERT_TRUE(ctx_ns);
  EXPECT_EQ(*ctx_ns, std::pair(std::string("org"), false));
  raw.contexts["default"].namespace_ = "";
  // With the namespace of the context empty, the answer falls back to "default".
  EXPECT_EQ(clientcmd::DirectClientConfig(raw, "default", {}).Namespace()->first, "default");

  // A bare number means seconds, so "30" is 30000 ms; otherwise the units are read, so "1m30s" is
  // 90000 ms. Empty text is valid and gives 0, while a negative number and text that is no
  // duration are refused.
  struct T {
    std::string in;
    long long ms;
    bool ok;
  } timeouts[] = {{"30", 30000, true}, {"1m30s", 90000, true}, {"250ms", 250, true}, {"", 0, true},
                  {"-1", 0, false}, {"abc", 0, false}};
  for (const auto& t : timeouts) {
    auto r = clientcmd::ParseTimeout(t.in);
    // The value is compared only where the text was expected to parse, so `ms` has no meaning in
    // the refused cases.
    EXPECT_EQ(r.has_value(), t.ok) << t.in;
    if (r && t.ok) {
      EXPECT_EQ(r->count(), t.ms) << t.in;
    }
  }
}

TEST(ResourceArgs, ParseForms) {
  // The argument has two readings, and both are returned. As resource, version and group, the
  // version is what stands between the first two dots. As resource and group, the group is
  // everything after the first dot, here "v1alpha1.cloud.corvane.io".
  auto [full, gr] = ParseResourceArg("pulsarclusters.v1alpha1.cloud.corvane.io");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (GroupVersionResource{"cloud.corvane.io", "v1alpha1", "pulsarclusters"}));
  EXPECT_EQ(gr, (GroupResource{"v1alpha1.cloud.corvane.io", "pulsarclusters"}));
  // Without a dot there is no version to find, so just the second reading is left, with an empty
  // group.
  auto [none, plain] = ParseResourceArg("pods");
  EXPECT_FALSE(none);
  EXPECT_EQ(plain, (GroupResource{"", "pods"}));
}

}  // namespace
}  // namespace cv::rest

namespace cv::rest {
namespace {

TEST(DecodeJSON, BoundsDepthAndReportsMalformedBodies) {
  EXPECT_EQ((*DecodeJSON(R"({"items":[{"a":1},{"b":[true,null]}]})"))["items"][1]["b"][0], true);
  // 200 arrays inside each other. The limit counts levels and includes its own value: 200 accepts
  // this text and 199 refuses it.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  EXPECT_TRUE(DecodeJSON(deep, 200));
  auto too_deep = DecodeJSON(deep, 199);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message(), "JSON nesting exceeds the limit of 199");
  // Go's texts, as kubectl shows them.
  struct Bad {
    std::string body, message;
  } bad[] = {
      {"", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {R"({"a":})", "invalid character '}' looking for beginning of value"},
      {"[1,2", "unexpected end of JSON input"},
      {"{} trailing", "invalid character 't' after top-level value"},
      {"[1e400]", "json: cannot unmarshal number 1e400 into Go value of type float64"},
  };
  for (const auto& b : bad) {
    auto r = DecodeJSON(b.body);
    ASSERT_FALSE(r) << b.body;
    EXPECT_EQ(r.error().message(), b.message);
  }
  // As Go reads them: invalid UTF-8 as U+FFFD; nesting to 10,000 levels,
  // on the small stack of a page prefetcher's thread.
  EXPECT_EQ(*DecodeJSON("[\"a\xff\"]"), json::array({"a\xef\xbf\xbd"}));
  // The stack is 256 KiB, which for 10,000 levels leaves about 26 bytes a level. A decoder that
  // called itself once for each level would overflow it, and so would freeing the value that way.
  cv::internal::RunOnNewStack(size_t{256} << 10, [] {
    EXPECT_TRUE(DecodeJSON(std::string(kMaxAnswerDepth, '[') + std::string(kMaxAnswerDepth, ']')));
    // One level above the limit, with no limit given in the call, so the message shows the
    // default.
    auto over = DecodeJSON(std::string(kMaxAnswerDepth + 1, '[') + std::string(kMaxAnswerDepth + 1, ']'));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "JSON nesting exceeds the limit of 10000");
  });
}

}  // namespace
}  // namespace cv::rest

namespace cv::rest {
namespace {

// Answers one watch request with an event, then keeps the connection open
// without a word until told to stop (or a minute, then `ended` is set).
struct HangingWatchPeer {
  // Writes HTTP by hand on a raw socket, because the answer has to stop in the middle of its body
  // while the connection stays open.
  HangingWatchPeer() {
    auto l = cv::testing::ListenOnLoopback(4);
    fd = l.fd;
    port = l.port;
    thread = std::thread([this] {
      int c = accept(fd, nullptr, nullptr);
      // accept fails when the destructor shuts the listening socket down, which lets the thread
      // end even if no client came.
      if (c < 0) return;
      char buf[4096];
      ssize_t n = read(c, buf, sizeof buf);
      // Kept so that the test can look for the request line; a failed read leaves it empty.
      request = std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
      std::string ev = R"({"type":"ADDED","object":{"metadata":{"name":"a"}}})"
                       "\n";
      // A chunk is its size in hex, the data and a line end. The chunk of size zero that would
      // finish the body is not sent, so for the client the stream is still going on.
      std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
                         fmt::format("{:x}\r\n", ev.size()) + ev + "\r\n";
      cv::testing::SendAll(c, head);
      // 6000 rounds of 10 ms make the minute, and a stop is noticed within one round.
      for (int i = 0; i < 6000 && !stop; ++i) std::this_thread::sleep_for(10ms);
      // True when the minute ran out, false when the destructor asked for the end. The test reads
      // it to learn which side finished the stream.
      ended = !stop;
      close(c);
    });
  }
  // The flag comes first, so that the waiting loop ends, and then the shutdown, which wakes a
  // thread still in accept. The join comes last, because the thread uses the members until it
  // returns.
  ~HangingWatchPeer() {
    stop = true;
    shutdown(fd, SHUT_RDWR);
    close(fd);
    thread.join();
  }
  int fd = -1;
  int port = 0;
  std::string request;
  std::atomic<bool> stop{false}, ended{false};
  std::thread thread;
};

// Two time-outs are at work: 400 ms in the client's configuration and 600 s asked of the server.
// The shorter one has to end the stream, and it must look like a normal end, as a watch is
// expected to run out.
TEST(Watch, TheClientTimeOutEndsAStreamQuietly) {
  HangingWatchPeer p;
  Config c;
  c.host = "http://127.0.0.1:" + std::to_string(p.port);
  c.timeout = 400ms;
  c.qps = -1;
  auto dyn = DynamicClient::NewForConfig(c);
  ASSERT_TRUE(dyn);
  meta::ListOptions o;
  // This shows twice in the request line, as timeoutSeconds=600 for the server and as
  // timeout=10m0s. The 400 ms of the client are not what is sent there.
  o.TimeoutSeconds = 600;
  auto w = (*dyn)->Resource({"cloud.corvane.io", "v1alpha1", "pools"}).Namespace("org").Watch(http::Context(), o);
  ASSERT_TRUE(w) << w.error().message();
  // The first event has to arrive while the body is still open, so the client must not wait for
  // the end of the answer.
  auto first = (*w)->Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, "ADDED");
  EXPECT_FALSE((*w)->Next());  // no ERROR event for a time-out
  EXPECT_FALSE(p.ended);       // the time-out ended the stream, not the server
  EXPECT_NE(p.request.find("GET /apis/cloud.corvane.io/v1alpha1/namespaces/org/pools?timeout=10m0s&timeoutSeconds=600&watch=true "),
            std::string::npos)
      << p.request;
}

}  // namespace
}  // namespace cv::rest

namespace cv::rest {
namespace {

// Group and version names come from the server: none may pick a file
// outside the host's cache directory; such lists are still answered.
// A group version's resource list of one resource, "things".
std::string ThingsDocument() {
  // The JSON library reads a braced list of name and value pairs as an object, and the extra
  // braces around it make the array with one resource. There is no groupVersion in it, so a client
  // has to fill in the one it asked for.
  return json{{"resources", {{{"name", "things"}, {"kind", "Thing"}, {"verbs", {"get"}}}}}}.dump();
}

// A new directory under /tmp ("" when it cannot be made).
std::string TempDir() {
  // mkdtemp writes the name it chose over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/cv-disc-XXXXXX";
  return mkdtemp(tmpl) != nullptr ? tmpl : "";
}

// Every client of one configuration, on any thread, goes over the same
// kept-alive connection pool; another time-out is another pool.
TEST(Transport, ClientsOfOneConfigurationShareConnections) {
  Peer p;
  std::mutex mu;
  std::set<int> ports;  // one client port per connection
  // The server closes a connection after a set number of requests. With a low number the client
  // would have to open new ones, and the count of ports would no longer show whether connections
  // are shared.
  p.srv.set_keep_alive_max_count(100000);
  p.srv.Get(R"(/.*)", [&](const httplib::Request& rq, httplib::Response& rs) {
    {
      std::lock_guard l(mu);
      // Each connection has its own port on the client's side, so the size of the set is the
      // number of connections seen so far.
      ports.insert(rq.remote_port);
    }
    rs.set_content("{}", "application/json");
  });
  p.Start();
  // Makes a new client in each round and sends three requests with it. If a connection pool
  // belonged to a client, each round would add a port.
  auto use = [&](Config c, int clients) {
    for (int i = 0; i < clients; ++i) {
      auto client = Client(p.URL(), c);
      for (int j = 0; j < 3; ++j) {
        auto got = client->Get().Resource("pulsarclusters").Do().Error();
        ASSERT_TRUE(got) << got.error().message();
      }
    }
  };
  Config c;
  c.timeout = 30s;
  use(c, 40);
  // 40 clients and 120 requests, one after another, fit on a single connection.
  EXPECT_EQ(ports.size(), 1u);
  std::vector<std::thread> threads;
  // Four threads have at most four requests under way at one time, so a shared pool needs no more
  // than four connections, the first one included.
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { use(c, 20); });
  for (auto& t : threads) t.join();
  EXPECT_LE(ports.size(), 4u);
  size_t before = ports.size();
  // The time-out alone changes, which has to lead to a new pool. Its requests are sent one at a
  // time, so exactly one connection is added.
  c.timeout = 31s;
  use(c, 10);
  EXPECT_EQ(ports.size(), before + 1);
}

// A cache entry that is not a regular file (a FIFO, a link to an endless
// device) is a miss: the entry is fetched again and written as a file of its
// own, and what the link pointed to is left alone.
TEST(CachedDiscovery, EntriesThatAreNotRegularFilesAreMisses) {
  Peer p;
  std::mutex mu;
  std::vector<std::string> seen;  // path, and "+etag" when the request carried one
  p.srv.Get(R"(/.*)", [&](const httplib::Request& rq, httplib::Response& rs) {
    {
      std::lock_guard l(mu);
      seen.push_back(rq.path + (rq.has_header("If-None-Match") ? "+etag" : ""));
    }
    // The tag lets the client's HTTP cache keep the answer and ask later with If-None-Match, which
    // the handler records as "+etag".
    rs.set_header("ETag", "\"e-" + rq.path + "\"");
    if (rq.path == "/api") {
      rs.set_content(R"({"versions":["v1"]})", "application/json");
    } else if (rq.path == "/apis") {
      rs.set_content(R"({"groups":[{"name":"ok.io","versions":[{"groupVersion":"ok.io/v1","version":"v1"}]}]})",
                     "application/json");
    } else {
      rs.set_content(ThingsDocument(),
                     "application/json");
    }
  });
  p.Start();
  const std::string root = TempDir();
  ASSERT_FALSE(root.empty());
  Config c;
  c.host = p.URL();
  c.qps = -1;
  // Runs a complete discovery with a fresh client and expects the two lists, v1 and ok.io/v1. The
  // directory of the discovery cache changes from call to call, while the HTTP cache below `root`
  // is shared.
  auto run = [&](const std::string& dir) {
    auto d = NewCachedDiscoveryClientForConfig(c, dir, root + "/http", std::chrono::minutes(10));
    ASSERT_TRUE(d) << d.error().message();
    auto all = (*d)->ServerGroupsAndResources();
    ASSERT_TRUE(all) << all.error().message();
    EXPECT_EQ(all->resources.size(), 2u);
  };
  run(root + "/first");  // fills the HTTP cache

  // Every entry of both caches replaced: FIFOs and links to /dev/zero in turn.
  const std::string dir = root + "/second";
  // The client has not written to this directory yet, so the folders are made by hand for the
  // entries planted below.
  std::filesystem::create_directories(dir + "/v1");
  std::filesystem::create_directories(dir + "/ok.io/v1");
  std::vector<std::string> entries = {dir + "/servergroups.json", dir + "/v1/serverresources.json",
                                      dir + "/ok.io/v1/serverresources.json"};
  for (const auto& e : std::filesystem::directory_iterator(root + "/http")) entries.push_back(e.path());
  // Three planted paths and four files of the HTTP cache, one each for /api, /apis, /api/v1 and
  // /apis/ok.io/v1.
  ASSERT_EQ(entries.size(), 7u);
  std::vector<std::string> fifos;
  for (size_t i = 0; i < entries.size(); ++i) {
    // mkfifo and create_symlink fail on a path that exists, so the files of the HTTP cache go
    // first; for the three paths that do not exist yet this does nothing. Even positions become
    // FIFOs, four of them, and odd ones links, three of them.
    std::filesystem::remove(entries[i]);
    if (i % 2 == 0) {
      ASSERT_EQ(mkfifo(entries[i].c_str(), 0600), 0);
      fifos.push_back(entries[i]);
    } else {
      std::filesystem::create_symlink("/dev/zero", entries[i]);
    }
  }
  {
    std::lock_guard l(mu);
    // Drops the requests of the first run, so that the list checked below holds those of the
    // second alone.
    seen.clear();
  }
  // Opening a FIFO without a writer blocks, and reading /dev/zero has no end, so a client that
  // opens these entries like files would hang. On a thread of its own it can be watched with a
  // limit.
  auto done = std::async(std::launch::async, [&] { run(dir); });
  if (done.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "a cache read hangs";
    // Opening the write end wakes a reader that is blocked in open, and closing it gives that
    // reader an end of file. With O_NONBLOCK the call fails instead of blocking where nobody
    // reads.
    for (const auto& f : fifos) close(open(f.c_str(), O_WRONLY | O_NONBLOCK));  // lets it go
  }
  done.get();
  // The order in which the requests arrive is not part of the check.
  std::sort(seen.begin(), seen.end());
  // One request for each document means that no planted entry was used, and the absence of "+etag"
  // means that nothing was taken from the replaced HTTP cache either.
  EXPECT_EQ(seen, (std::vector<std::string>{"/api", "/api/v1", "/apis", "/apis/ok.io/v1"}));
  // symlink_status looks at the entry itself and does not follow a link, so a link whose target
  // was written to would still fail here.
  for (const auto& e : entries) EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(e))) << e;
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/zero"));
  std::filesystem::remove_all(root);
}

TEST(CachedDiscovery, HostileGroupNamesStayOutOfTheCachePath) {
  // Group names that would change directory if they were joined to a path: parents, the directory
  // itself, and separators of both kinds.
  const std::vector<std::string> hostile = {"../../../../x", "..", "../..", "a/..", "a\\b", "./v1", "."};
  Peer p;
  p.srv.Get("/api", [](const httplib::Request&, httplib::Response& rs) {
    rs.set_content(R"({"versions":["v1"]})", "application/json");
  });
  p.srv.Get("/apis", [&](const httplib::Request&, httplib::Response& rs) {
    json groups = json::array();
    for (const auto& g : hostile) {
      groups.push_back({{"name", g}, {"versions", {{{"groupVersion", g + "/v1"}, {"version", "v1"}}}}});
    }
    // Here the group is harmless but one of its versions is "..", so versions need the same check
    // as groups. The sound version beside it must still be cached.
    groups.push_back({{"name", "ok.io"}, {"versions", {{{"groupVersion", "ok.io/.."}, {"version", ".."}},
                                                       {{"groupVersion", "ok.io/v1"}, {"version", "v1"}}}}});
    rs.set_content(json{{"groups", groups}}.dump(), "application/json");
  });
  // Handlers are tried in the order in which they were added, so this one gets just the paths that
  // the two above do not match.
  p.srv.Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& rs) {
    rs.set_content(ThingsDocument(),
                   "application/json");
  });
  p.Start();

  const std::string root = TempDir();
  ASSERT_FALSE(root.empty());
  // Three levels below `root`, so that a name such as ".." or "../.." would still leave its file
  // below `root`, where the listing finds it.
  const std::string dir = root + "/cache/discovery/host";
  Config c;
  c.host = p.URL();
  c.qps = -1;
  Clock& clock = SystemClock();
  auto d = NewCachedDiscoveryClientForConfig(c, dir, "", std::chrono::minutes(10), clock);
  ASSERT_TRUE(d) << d.error().message();
  auto all = (*d)->ServerGroupsAndResources();
  ASSERT_TRUE(all) << all.error().message();

  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.push_back(e.path().string().substr(root.size()));
  }
  std::sort(files.begin(), files.end());
  // The full list is compared, so a file in an unexpected place fails the test as surely as a
  // missing one.
  EXPECT_EQ(files, (std::vector<std::string>{"/cache/discovery/host/ok.io/v1/serverresources.json",
                                             "/cache/discovery/host/servergroups.json",
                                             "/cache/discovery/host/v1/serverresources.json"}));
  std::set<std::string> answered;
  for (const auto& l : all->resources) answered.insert(l.GroupVersion);
  EXPECT_TRUE(answered.contains("ok.io/v1"));
  EXPECT_TRUE(answered.contains("a\\b/v1"));  // not cached, still answered
  std::filesystem::remove_all(root);
}

// The caches are best-effort: where their directories cannot be made (a file
// in the way, a name longer than the file system takes, a symlink loop)
// discovery still answers from the server, every time.
TEST(CachedDiscovery, DirectoriesThatCannotBeMadeLeaveTheServersAnswers) {
  Peer p;
  std::atomic<int> requests{0};
  p.srv.Get(R"(/.*)", [&](const httplib::Request& rq, httplib::Response& rs) {
    ++requests;
    rs.set_header("ETag", "\"e\"");
    if (rq.path == "/api") {
      rs.set_content(R"({"versions":["v1"]})", "application/json");
    } else if (rq.path == "/apis") {
      rs.set_content(R"({"groups":[]})", "application/json");
    } else {
      rs.set_content(ThingsDocument(), "application/json");
    }
  });
  p.Start();
  const std::string root = TempDir();
  ASSERT_FALSE(root.empty());
  // A regular file where a directory is needed: creating anything below it fails.
  std::ofstream(root + "/file") << "x";
  // The target is relative to the link's own directory, so the link points to itself and cannot be
  // resolved.
  std::filesystem::create_symlink("loop", root + "/loop");
  // 300 characters are more than the 255 bytes that common file systems allow for one name.
  const std::string too_long = root + "/" + std::string(300, 'n');
  Config c;
  c.host = p.URL();
  c.qps = -1;
  // In each round both caches, the one for discovery and the one for HTTP, meet the same obstacle.
  for (const auto& [disk, http] : {std::pair{root + "/file/d", root + "/file/http"},
                                   std::pair{too_long + "/d", too_long + "/http"},
                                   std::pair{root + "/loop/d", root + "/loop/http"}}) {
    // The second run uses the same directories with a new client. It would need fewer requests if
    // the first had managed to store something.
    for (int run = 0; run < 2; ++run) {
      // Eight characters are enough to tell the cases apart, and they keep the long name out of
      // the test output.
      SCOPED_TRACE(disk.substr(root.size(), 8) + " run " + std::to_string(run));
      requests = 0;
      auto d = NewCachedDiscoveryClientForConfig(c, disk, http, std::chrono::minutes(10));
      ASSERT_TRUE(d) << d.error().message();
      auto all = (*d)->ServerGroupsAndResources();
      ASSERT_TRUE(all) << all.error().message();
      ASSERT_EQ(all->resources.size(), 1u);
      EXPECT_EQ(all->resources[0].APIResources.size(), 1u);
      // /api, /apis and /api/v1, in the first run as in the second. The group list is empty, so v1
      // is the one version to ask for.
      EXPECT_EQ(requests, 3);
    }
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace cv::rest

namespace cv::rest {
namespace {

// A long Status message reaches the user cut; a watch event without an end
// fails the stream instead of growing without bound.
TEST(Answers, LongStatusMessagesAreCutAndEndlessEventsFail) {
  Peer p;
  // The first letter takes two bytes in UTF-8, so the message has 100002 bytes. The limit counts
  // bytes: 4096 are shown, and 100002 - 4096 = 95906 is the number in the expected text.
  const std::string message = "é" + std::string(100000, 'm');
  p.srv.Get("/version", [&](const httplib::Request&, httplib::Response& rs) {
    rs.status = 500;
    rs.set_content(json{{"kind", "Status"}, {"status", "Failure"}, {"message", message}, {"code", 500}}.dump(),
                   "application/json");
  });
  p.Start();
  auto r = Client(p.URL())->Get().AbsPath({"/version"}).Do().Into();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), message.substr(0, 4096) + "... (95906 more bytes)");

  http::Response resp;
  resp.status = 200;
  // A body with one event that does not end: it opens an object and a string and then gives
  // nothing but the letter x.
  struct Endless final : http::BodyReader {
    Result<size_t> Read(char* buf, size_t n) override {
      // 80 MiB lies above the watcher's limit of 67108864 bytes, which is 64 MiB. A watcher
      // without a limit would thus come to an end and fail the check instead of using up the
      // memory.
      if (sent > (size_t{80} << 20)) return size_t{0};  // bounded
      std::memset(buf, 'x', n);
      // Opens the string in the first read, which has to ask for at least six bytes. From then on
      // the reader of the event waits for a closing quote.
      if (sent == 0) std::memcpy(buf, "{\"a\":\"", 6);
      sent += n;
      return n;
    }
    void Close() override {}
    size_t sent = 0;
  };
  resp.body = "";
  resp.body_reader = std::make_unique<Endless>();
  auto w = watch::NewStreamWatcher(std::move(resp));
  // There was no complete event before, so the very first result is the ERROR.
  auto e = w->Next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, watch::kError);
  EXPECT_EQ((*e->object)["message"], "unable to decode an event from the watch stream: a watch event is longer than 67108864 bytes");
}

}  // namespace
}  // namespace cv::rest

namespace cv::rest {
namespace {

// Discovery documents come from the server: a field of the wrong type is
// read as absent, never thrown.
TEST(DiscoveryDocuments, WrongTypesReadAsAbsent) {
  // There is no conversion between types: neither the text "true" nor the number 1 makes a
  // resource namespaced. In a list of verbs the entries that are not strings are dropped, so
  // [1,"list"] leaves "list", and verbs that are no list at all give none.
  struct Case {
    const char* body;
    bool namespaced;
    std::vector<std::string> verbs;
  } cases[] = {
      {R"({"resources":[{"name":"a","namespaced":"true","verbs":["get"]}]})", false, {"get"}},
      {R"({"resources":[{"name":"a","namespaced":1,"verbs":"get"}]})", false, {}},
      {R"({"resources":[{"name":"a","namespaced":null,"verbs":[1,"list"]}]})", false, {"list"}},
      {R"({"resources":[{"name":"a","namespaced":true,"verbs":{}}]})", true, {}},
  };
  for (const auto& c : cases) {
    auto l = APIResourceListFromJSON(json::parse(c.body));
    ASSERT_TRUE(l) << c.body;
    ASSERT_EQ(l->APIResources.size(), 1u) << c.body;
    EXPECT_EQ(l->APIResources[0].Namespaced, c.namespaced) << c.body;
    EXPECT_EQ(l->APIResources[0].Verbs, c.verbs) << c.body;
  }
  auto groups = APIGroupListFromJSON(json::parse(R"({"groups":[{"name":1,"versions":[3,{"version":"v1"}]},"x"]})"));
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 1u);
  // The group that is just the text "x" is dropped, but the version 3 stays as an empty entry.
  // That is why v1 is found at position 1.
  EXPECT_EQ((*groups)[0].Versions.size(), 2u);
  EXPECT_EQ((*groups)[0].Versions[1].Version, "v1");
}

// Unknown keys, nulls and missing members read as absent in every discovery
// document; a document that is not an object is refused.
TEST(DiscoveryDocuments, UnknownNullAndMissingMembers) {
  auto resources = [](const runtime::APIResourceList& l) {
    std::string out = l.GroupVersion + ":";
    for (const auto& r : l.APIResources) {
      // The fields are parted by bars and the lists are in brackets, so an entry with nothing set
      // reads ||false||||[]|[]|[]. This makes a missing field visible in the comparison.
      out += fmt::format(" {}|{}|{}|{}|{}|{}|[{}]|[{}]|[{}]", r.Name, r.SingularName, r.Namespaced, r.Group,
                         r.Version, r.Kind, fmt::join(r.Verbs, ","), fmt::join(r.ShortNames, ","),
                         fmt::join(r.Categories, ","));
    }
    return out;
  };
  // Of the five entries null, 1, "x", [] and {} one is left, the empty object, with nothing set.
  // Inside a list of short names null is dropped in the same way and "s" stays.
  struct Case {
    const char* body;
    std::string want;
  } lists[] = {
      {R"({})", ":"},
      {R"({"groupVersion":null,"resources":null,"kind":7})", ":"},
      {R"({"groupVersion":"v1","resources":[null,1,"x",[],{}]})", "v1: ||false||||[]|[]|[]"},
      {R"({"groupVersion":"v1","extra":{"a":[1]},"resources":[{"name":"a","x":null,"verbs":null,
          "shortNames":[null,"s"],"categories":"c","storageVersionHash":"h","kind":null}]})",
       "v1: a||false||||[]|[s]|[]"},
      {R"({"groupVersion":"v1","resources":[{"name":"a","singularName":"b","namespaced":true,"group":"g",
          "version":"v","kind":"K","verbs":["get"],"shortNames":["x"],"categories":["all"]}]})",
       "v1: a|b|true|g|v|K|[get]|[x]|[all]"},
  };
  for (const auto& c : lists) {
    auto l = APIResourceListFromJSON(json::parse(c.body));
    ASSERT_TRUE(l) << c.body << ": " << l.error().message();
    EXPECT_EQ(resources(*l), c.want) << c.body;
    // The lists have to count as present even where the document gave null or nothing, so a reader
    // of the records gets an empty list and not a missing one.
    EXPECT_TRUE(l->APIResources.has_value()) << c.body;
    for (const auto& r : l->APIResources) EXPECT_TRUE(r.Verbs.has_value()) << c.body;
  }

  // Writes a group as its name, the preferred version in parentheses, then the versions, each as
  // groupVersion/version. A lone slash is a version with neither part.
  auto groups = [](const std::vector<runtime::APIGroup>& gs) {
    std::string out;
    for (const auto& g : gs) {
      out += fmt::format("{} ({}/{}):", g.Name, g.PreferredVersion->GroupVersion, g.PreferredVersion->Version);
      for (const auto& v : g.Versions) out += fmt::format(" {}/{}", v.GroupVersion, v.Version);
      out += ";";
    }
    return out;
  };
  // Entries of the wrong type are treated differently by level. In the list of groups they vanish;
  // in a list of versions they stay as empty ones, so [null, v1, 7] gives three versions. A
  // preferredVersion that is text or null reads as an empty one.
  const Case group_lists[] = {
      {R"({})", ""},
      {R"({"groups":null})", ""},
      {R"({"groups":[null,{},"x"]})", " (/):;"},
      {R"({"groups":[{"name":"a","versions":null,"preferredVersion":null,"serverAddressByClientCIDRs":[1]}]})",
       "a (/):;"},
      {R"({"groups":[{"name":"a","versions":[null,{"version":"v1","x":1},7],"preferredVersion":"v1"}]})",
       "a (/): / /v1 /;"},
      {R"({"groups":[{"name":"a","versions":[{"groupVersion":"a/v1","version":"v1"}],
          "preferredVersion":{"groupVersion":"a/v1","version":null}}]})",
       "a (a/v1/): a/v1/v1;"},
  };
  for (const auto& c : group_lists) {
    auto g = APIGroupListFromJSON(json::parse(c.body));
    ASSERT_TRUE(g) << c.body << ": " << g.error().message();
    EXPECT_EQ(groups(*g), c.want) << c.body;
  }

  // A number, a null and a list stand where text belongs, and an unknown key is added. Just the
  // two proper texts, major and platform, may be left.
  auto v = VersionInfoFromJSON(json::parse(
      R"({"major":"1","minor":2,"gitVersion":null,"platform":"linux/amd64","extra":{},"compiler":["gc"]})"));
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(*v, (runtime::VersionInfo{.Major = "1", .Platform = "linux/amd64"}));
  // A quote and a line feed, to see that the printed form escapes them as Go source would.
  v->GitVersion = "v\"1\n";
  EXPECT_EQ(runtime::VersionInfoDump(*v),
            R"(version.Info{Major:"1", Minor:"", GitVersion:"v\"1\n", GitCommit:"", GitTreeState:"", BuildDate:"", )"
            R"(GoVersion:"", Compiler:"", Platform:"linux/amd64"})");

  // The error of a reader, "" when it read the document.
  auto error_of = [](const auto& r) { return r ? std::string() : r.error().message(); };
  EXPECT_EQ(error_of(APIResourceListFromJSON(json::array())), "resource list is not an object");
  // A default JSON value is null, so this is the case of a document that says just null.
  EXPECT_EQ(error_of(APIGroupListFromJSON(json())), "group list is not an object");
  EXPECT_EQ(error_of(VersionInfoFromJSON(json("1.2"))), "version answer is not an object");
}

// The aggregated form of /api and /apis is used only when both answers are
// in it; stale versions are reported, and the first fresh one is preferred.
TEST(AggregatedDiscovery, StaleVersionsSubresourcesAndMixedForms) {
  const std::string aggregated = "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList";
  // Switches the /api handler between the two forms while the server runs, so it is read on one
  // thread and written on another.
  std::atomic<bool> api_aggregated = true;
  Peer p;
  p.srv.Get("/api", [&](const httplib::Request& rq, httplib::Response& rs) {
    // Searching backwards from position 0 can match at the start alone, so this checks that the
    // aggregated form is the client's first choice.
    EXPECT_EQ(rq.get_header_value("Accept").rfind("application/json;g=apidiscovery.k8s.io;v=v2;", 0), 0u);
    if (!api_aggregated) return rs.set_content(R"({"versions":["v1"]})", "application/json");
    rs.set_content(R"({"items":[{"versions":[{"version":"v1","resources":[{"resource":"namespaces",
        "singularResource":"namespace","scope":"Cluster","verbs":["get"],"shortNames":["ns"],
        "responseKind":{"version":"v1","kind":"Namespace"}}]}]}]})",
                   aggregated);
  });
  p.srv.Get("/apis", [&](const httplib::Request&, httplib::Response& rs) {
    // The 1 is no group and is skipped. Version v2 is listed first but is stale, so v1 has to
    // become the preferred one. Neither "things" nor its "scale" has a responseKind, and neither
    // shows in the expected result; "things/status" has one and does. The Content-Type has its
    // parameters in another order and with blanks, and must still be recognised.
    rs.set_content(R"({"items":[1,{"metadata":{"name":"x.io"},"versions":[
        {"version":"v2","freshness":"Stale"},
        {"version":"v1","freshness":"Current","resources":[
          {"resource":"things","singularResource":"thing","scope":"Namespaced","verbs":["get"],
           "subresources":[{"subresource":"status","verbs":["patch"],
                            "responseKind":{"group":"x.io","version":"v1","kind":"Thing"}},
                           {"subresource":"scale"}]}]}]}]})",
                   " application/json ; as=APIGroupDiscoveryList;v=v2; g=apidiscovery.k8s.io");
  });
  // This handler and the next serve single group versions in the legacy form. They are needed in
  // the second half of the test, where /api no longer answers aggregated.
  p.srv.Get("/api/v1", [](const httplib::Request&, httplib::Response& rs) {
    rs.set_content(R"({"groupVersion":"v1","resources":[{"name":"namespaces","kind":"Namespace","verbs":["get"]}]})",
                   "application/json");
  });
  p.srv.Get("/apis/x.io/v1", [](const httplib::Request&, httplib::Response& rs) {
    rs.set_content(R"({"groupVersion":"x.io/v1","resources":[{"name":"things","kind":"Thing","verbs":["get"]}]})",
                   "application/json");
  });
  p.Start();
  Config c;
  c.host = p.URL();
  c.qps = -1;
  auto text = [](const GroupsAndResources& all) {
    std::string out;
    for (const auto& g : all.groups) {
      out += fmt::format("group '{}' preferred {} of {}\n", g.Name, g.PreferredVersion->GroupVersion,
                         g.Versions.size());
    }
    for (const auto& l : all.resources) {
      for (const auto& r : l.APIResources) {
        out += fmt::format("{} {} {} {}/{} {} {}\n", l.GroupVersion, r.Name, r.SingularName, r.Group, r.Version,
                           r.Kind, r.Namespaced);
      }
    }
    return out;
  };

  auto d = NewDiscoveryClientForConfig(c);
  ASSERT_TRUE(d);
  auto all = (*d)->ServerGroupsAndResources();
  ASSERT_TRUE(all) << all.error().message();
  // /api and /apis are enough, because in the aggregated form the resources come along with the
  // groups.
  EXPECT_EQ((*d)->RequestCount(), 2u);
  // The entry for the subresource takes its singular name and its scope from the resource it
  // belongs to, and its group, version and kind from its own responseKind.
  EXPECT_EQ(text(*all),
            "group '' preferred v1 of 1\n"
            "group 'x.io' preferred x.io/v1 of 1\n"
            "v1 namespaces namespace /v1 Namespace false\n"
            "x.io/v1 things/status thing x.io/v1 Thing true\n");
  // A stale version does not fail the call: the result is usable, and the error beside it names
  // what is missing from it.
  ASSERT_TRUE(all->partial_error);
  EXPECT_EQ(all->partial_error->message(),
            "unable to retrieve the complete list of server APIs: x.io/v2: stale GroupVersion discovery: x.io/v2");
  EXPECT_TRUE(IsGroupDiscoveryFailedError(*all->partial_error));

  // One legacy answer: every group version is asked for on its own.
  api_aggregated = false;
  auto legacy = NewDiscoveryClientForConfig(c);
  ASSERT_TRUE(legacy);
  auto mixed = (*legacy)->ServerGroupsAndResources();
  ASSERT_TRUE(mixed) << mixed.error().message();
  // /api, /apis, /api/v1 and /apis/x.io/v1. The stale x.io/v2 is not asked for.
  EXPECT_EQ((*legacy)->RequestCount(), 4u);
  EXPECT_FALSE(mixed->partial_error);
  // The resources now come from the legacy documents: "things" is there and "things/status" is
  // not, and the singular names and groups are empty, as those documents leave them out. This
  // shows that the resources in the aggregated /apis answer were set aside.
  EXPECT_EQ(text(*mixed),
            "group '' preferred v1 of 1\n"
            "group 'x.io' preferred x.io/v1 of 1\n"
            "v1 namespaces  / Namespace false\n"
            "x.io/v1 things  / Thing false\n");
}

}  // namespace
}  // namespace cv::rest

namespace cv::rest {
namespace {

// Every file under `root`, by path below it.
std::map<std::string, std::string> FilesUnder(const std::string& root) {
  // A map, so the order in which the directory is walked does not matter to a comparison.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path());
    std::stringstream s;
    s << in.rdbuf();
    // The added 1 skips the slash after `root`, so a key reads "v1/serverresources.json".
    out[e.path().string().substr(root.size() + 1)] = s.str();
  }
  return out;
}

// Everything discovery gives, one line per group and per resource.
std::string DiscoveryText(const GroupsAndResources& all) {
  std::string out;
  for (const auto& g : all.groups) {
    // The partial error is not part of the text, so two results can be equal here even if just one
    // of them reported a stale version.
    out += fmt::format("group '{}' preferred {}/{} of", g.Name, g.PreferredVersion->GroupVersion,
                       g.PreferredVersion->Version);
    for (const auto& v : g.Versions) out += fmt::format(" {}/{}", v.GroupVersion, v.Version);
    out += '\n';
  }
  for (const auto& l : all.resources) {
    out += fmt::format("list {} of {}\n", l.GroupVersion, l.APIResources.size());
    for (const auto& r : l.APIResources) {
      out += fmt::format("  {} {} {} {}/{} {} [{}] [{}] [{}]\n", r.Name, r.SingularName, r.Namespaced, r.Group,
                         r.Version, r.Kind, fmt::join(r.Verbs, ","), fmt::join(r.ShortNames, ","),
                         fmt::join(r.Categories, ","));
    }
  }
  return out;
}

// The disk cache holds the answers in one fixed form (keys in byte order,
// empty optional members left out, members the records do not keep dropped),
// whatever form the server used; a second client reads back what the first
// one found.
TEST(CachedDiscovery, CacheFilesKeepOneFixedForm) {
  const std::string aggregated = "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList";
  // Holds what the cache has to drop, such as the unknown "extra" and the server addresses, and
  // what it has to fill in: a preferredVersion that is null and one that is missing, and versions
  // that are null.
  const std::string legacy_groups = R"({"kind":"APIGroupList","apiVersion":"v1","groups":[
      {"name":"x.io","versions":[{"groupVersion":"x.io/v1","version":"v1"},
                                 {"groupVersion":"x.io/v2","version":"v2","extra":1}],
       "preferredVersion":{"groupVersion":"x.io/v1","version":"v1"},
       "serverAddressByClientCIDRs":[{"clientCIDR":"0.0.0.0/0","serverAddress":"a:1"}]},
      {"name":"y.io","versions":[{"groupVersion":"y.io/v1","version":"v1"}],"preferredVersion":null},
      {"name":"z.io","versions":null}]})";
  const std::map<std::string, std::string> legacy_lists = {
      {"/api/v1", R"({"kind":"APIResourceList","groupVersion":"v1","resources":[
          {"name":"pods","singularName":"","namespaced":true,"kind":"Pod","verbs":["get","list"],
           "shortNames":["po"],"categories":["all"],"storageVersionHash":"abc="},
          {"name":"pods/status","singularName":"","namespaced":true,"kind":"Pod","verbs":["get"]},
          {"name":"bindings","namespaced":true,"kind":"Binding","verbs":null,"shortNames":null},
          {"name":"n<&>\u00e9\"\\","kind":"K\u2028","group":"g","version":"v","singularName":"s"}]})"},
      {"/apis/x.io/v1", R"({"groupVersion":"x.io/v1","resources":[{"name":"things","singularName":"thing",
          "namespaced":true,"kind":"Thing","verbs":["get"],"shortNames":[],"unknown":{"a":[1]}}]})"},
      {"/apis/x.io/v2", R"({"resources":[]})"},
      {"/apis/y.io/v1", R"({"groupVersion":"y.io/v1","resources":null})"},
  };
  const std::string aggregated_core = R"({"items":[{"versions":[{"version":"v1","resources":[
      {"resource":"namespaces","singularResource":"namespace","scope":"Cluster","verbs":["get"],
       "shortNames":["ns"],"categories":["all"],"responseKind":{"version":"v1","kind":"Namespace"}}]}]}]})";
  // The stale v2 leaves no trace in the expected files: it has no resource list, and it is missing
  // from the versions in servergroups.json.
  const std::string aggregated_groups = R"({"items":[{"metadata":{"name":"x.io"},"versions":[
      {"version":"v2","freshness":"Stale"},
      {"version":"v1","resources":[{"resource":"things","singularResource":"thing","scope":"Namespaced",
        "verbs":["get"],"responseKind":{"group":"x.io","version":"v1","kind":"Thing"},
        "subresources":[{"subresource":"status","verbs":["patch"],
                         "responseKind":{"group":"x.io","version":"v1","kind":"Thing"}}]}]}]}]})";
  // `files` maps a path below the cache directory to its exact bytes. Members such as singularName
  // and verbs are written even when empty, while shortNames, categories, group and version are
  // left out then. The group with the empty name is the client's own, made from the versions in
  // the /api answer.
  struct Case {
    const char* name;
    bool aggregated;
    std::map<std::string, std::string> files;
  } cases[] = {
      {"legacy",
       false,
       {{"servergroups.json",
         R"({"apiVersion":"v1","groups":[{"name":"","preferredVersion":{"groupVersion":"v1","version":"v1"},)"
         R"("versions":[{"groupVersion":"v1","version":"v1"}]},{"name":"x.io","preferredVersion":{"groupVersion":)"
         R"("x.io/v1","version":"v1"},"versions":[{"groupVersion":"x.io/v1","version":"v1"},{"groupVersion":)"
         R"("x.io/v2","version":"v2"}]},{"name":"y.io","preferredVersion":{"groupVersion":"","version":""},)"
         R"("versions":[{"groupVersion":"y.io/v1","version":"v1"}]},{"name":"z.io","preferredVersion":)"
         R"({"groupVersion":"","version":""},"versions":[]}],"kind":"APIGroupList"})"},
        {"v1/serverresources.json",
         R"({"apiVersion":"v1","groupVersion":"v1","kind":"APIResourceList","resources":[{"categories":["all"],)"
         R"("kind":"Pod","name":"pods","namespaced":true,"shortNames":["po"],"singularName":"","verbs":["get",)"
         R"("list"]},{"kind":"Pod","name":"pods/status","namespaced":true,"singularName":"","verbs":["get"]},)"
         R"({"kind":"Binding","name":"bindings","namespaced":true,"singularName":"","verbs":[]},{"group":"g",)"
         "\"kind\":\"K\xe2\x80\xa8\",\"name\":\"n<&>\xc3\xa9\\\"\\\\\",\"namespaced\":false,\"singularName\":\"s\","
         R"("verbs":[],"version":"v"}]})"},
        {"x.io/v1/serverresources.json",
         R"({"apiVersion":"v1","groupVersion":"x.io/v1","kind":"APIResourceList","resources":[{"kind":"Thing",)"
         R"("name":"things","namespaced":true,"singularName":"thing","verbs":["get"]}]})"},
        {"x.io/v2/serverresources.json",
         R"({"apiVersion":"v1","groupVersion":"x.io/v2","kind":"APIResourceList","resources":[]})"},
        {"y.io/v1/serverresources.json",
         R"({"apiVersion":"v1","groupVersion":"y.io/v1","kind":"APIResourceList","resources":[]})"}}},
      {"aggregated",
       true,
       {{"servergroups.json",
         R"({"apiVersion":"v1","groups":[{"name":"","preferredVersion":{"groupVersion":"v1","version":"v1"},)"
         R"("versions":[{"groupVersion":"v1","version":"v1"}]},{"name":"x.io","preferredVersion":{"groupVersion":)"
         R"("x.io/v1","version":"v1"},"versions":[{"groupVersion":"x.io/v1","version":"v1"}]}],)"
         R"("kind":"APIGroupList"})"},
        {"v1/serverresources.json",
         R"({"apiVersion":"v1","groupVersion":"v1","kind":"APIResourceList","resources":[{"categories":["all"],)"
         R"("kind":"Namespace","name":"namespaces","namespaced":false,"shortNames":["ns"],)"
         R"("singularName":"namespace","verbs":["get"],"version":"v1"}]})"},
        {"x.io/v1/serverresources.json",
         R"({"apiVersion":"v1","groupVersion":"x.io/v1","kind":"APIResourceList","resources":[{"group":"x.io",)"
         R"("kind":"Thing","name":"things","namespaced":true,"singularName":"thing","verbs":["get"],)"
         R"("version":"v1"},{"group":"x.io","kind":"Thing","name":"things/status","namespaced":true,)"
         R"("singularName":"thing","verbs":["patch"],"version":"v1"}]})"}}},
  };
  for (const auto& c : cases) {
    Peer p;
    // One handler serves both forms. The flag of the case decides how the two root paths answer,
    // and the remaining paths are looked up among the legacy lists.
    p.srv.Get(R"(/.*)", [&](const httplib::Request& rq, httplib::Response& rs) {
      if (rq.path == "/api") {
        if (c.aggregated) return rs.set_content(aggregated_core, aggregated);
        return rs.set_content(R"({"kind":"APIVersions","versions":["v1"]})", "application/json");
      }
      if (rq.path == "/apis") {
        if (c.aggregated) return rs.set_content(aggregated_groups, aggregated);
        return rs.set_content(legacy_groups, "application/json");
      }
      auto it = legacy_lists.find(rq.path);
      if (it == legacy_lists.end()) {
        rs.status = 404;
        return;
      }
      rs.set_content(it->second, "application/json");
    });
    p.Start();
    const std::string root = TempDir();
    ASSERT_FALSE(root.empty());
    Config cfg;
    cfg.host = p.URL();
    cfg.qps = -1;
    auto first = NewCachedDiscoveryClientForConfig(cfg, root, "", std::chrono::minutes(10));
    ASSERT_TRUE(first) << first.error().message();
    auto found = (*first)->ServerGroupsAndResources();
    ASSERT_TRUE(found) << found.error().message();
    // Names and contents are compared together, so an additional file fails the test too.
    EXPECT_EQ(FilesUnder(root), c.files) << c.name;

    auto second = NewCachedDiscoveryClientForConfig(cfg, root, "", std::chrono::minutes(10));
    ASSERT_TRUE(second) << second.error().message();
    // Taken before the discovery call. The number must not move, which shows that the second
    // client answered from the files alone.
    size_t asked = (*second)->RequestCount();
    auto again = (*second)->ServerGroupsAndResources();
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ((*second)->RequestCount(), asked) << c.name;
    found->partial_error.reset();
    EXPECT_EQ(DiscoveryText(*again), DiscoveryText(*found)) << c.name;

    // A cached list that is not an object of valid JSON is asked for again
    // (in the legacy form, hence only where the server uses that form).
    for (const char* bad : {"null", "[]", " [{}]", "{", R"({"resources":[]} x)", "\"{\"", ""}) {
      if (c.aggregated) break;
      // A directory of its own for each bad text, so the cache written by the first client stays
      // as it was.
      const std::string other = TempDir();
      ASSERT_FALSE(other.empty());
      for (const auto& [name, text] : c.files) {
        std::filesystem::create_directories(std::filesystem::path(other + "/" + name).parent_path());
        // The other files are written with their good contents, so the v1 list is the one entry
        // that cannot be used.
        std::ofstream(other + "/" + name) << (name == "v1/serverresources.json" ? bad : text);
      }
      auto third = NewCachedDiscoveryClientForConfig(cfg, other, "", std::chrono::minutes(10));
      ASSERT_TRUE(third) << third.error().message();
      auto read = (*third)->ServerGroupsAndResources();
      ASSERT_TRUE(read) << read.error().message();
      // Exactly one request: the bad list is fetched again, while the groups and the other lists
      // still come from the files. The next check shows that the result is the same as if nothing
      // had been wrong.
      EXPECT_EQ((*third)->RequestCount(), 1u) << c.name << ": " << bad;
      EXPECT_EQ(DiscoveryText(*read), DiscoveryText(*found)) << c.name << ": " << bad;
      std::filesystem::remove_all(other);
    }
    std::filesystem::remove_all(root);
  }
}

}  // namespace
}  // namespace cv::rest
