/*
 * Feeds small tokens to the two claim readers and compares the exact text they return or print.
 * Most tokens come from MakeJWT, given a JSON payload and in some cases an algorithm name; the
 * malformed ones are plain strings. Tok puts each into an otherwise default oauth2 token, because
 * the readers look at access_token alone.
 */
#include "pkg/auth/claims.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "pkg/auth/testing/tokens.h"

namespace cv::auth {
namespace {

using testing::MakeJWT;

oauth2::Token Tok(std::string at) {
  oauth2::Token t;
  t.access_token = std::move(at);
  return t;
}

TEST(ExtractUserName, ReadsTheClaimWithoutVerifying) {
  struct Case {
    std::string token;
    std::string result;  // name, or the error text
    bool ok;
  } cases[] = {
      {MakeJWT(R"({"https://corvane.io/username":"alice@example.com","exp":1})"), "alice@example.com", true},
      {MakeJWT(R"({"https://corvane.io/username":""})", "HS256"), "", true},
      {MakeJWT(R"({"https://corvane.io/username":42})"), "access token contains an unsupported username claim", false},
      {MakeJWT(R"({"https://corvane.io/username":null})"), "access token contains an unsupported username claim", false},
      {MakeJWT(R"({"sub":"alice"})"), "access token doesn't contain a username claim", false},
      {"", "unable to decode the access token: token is malformed: token contains an invalid number of segments", false},
      {MakeJWT(R"({"https://corvane.io/username":"a"})", "XYZ"),
       "unable to decode the access token: token is unverifiable: signing method (alg) is unavailable", false},
  };
  for (const auto& c : cases) {
    auto r = ExtractUserName(Tok(c.token));
    // An ASSERT, because the next line dereferences the result or reads its error as c.ok says,
    // which is valid only when the two agree.
    ASSERT_EQ(r.has_value(), c.ok) << c.token;
    EXPECT_EQ(c.ok ? *r : r.error().message(), c.result);
  }
}

TEST(DumpToken, PrintsClaimsIndentedWithGoNumberForms) {
  std::ostringstream out;
  DumpToken(out, Tok(MakeJWT(R"({"sub":"u","exp":1718452800})")));
  EXPECT_EQ(out.str(), "{\n  \"exp\": 1718452800,\n  \"sub\": \"u\"\n}\n");

  std::ostringstream nums;
  DumpToken(nums, Tok(MakeJWT(
                      R"({"z":{"b":[1.5,1e21,123456789012345678901,-0.000001,1e-7,true,null],"a":{}},"<":"&"})")));
  // Keys come out sorted, with < and & escaped. 1e21 gains a plus sign, and 123456789012345678901
  // shows the rounding of a double: 123456789012345680000.
  EXPECT_EQ(nums.str(),
            "{\n"
            "  \"\\u003c\": \"\\u0026\",\n"
            "  \"z\": {\n"
            "    \"a\": {},\n"
            "    \"b\": [\n"
            "      1.5,\n"
            "      1e+21,\n"
            "      123456789012345680000,\n"
            "      -0.000001,\n"
            "      1e-7,\n"
            "      true,\n"
            "      null\n"
            "    ]\n"
            "  }\n"
            "}\n");

  // Two segments where a JWT has three: only the message is written, no JSON.
  std::ostringstream bad;
  DumpToken(bad, Tok("only.two"));
  EXPECT_EQ(bad.str(),
            "Unable to parse token.  Err: token is malformed: token contains an invalid number of segments\n");
}

}  // namespace
}  // namespace cv::auth
