// cvctl logs against the sandbox log service: the queries it sends, paging
// and following, failures, TLS toward the service and key-file tokens.

#include <signal.h>
#include <strings.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "test/e2e/auth_sandbox.h"
#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/process.h"

namespace cv::e2e {
namespace {

// Runs cvctl logs against a local log service and judges it by two things: what the command prints
// and which requests the service recorded. LogsE2E writes a fresh profile for each run, starts the
// command with fixed function flags and, for -f, kills it once enough pages have been asked for.
// SandboxLogService gives the recorded requests back parsed or as raw query strings. Most checks
// count requests, so a server that is used again has its record cleared before the next run. The
// token tests add an issuer and an API server, whose records show how often a token was obtained.
constexpr const char* kSecret = "sandbox-signing-secret";

class SandboxLogService : public SandboxServer {
 public:
  explicit SandboxLogService(std::vector<std::string> args = {}) : SandboxServer("logservice.py", std::move(args)) {}
  nlohmann::json Log() const { return nlohmann::json::parse(Requests())["items"]; }
  // The query strings as they were sent, undecoded, so that tests can check escaping and the order
  // of parameters.
  std::vector<std::string> RawQueries() const {
    std::vector<std::string> out;
    for (const auto& e : Log()) out.push_back(e["rawQuery"].get<std::string>());
    return out;
  }
};

// Header names are compared without regard to case. A header that is absent gives "", the same as
// one sent empty, and the tests use that to state that no token was sent.
std::string Header(const nlohmann::json& entry, const char* name) {
  for (const auto& [k, v] : entry["headers"].items()) {
    if (strcasecmp(k.c_str(), name) == 0) return v.get<std::string>();
  }
  return "";
}

class LogsE2E : public ::testing::Test {
 protected:
  ProcessResult Run(const std::string& server, std::vector<std::string> args, const std::string& extra = "",
                    std::function<void(int pid)> started = {}) {
    std::filesystem::create_directories(dir_.Path("cfg"));
    // The profile is written anew on each run, so `server` and `extra` of an earlier run do not
    // linger. `extra` follows the context section and must begin at the top level of the YAML.
    WriteFile(dir_.Path("cfg/config"), ConfigFile(server, "context:\n  namespace: org\n" + extra), 0600);
    ProcessOptions o;
    o.env["CVCTL_CONFIG_DIR"] = dir_.Path("cfg");
    o.started = std::move(started);
    // The fixed arguments go in front, so a flag repeated in `args` comes later on the command
    // line and wins: {"--name", "a&b=c"} replaces the name fn.
    args.insert(args.begin(), {"--keyring-backend", "file", "logs", "--name", "fn", "--pulsar-tenant", "public",
                               "--pulsar-namespace", "default"});
    return RunCvctl(args, dir_.path(), o);
  }
  // Runs a follower until `logs` has been asked for `pages` pages, then kills
  // it (status 128 + SIGKILL); one that ends before is returned as it ended.
  ProcessResult Follow(const std::string& server, const std::vector<std::string>& args, const SandboxLogService& logs,
                       size_t pages, const std::string& extra = "") {
    // The follower thread sets these while this thread polls them, hence atomics. `r` is a plain
    // object and is read only after join().
    std::atomic<int> pid{0};
    std::atomic<bool> ended{false};
    ProcessResult r;
    std::thread follower([&] {
      r = Run(server, args, extra, [&](int p) { pid = p; });
      ended = true;
    });
    while (!ended && logs.Log().size() < pages) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A follower does not end by itself while it has entries to follow, so it is killed; join()
    // then returns because Run sees the process end.
    if (!ended) kill(pid, SIGKILL);
    follower.join();
    return r;
  }
  TempDir dir_;
};

// With no start time the command asks for two pages: one from position 0, then one from the last
// entry it received.
TEST_F(LogsE2E, TheFirstPageIsFollowedByOneFromItsLastEntry) {
  SandboxLogService logs({"--lines", "3"});
  // The organization comes from the file even with -n; the rest from the file's logs section.
  auto r = Run("http://127.0.0.1:1", {"-n", "other"},
               "logs:\n  service-url: " + logs.url() + "\n  instance: inst\n  cluster: cl\n");
  ASSERT_EQ(r.status, 0) << r.err;
  auto log = logs.Log();
  ASSERT_EQ(log.size(), 2u) << log.dump();
  std::vector<std::string> lines;
  // Splits at each newline; text after the last newline would be dropped, so every line counted
  // here was ended properly.
  for (size_t p = 0, q; (q = r.out.find('\n', p)) != std::string::npos; p = q + 1) lines.push_back(r.out.substr(p, q - p));
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_NE(lines[2].find("[public/default/fn] replica-0: log line 3"), std::string::npos) << r.out;

  auto entries = nlohmann::json::parse(logs.Control("GET", "/_sandbox/logs"))["items"];
  ASSERT_EQ(entries.size(), 3u);
  // Position and record of the third and last entry, taken from the service itself, since the
  // second page must start from exactly these.
  std::string pos = std::to_string(entries[2]["position"].get<int64_t>());
  std::string rec = std::to_string(entries[2]["record"].get<int64_t>());
  EXPECT_EQ(log[0]["path"], "/v1alpha1/logs");
  // The whole string is compared, so the order of the parameters and the defaults count too: size
  // 20, replica -1 and an empty timestamp.
  EXPECT_EQ(log[0]["rawQuery"],
            "cluster=cl&component=function&instance=inst&log_browse_mode=next&name=fn&next_position=0&"
            "next_record=0&organization=org&pulsar_namespace=default&pulsar_tenant=public&replica_id=-1&size=20&"
            "timeout=30s&timestamp=");
  // The second page differs from the first in three values: next_position, next_record, and
  // timestamp, which repeats the position.
  EXPECT_EQ(log[1]["rawQuery"], "cluster=cl&component=function&instance=inst&log_browse_mode=next&name=fn&"
                                "next_position=" + pos + "&next_record=" + rec +
                                    "&organization=org&pulsar_namespace=default&pulsar_tenant=public&replica_id=-1&"
                                    "size=20&timeout=30s&timestamp=" + pos);
  EXPECT_EQ(Header(log[0], "Accept"), "application/json, */*");
  EXPECT_EQ(Header(log[0], "Authorization"), "");
}

TEST_F(LogsE2E, FlagsReachTheServiceAsOneValueEach) {
  SandboxLogService logs({"--lines", "0"});
  // Taken before the command starts, so the start time it computes from --since can only be a
  // little later than this one less ten minutes.
  auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  auto r = Run("http://127.0.0.1:1", {"-u", logs.url(), "-o", "o&x=1", "-i", "i", "-c", "c", "-p", "sink", "-s", "5",
                                      "-r", "2", "--previous", "--since", "10m", "--name", "a&b=c", "extra-arg"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto log = logs.Log();
  ASSERT_EQ(log.size(), 1u) << log.dump();  // a start time: one page
  std::string raw = log[0]["rawQuery"];
  // Checked on the raw string because the decoded query alone would not show the escaping.
  // Unescaped, "o&x=1" would arrive as organization=o and a separate parameter x=1.
  EXPECT_NE(raw.find("name=a%26b%3Dc&"), std::string::npos) << raw;
  EXPECT_NE(raw.find("organization=o%26x%3D1&"), std::string::npos) << raw;
  const auto& q = log[0]["query"];
  EXPECT_EQ(q["name"][0], "a&b=c");
  EXPECT_EQ(q["component"][0], "sink");
  EXPECT_EQ(q["size"][0], "5");
  EXPECT_EQ(q["replica_id"][0], "2");
  EXPECT_EQ(q["log_browse_mode"][0], "previous");
  int64_t ts = std::stoll(q["timestamp"][0].get<std::string>());
  // 10m is 600000 ms; the 5000 ms of slack covers the time the command takes to start.
  EXPECT_LE(std::llabs(ts - (now_ms - 600000)), 5000) << ts;

  // --timestamp wins over --since; --since without a unit gives no start time.
  logs.ClearRequests();
  ASSERT_EQ(Run("http://127.0.0.1:1", {"-u", logs.url(), "--timestamp", "1662430984225", "--since", "1h"}).status, 0);
  ASSERT_EQ(Run("http://127.0.0.1:1", {"-u", logs.url(), "--since", "90"}).status, 0);
  auto queries = logs.RawQueries();
  // One request from the first command, which has a start time, and two from the second, which has
  // none. queries[1] is therefore the first page of the second command.
  ASSERT_EQ(queries.size(), 3u);
  EXPECT_TRUE(queries[0].ends_with("&timestamp=1662430984225")) << queries[0];
  EXPECT_TRUE(queries[1].ends_with("&timestamp=")) << queries[1];
}

TEST_F(LogsE2E, FollowPagesOnFromTheLastEntryAndStopsOnAnEmptyStart) {
  SandboxLogService logs({"--lines", "0"});
  // No entry at the start time: one page, then the end.
  auto empty = Run("http://127.0.0.1:1", {"-u", logs.url(), "-f", "--timestamp", "1"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(logs.Log().size(), 1u);

  logs.Control("POST", "/_sandbox/logs", R"({"messages": ["first", "second"]})");
  logs.ClearRequests();
  // Three pages are waited for: the one that brings both entries and two that follow it, so that
  // the position is seen to hold when nothing new arrives.
  auto r = Follow("http://127.0.0.1:1", {"-u", logs.url(), "-f", "--timestamp", "1"}, logs, 3);
  EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;  // still following
  // Exact equality also shows that the later pages do not print the last entry again.
  EXPECT_EQ(r.out, "first\nsecond\n");
  auto entries = nlohmann::json::parse(logs.Control("GET", "/_sandbox/logs"))["items"];
  // The closing "&" ends the record number, so that a record of 1 is not found in a record of 12.
  std::string after = "next_position=" + std::to_string(entries[1]["position"].get<int64_t>()) +
                      "&next_record=" + std::to_string(entries[1]["record"].get<int64_t>()) + "&";
  auto log = logs.Log();
  // At least three, since the follower may ask for another page before the kill reaches it.
  ASSERT_GE(log.size(), 3u);
  for (size_t i = 1; i < log.size(); ++i) {
    EXPECT_NE(log[i]["rawQuery"].get<std::string>().find(after), std::string::npos) << log[i]["rawQuery"];
    // Each page is asked for 2 seconds after the last one's answer, which
    // came after the server read its request.
    EXPECT_GE(log[i]["at"].get<double>() - log[i - 1]["at"].get<double>(), 2.0) << i;
  }
}

// A page is read as Go's JSON decoding reads it: ill-formed UTF-8 in a
// message becomes U+FFFD, and the page is not dropped.
TEST_F(LogsE2E, IllFormedTextInAPageIsKept) {
  SandboxLogService logs({"--lines", "0"});
  // The fault answers one request only; the second page comes from the empty log. The service
  // sends each escaped character as a single byte: C3 A9 is a well-formed é and stays, while FF
  // can't occur in UTF-8 and is printed as EF BF BD.
  logs.Control("POST", "/_sandbox/faults",
               R"({"path": "/v1alpha1/logs", "times": 1, "status": 200, "body": "{\"total\": 1, \"data\": [{\"message\": )"
               R"(\"caf\u00c3\u00a9 \u00ff end\", \"position\": 5, \"record\": 1}]}"})");
  auto r = Run("http://127.0.0.1:1", {"-u", logs.url()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "caf\xC3\xA9 \xEF\xBF\xBD end\n");
}

TEST_F(LogsE2E, FailuresAreReportedOnce) {
  SandboxLogService logs({"--lines", "0"});
  // Each message is compared whole, so one printed twice would fail. The password case also
  // requires PW to be shown as ***.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"status with a cause", {"-u", logs.url(), "-p", "bogus"},
       "error: component must be one of function, sink, source, not \"bogus\"\n"},
      {"service URL with a path", {"-u", logs.url() + "/base"},
       "error: init rest client failed: host must be a URL or a host:port pair: \"" + logs.url() + "/base\"\n"},
      {"service URL with a password", {"-u", "http://u:PW@" + logs.host_port() + "/base"},
       "error: init rest client failed: host must be a URL or a host:port pair: \"http://u:***@" + logs.host_port() +
           "/base\"\n"},
      {"absurd --since", {"-u", logs.url(), "--since", "99999999999999h"},
       "error: invalid --since value \"99999999999999h\": out of range\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs.ClearRequests();
    auto r = Run("http://127.0.0.1:1", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // The other cases must fail before anything is sent; the unknown component is left out of this
    // check.
    if (c.name != "status with a cause") {
      EXPECT_EQ(logs.Log().size(), 0u);
    }
  }
  // The empty name comes after the fixed "--name fn" and overrides it.
  auto missing = Run("http://127.0.0.1:1", {"--name", ""});
  EXPECT_EQ(missing.status, 1);
}

TEST_F(LogsE2E, TLSTowardTheServiceAndAHostWithoutScheme) {
  SandboxLogService logs({"--tls", "--lines", "1"});
  // Without -k or certificate authority data the handshake fails, so the service records no
  // request at all.
  auto refused = Run("http://127.0.0.1:1", {"-u", logs.url(), "--timestamp", "1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("error: ")) << refused.err;
  EXPECT_NE(refused.err.find("certificate"), std::string::npos) << refused.err;
  EXPECT_EQ(logs.Log().size(), 0u);

  // A bare host:port is addressed over https.
  auto ok = Run("http://127.0.0.1:1", {"-u", logs.host_port(), "-k", "--timestamp", "1"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("log line 1"), std::string::npos) << ok.out;
}

// A service URL without a scheme is asked over https where the profile has
// TLS settings (certificate authority data, or verification switched off;
// with -k the switch alone), else over http; an empty one is the local host.
TEST_F(LogsE2E, AnAddressWithoutASchemeTakesItFromTheTLSSettings) {
  // Both services run throughout, so a wrongly chosen scheme shows up as a failed command or as a
  // request in the wrong record.
  SandboxLogService plain({"--lines", "1"}), tls({"--tls", "--lines", "1"});
  const std::string ca = "certificate-authority-data: " + Base64(tls.ca_pem()) + "\n";
  const std::string skip = "insecure-skip-tls-verify: true\n";
  struct Case {
    std::string name;
    std::string server, extra;  // the profile
    std::vector<std::string> args;
    const SandboxLogService* serves;  // else the command fails, asking at `origin`
    std::string origin;
  } cases[] = {
      {"no TLS settings", "http://127.0.0.1:1", "", {"-u", plain.host_port()}, &plain, ""},
      {"https without certificate authority data", "https://127.0.0.1:1", "", {"-u", plain.host_port()}, &plain, ""},
      {"certificate authority data", "https://127.0.0.1:1", ca, {"-u", tls.host_port()}, &tls, ""},
      {"verification switched off", "https://127.0.0.1:1", skip, {"-u", tls.host_port()}, &tls, ""},
      {"-k alone", "http://127.0.0.1:1", "", {"-u", tls.host_port(), "-k"}, &tls, ""},
      {"-k toward a plain service", "http://127.0.0.1:1", "", {"-u", plain.host_port(), "-k"}, nullptr,
       "https://" + plain.host_port()},
      {"no service URL", "http://127.0.0.1:1", "", {}, nullptr, "http://localhost"},
      {"no service URL, -k", "http://127.0.0.1:1", "", {"-k"}, nullptr, "https://localhost"},
  };
  // The reference is not const because the start time is appended to the case's own arguments.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    plain.ClearRequests();
    tls.ClearRequests();
    // A start time limits the command to one page, which is why exactly one request is expected
    // below.
    c.args.insert(c.args.end(), {"--timestamp", "1"});
    auto r = Run(c.server, c.args, c.extra);
    if (c.serves != nullptr) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("log line 1"), std::string::npos) << r.out;
      EXPECT_EQ(c.serves->Log().size(), 1u);
    } else {
      EXPECT_EQ(r.status, 1);
      // Nothing answers in these cases, so the scheme chosen is read from the URL in the error
      // message.
      EXPECT_TRUE(r.err.starts_with("error: Get \"" + c.origin + "/v1alpha1/logs?")) << r.err;
      EXPECT_EQ(plain.Log().size() + tls.Log().size(), 0u);
    }
  }
}

// A key-file token is obtained once and sent with every page while it has
// more than a minute left; one issued with less is obtained anew per page.
TEST_F(LogsE2E, AKeyFileTokenIsKeptUntilNearItsExpiry) {
  SandboxServer issuer("issuer.py", {"--jwt-secret", kSecret, "--client", "sa:sec:sa@example.com"});
  SandboxAPIServer api;
  // The instance's status names the issuer and the audience for the token, so the command has to
  // look the instance up before it can ask for one.
  api.Control("POST", "/_sandbox/seed",
              R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarInstance",
                  "metadata": {"name": "inst", "namespace": "org"}, "spec": {"availabilityMode": "zonal"},
                  "status": {"auth": {"type": "oauth2", "oauth2": {"issuerURL": ")" + issuer.url() +
                  R"(/", "audience": "urn:pulsar"}}}})");
  SandboxLogService logs({"--tls", "--jwt-secret", kSecret, "--lines", "2"});
  WriteFile(dir_.Path("key.json"),
            R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
  std::string extra = "logs:\n  service-url: " + logs.url() + "\n  instance: inst\n";

  // The service checks tokens here, and without a key file the command has none to send.
  auto anonymous = Run(api.url(), {"-k"}, extra);
  EXPECT_EQ(anonymous.status, 1);
  EXPECT_EQ(anonymous.err, "error: Unauthorized\n");

  const std::string instance = "/apis/cloud.corvane.io/v1alpha1/namespaces/org/pulsarinstances/inst";
  struct Case {
    std::string name;
    int lifetime;  // of the issued tokens, seconds
    bool follow;
    bool kept;  // one token for every page
  } cases[] = {
      {"two pages", 3600, false, true},
      {"following", 3600, true, true},
      {"near expiry at once", 30, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Changes the lifetime of tokens issued from now on; the issuer keeps running between the
    // cases.
    issuer.Control("POST", "/_sandbox/config", "{\"tokenLifetime\": " + std::to_string(c.lifetime) + "}");
    logs.ClearRequests();
    issuer.ClearRequests();
    api.ClearRequests();
    std::vector<std::string> args{"-k", "--key-file", dir_.Path("key.json")};
    if (c.follow) args.insert(args.end(), {"-f", "--timestamp", "1"});
    // Three pages when following, so that a kept token is seen on more than the usual two
    // requests.
    auto r = c.follow ? Follow(api.url(), args, logs, 3, extra) : Run(api.url(), args, extra);
    ASSERT_EQ(r.status, c.follow ? 128 + SIGKILL : 0) << r.err;
    EXPECT_NE(r.out.find("log line 2"), std::string::npos) << r.out;

    auto log = logs.Log();
    ASSERT_GE(log.size(), c.follow ? 3u : 2u);
    std::set<std::string> tokens;
    for (const auto& e : log) {
      std::string bearer = Header(e, "Authorization");
      // A JWT starts with "ey", the base64 form of the opening {" of its JSON header.
      EXPECT_TRUE(bearer.starts_with("Bearer ey")) << bearer;
      tokens.insert(bearer);
    }
    size_t grants = 0, lookups = 0;
    auto issued = nlohmann::json::parse(issuer.Requests()), looked_up = nlohmann::json::parse(api.Requests());
    // Each comparison adds 0 or 1, which counts the matching paths and passes over other requests.
    for (const auto& e : issued["items"]) grants += e["path"] == "/oauth/token";
    for (const auto& e : looked_up["items"]) lookups += e["path"] == instance;
    // Tokens, grants and instance lookups must agree. With a lifetime of 3600 s each is 1 however
    // many pages were read; with 30 s, below the one-minute margin, two pages need 2 of each.
    size_t want = c.kept ? 1 : log.size();
    EXPECT_EQ(tokens.size(), want);
    EXPECT_EQ(grants, want);
    EXPECT_EQ(lookups, want);
  }
}

// Neither the logged-in user's token nor a key file's goes to a log service
// over plain http, however the scheme is spelt; over https both do.
TEST(LogsTokens, GoOverTLSOnlyWhateverTheSchemesCase) {
  SandboxIssuer issuer({"--jwt-secret", kSecret, "--client", "sa:sec:sa@example.com"});
  SandboxAPIServer api({"--tls", "--jwt-secret", kSecret});
  api.Control("POST", "/_sandbox/seed",
              R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarInstance",
                  "metadata": {"name": "inst", "namespace": "org"}, "spec": {"availabilityMode": "zonal"},
                  "status": {"auth": {"type": "oauth2", "oauth2": {"issuerURL": ")" + issuer.url() +
                  R"(/", "audience": "urn:pulsar"}}}})");
  // Neither service is given a signing secret, so a run succeeds with or without a token and only
  // the recorded header tells them apart.
  SandboxLogService plain({"--lines", "1"}), tls({"--tls", "--lines", "1"});
  CvctlHome h;
  // Logs in with a service account, which provides the user's token for the first round; the
  // second round passes key.json from the same home explicitly.
  auto login = h.ActivateServiceAccount(issuer.url(), api.url(),
                                        "certificate-authority-data: " + Base64(api.ca_pem()) + "\n");
  ASSERT_EQ(login.status, 0) << login.out << login.err;
  struct Case {
    std::string scheme;
    const SandboxLogService* service;
    bool sent;
  } cases[] = {{"https", &tls, true}, {"http", &plain, false}, {"HTTP", &plain, false}, {"Http", &plain, false}};
  // Four spellings with two sources of token make eight runs, and each starts from a cleared
  // record so that exactly one request is found.
  for (const auto& c : cases) {
    for (bool key_file : {false, true}) {
      SCOPED_TRACE(c.scheme + (key_file ? " with a key file" : " as the user"));
      std::vector<std::string> args{"logs", "-u", c.scheme + "://" + c.service->host_port(), "-k", "-o", "org",
                                    "-i", "inst", "--name", "fn", "--pulsar-tenant", "public", "--pulsar-namespace",
                                    "default", "--timestamp", "1"};
      if (key_file) args.insert(args.end(), {"--key-file", h.home().Path("key.json")});
      c.service->ClearRequests();
      auto r = h.Cvctl(args);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      auto log = c.service->Log();
      ASSERT_EQ(log.size(), 1u) << log.dump();
      std::string bearer = Header(log[0], "Authorization");
      if (c.sent) {
        EXPECT_TRUE(bearer.starts_with("Bearer ey")) << bearer;
      } else {
        // The request itself must still be made; only the token is held back.
        EXPECT_EQ(bearer, "");
      }
    }
  }
}

}  // namespace
}  // namespace cv::e2e
