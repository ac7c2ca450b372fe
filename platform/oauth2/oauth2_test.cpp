#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <thread>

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
  for (const auto& c : cases) {
    EXPECT_EQ(FormatRFC3339Nano(c.t, c.offset), c.text);
    auto p = ParseRFC3339(c.text);
    ASSERT_TRUE(p) << c.text << ": " << p.error().message();
    EXPECT_EQ(p->time, c.t) << c.text;
    EXPECT_EQ(p->utc_offset, c.offset) << c.text;
    EXPECT_FALSE(p->zero);
  }
  auto zero = ParseRFC3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->zero);
  for (const char* bad : {"", "2023-11-14", "2023-11-14T22:13:20", "2023-13-01T00:00:00Z",
                          "2023-02-30T00:00:00Z", "2023-11-14T22:13:20.Z",
                          "2023-11-14T22:13:20Zjunk", "2023-11-14 22:13:20Z"}) {
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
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

}  // namespace
}  // namespace cv::oauth2
