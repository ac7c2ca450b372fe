#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace cv::json {
namespace {

TEST(Writer, GoEscapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"q\"\\", R"("q\"\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\xff", R"("\ufffd")"},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendQuoted(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(Writer, GoNumbers) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {1, "1"},         {1.5, "1.5"},       {0.1, "0.1"},           {1e20, "100000000000000000000"},
      {1e21, "1e+21"},  {1e-7, "1e-7"},     {0.000001, "0.000001"}, {-2.5e-10, "-2.5e-10"},
      {0, "0"},         {123456789.125, "123456789.125"},
      {1.2345678901234568e20, "123456789012345680000"}, {-3e17, "-300000000000000000"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendDouble(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(Writer, IndentLayout) {
  auto v = nlohmann::json::parse(R"({"b":[1,{"x":{}}],"a":[],"c":null})");
  EXPECT_EQ(Marshal(v), R"({"a":[],"b":[1,{"x":{}}],"c":null})");
  EXPECT_EQ(MarshalIndent(v, "  "),
            "{\n  \"a\": [],\n  \"b\": [\n    1,\n    {\n      \"x\": {}\n    }\n  ],\n"
            "  \"c\": null\n}");
}

TEST(Reader, LimitsAndErrors) {
  EXPECT_TRUE(Parse(R"({"a":[1,2]})").has_value());
  EXPECT_FALSE(Parse("{").has_value());
  std::string deep(50, '[');
  deep += std::string(50, ']');
  EXPECT_TRUE(Parse(deep).has_value());
  auto r = Parse(deep, {.max_depth = 10});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("nesting"), std::string::npos);
}

// A number beyond a double's range is an error, not an exception.
TEST(Reader, NumberOverflowIsAnError) {
  for (const char* text : {"3E514", R"({"p2c":1e999})", "[-1e400]"}) {
    EXPECT_FALSE(Parse(text).has_value()) << text;
  }
}

// Documents that hold a secret and do not parse: the error gives the position
// and the kind, neither the text read nor the library's tag.
TEST(Reader, ErrorsHideTheTextRead) {
  const std::string secret = "s3cr3t-VALUE";
  struct Case {
    std::string doc, kind;
  } cases[] = {
      {R"({"client_secret":")" + secret, "missing closing quote"},
      {R"({"access_token":")" + secret + R"(", )", "unexpected end of input"},
      {R"({"access_token":)" + secret + "}", "invalid literal"},
      {"{\"refresh_token\":\"" + secret + "\x01\"}", "control character"},
      {"{\"token\":\"" + secret + "\xff\"}", "ill-formed UTF-8"},
      {R"({"expiry":1e999, "a":")" + secret + R"("})", "number overflow"},
      {"{\"" + secret + "\" 1}", "expected ':'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto r = Parse(c.doc);
    ASSERT_FALSE(r.has_value());
    const std::string& msg = r.error().message();
    EXPECT_EQ(msg.find(secret.substr(0, 4)), std::string::npos) << msg;
    EXPECT_EQ(msg.find("json.exception"), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.kind), std::string::npos) << msg;
    EXPECT_EQ(msg.find("1e999"), std::string::npos) << msg;
  }
  auto r = Parse("{\n  \"a\": x");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("line 2, column 8"), std::string::npos) << r.error().message();
}

}  // namespace
}  // namespace cv::json
