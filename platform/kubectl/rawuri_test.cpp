/*
 * Runs a table of raw values through CheckRequestURI and RawRequest, with one client shared by the
 * whole table. A value meant to be refused is compared by its error text and goes no further; an
 * accepted one is built into a GET whose URL is compared whole. The last value skips the check and
 * goes straight to the builder, and its failure is read through ErrorReport.
 */
#include "platform/kubectl/rawuri.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/kubectl/reporter.h"
#include "platform/rest/config.h"

namespace cv::kubectl {
namespace {

// What a --raw value asks the configured server for: its path and query
// only, or kubectl's reason for refusing it.
TEST(RawURITest, OnlyPathAndQueryGoToTheConfiguredServer) {
  rest::Config config;
  config.host = "http://127.0.0.1:1";
  auto client = rest::RESTClient::UnversionedFor(config);
  ASSERT_TRUE(client) << client.error().message();
  struct Case {
    std::string raw;
    std::optional<std::string> url;  // none: refused as `why` says
    std::string why;
  };
  // Scheme, user and host give way to the configured host, an empty path becomes "/" and the
  // fragment goes. The query is decoded and written anew with sorted keys: "x=2&x=1&a=%41&c" turns
  // into "a=A&c=&x=2&x=1", where the two values of x keep their order. Pairs with a bad escape or
  // a semicolon drop out silently, while a bad escape in the path or the fragment refuses the
  // value.
  const std::vector<Case> cases = {
      {"/apis/g/v/things", "http://127.0.0.1:1/apis/g/v/things", ""},
      {"/x?a=b&c=d#frag", "http://127.0.0.1:1/x?a=b&c=d", ""},
      {"https://elsewhere.example:8443/x?a=b", "http://127.0.0.1:1/x?a=b", ""},
      {"http://user:pw@elsewhere.example", "http://127.0.0.1:1/", ""},
      {"http://elsewhere.example?a=b", "http://127.0.0.1:1/?a=b", ""},
      {"//elsewhere.example/x", "http://127.0.0.1:1/x", ""},
      {"/version/", "http://127.0.0.1:1/version/", ""},
      {"/a%41 b?x=2&x=1&a=%41&c", "http://127.0.0.1:1/aA%20b?a=A&c=&x=2&x=1", ""},
      {"/x?a=%zz&b=1;c&d=1", "http://127.0.0.1:1/x?d=1", ""},
      {"x y", std::nullopt, "parse \"x y\": invalid URI for request"},
      {"-A", std::nullopt, "parse \"-A\": invalid URI for request"},
      {"1http://h/x", std::nullopt, "parse \"1http://h/x\": invalid URI for request"},
      {":x", std::nullopt, "parse \":x\": missing protocol scheme"},
      {"/a%zz", std::nullopt, "parse \"/a%zz\": invalid URL escape \"%zz\""},
      {"/x#%zz", std::nullopt, "parse \"/x#%zz\": invalid URL escape \"%zz\""},
      {"/x\ny", std::nullopt, "parse \"/x\\ny\": net/url: invalid control character in URL"},
      {"http://h:abc/x", std::nullopt, "parse \"http://h:abc/x\": invalid port \":abc\" after host"},
      {"http://a b/x", std::nullopt, "parse \"http://a b/x\": invalid character \" \" in host name"},
      {"http://[::1/x", std::nullopt, "parse \"http://[::1/x\": missing ']' in host"},
      // A zone escapes only what it could hold as it is.
      {"http://[fe80::1%25%41]/x", "http://127.0.0.1:1/x", ""},
      {"http://[fe80::1%25%2f]/x", std::nullopt, "parse \"http://[fe80::1%25%2f]/x\": invalid URL escape \"%2f\""},
      {"http://u^@h/x", std::nullopt, "parse \"http://u^@h/x\": net/url: invalid userinfo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto checked = CheckRequestURI(c.raw);
    if (!c.url) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message(), c.why);
      continue;
    }
    ASSERT_TRUE(checked) << checked.error().message();
    auto req = RawRequest(**client, "GET", c.raw);
    ASSERT_TRUE(req) << req.error().message();
    EXPECT_EQ(req->URL(), *c.url);
  }
  // A request URI that is no URL: the request fails as kubectl's does.
  auto authority = RawRequest(**client, "GET", "//h:abc/x");
  // ErrorReport says "Unable to connect" only when a transport failure is in the error's chain, so
  // the text below also pins the kind of error.
  ASSERT_FALSE(authority);
  EXPECT_EQ(ErrorReport(authority.error()), "Unable to connect to the server: invalid port \":abc\" after host\n");
}

}  // namespace
}  // namespace cv::kubectl
