#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/stack.h"
#include "platform/json/decoder.h"
#include "platform/json/reader.h"
#include "platform/json/scanner.h"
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

// Long texts are scanned many bytes at a time: an escape at any place of a
// block, or next to a block's end, is still found.
TEST(Writer, EscapesAtEveryPlaceOfALongText) {
  struct Case {
    std::string in, want;
  } specials[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"<", "\\u003c"}, {">", "\\u003e"}, {"&", "\\u0026"},
      {"\n", "\\n"}, {std::string(1, '\0'), "\\u0000"}, {"\x1f", "\\u001f"}, {"\x7f", "\x7f"},
      {"\xc3\xa9", "\xc3\xa9"}, {"\xff", "\\ufffd"}, {"\xe2\x80\xa8", "\\u2028"},
  };
  for (const auto& c : specials) {
    for (size_t before = 0; before <= 40; ++before) {
      std::string pad(before, 'a'), tail(40 - before, ' ');
      std::string out;
      AppendQuoted(out, pad + c.in + tail);
      EXPECT_EQ(out, "\"" + pad + c.want + tail + "\"") << before << " " << c.want;
    }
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

// Documents that do not parse fail with Go's texts (as kubectl shows them
// for a server's answer), which name no more of the text than the byte
// refused or a number's literal: a secret in the text is not shown.
TEST(Reader, ErrorsAreGosAndShowNoMoreThanTheByteRefused) {
  const std::string secret = "s3cr3t-VALUE";
  struct Case {
    std::string doc, message;
  } cases[] = {
      {R"({"client_secret":")" + secret, "unexpected end of JSON input"},
      {R"({"access_token":")" + secret + R"(", )", "unexpected end of JSON input"},
      {R"({"access_token":)" + secret + "}", "invalid character 's' looking for beginning of value"},
      {R"({"access_token":t)" + secret + "}", "invalid character 's' in literal true (expecting 'r')"},
      {"{\"refresh_token\":\"" + secret + "\x01\"}", "invalid character '\\x01' in string literal"},
      {"{\"token\":\"" + secret + "\\" + "q\"}", "invalid character 'q' in string escape code"},
      {R"({"expiry":1e999, "a":")" + secret + R"("})", "json: cannot unmarshal number 1e999 into Go value of type float64"},
      {"{\"" + secret + "\" 1}", "invalid character '1' after object key"},
      // kubectl's words for an API server's answer of each of these.
      {"{} x", "invalid character 'x' after top-level value"},
      {"\xef\xbb\xbf{}", "invalid character '\xc3\xaf' looking for beginning of value"},
      {R"({"kind":)", "unexpected end of JSON input"},
      {"{\n  \"a\": x", "invalid character 'x' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto r = Parse(c.doc);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(r.error().message().find("s3"), std::string::npos);
  }
  // Invalid UTF-8 and lone surrogates are no error: they read as U+FFFD.
  auto bad = Parse("{\"token\":\"" + secret + "\xff\\ud800\"}");
  ASSERT_TRUE(bad.has_value()) << bad.error().message();
  EXPECT_EQ((*bad)["token"], secret + "\xef\xbf\xbd\xef\xbf\xbd");
}

// Go's texts and offsets (what kubectl reports for a JSON manifest), from
// both of the scanner's paths: the stream decoder steps every byte through
// the state machine, the check of one value (every other reader's) takes
// what it can on the fast path.
TEST(Decoder, SyntaxErrorsAsGoTellsThem) {
  struct Case {
    std::string text, message;
    size_t offset;
  } cases[] = {
      {R"({"a": 1,})", "invalid character '}' looking for beginning of object key string", 9},
      {R"({'a': 1})", "invalid character '\\'' looking for beginning of object key string", 2},
      {R"({"a": NaN})", "invalid character 'N' looking for beginning of value", 7},
      {"{\"a\": \"x\ty\"}", "invalid character '\\t' in string literal", 9},
      {R"({"a": -x})", "invalid character 'x' in numeric literal", 8},
      {R"({"a": 1.x})", "invalid character 'x' after decimal point in numeric literal", 9},
      {R"({"a": 1ex})", "invalid character 'x' in exponent of numeric literal", 9},
      {R"({"a": trux})", "invalid character 'x' in literal true (expecting 'e')", 10},
      {R"({"a": nul})", "invalid character '}' in literal null (expecting 'l')", 10},
      {R"({"a": "\q"})", "invalid character 'q' in string escape code", 9},
      {R"({"a": "\u12x4"})", "invalid character 'x' in \\u hexadecimal character escape", 12},
      {R"({"a": 01})", "invalid character '1' after object key:value pair", 8},
      {R"({"a" 1})", "invalid character '1' after object key", 6},
      {R"({"a": [1 2]})", "invalid character '2' after array element", 10},
      {R"({"a": [1,]})", "invalid character ']' looking for beginning of value", 10},
      {"{\"a\": [1,\x01]}", "invalid character '\\x01' looking for beginning of value", 10},
      {"{\"a\": [1,\x7f]}", "invalid character '\\x7f' looking for beginning of value", 10},
      {"{\"a\": [1,\\]}", "invalid character '\\\\' looking for beginning of value", 10},
      // A byte is shown as the rune of its value.
      {"\xc2\xa0{}", "invalid character '\xc3\x82' looking for beginning of value", 1},
      {" \xa0", "invalid character '\\u00a0' looking for beginning of value", 2},
      {"\x85", "invalid character '\\u0085' looking for beginning of value", 1},
      {"{\"a\": [1,\xc3\xa9]}", "invalid character '\xc3\x83' looking for beginning of value", 10},
      {"{\"a\": " + std::string(10000, '[') + std::string(10000, ']') + "}",
       "invalid character '[' exceeded max depth", 6 + 10000},
  };
  // The stream decoder's failure.
  auto decode = [](const std::string& text) -> std::pair<std::string, size_t> {
    Decoder d(text);
    std::string_view raw;
    auto r = d.Next(raw);
    while (r && *r) r = d.Next(raw);
    if (r) return {"no error", 0};
    const auto* syntax = r.error().As<SyntaxError>();
    return {r.error().message(), syntax != nullptr ? syntax->offset : std::string::npos};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(decode(c.text), std::pair(c.message, c.offset));
    auto fault = CheckValid(c.text);
    ASSERT_TRUE(fault);
    EXPECT_EQ(std::pair(fault->message, fault->offset), std::pair(c.message, c.offset));
  }
  // A second value in a stream is refused as a value of its own; the check
  // of one value refuses it after the first.
  const std::string two = "{\"a\": 1}\n---\nb: 2\n";
  EXPECT_EQ(decode(two), std::pair(std::string("invalid character '-' in numeric literal"), size_t{11}));
  auto fault = CheckValid(two);
  ASSERT_TRUE(fault);
  EXPECT_EQ(std::pair(fault->message, fault->offset),
            std::pair(std::string("invalid character '-' after top-level value"), size_t{10}));
  // Cut short: Go's io.ErrUnexpectedEOF, not a syntax error.
  for (std::string text : {"  {", R"({"a": 1)", R"({"a": "x)", "{\"a\": 1}\n{\"b\""}) {
    Decoder d(text);
    std::string_view raw;
    auto r = d.Next(raw);
    while (r && *r) r = d.Next(raw);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), "unexpected EOF");
    EXPECT_EQ(r.error().As<SyntaxError>(), nullptr);
  }
}

TEST(Decoder, ValuesOneAfterAnother) {
  const std::string text = "{\"a\":1}{\"b\":2}\n 5 \"s\"null[1]\n \t\n";
  Decoder d(text);
  std::vector<std::pair<std::string, size_t>> got;
  std::string_view raw;
  while (true) {
    auto r = d.Next(raw);
    ASSERT_TRUE(r) << r.error().message();
    if (!*r) break;
    got.emplace_back(raw, d.Offset());
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, size_t>>{
                     {"{\"a\":1}", 0}, {"{\"b\":2}", 7}, {"5", 16}, {"\"s\"", 18}, {"null", 21}, {"[1]", 25}}));
  auto after = d.Next(raw);
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
  // A syntax error ends the stream.
  Decoder bad("{} x {}");
  ASSERT_TRUE(bad.Next(raw));
  EXPECT_FALSE(bad.Next(raw));
  auto again = bad.Next(raw);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "invalid character 'x' looking for beginning of value");
}

TEST(Unmarshal, AsGoDecodesAnInterface) {
  auto v = Unmarshal(R"({"pair": "\ud83d\ude00", "lone": "\ud83dz", "low": "\ude00\ud83d\ude00",)"
                     R"( "then": "\ud83d\u0041", "esc": "\u0000\/\"\\\b\f\n\r\t",)"
                     "\"bytes\": \"\xff\xe2\x82\xed\xa0\x80\xc3\xa9\", "
                     R"("int": -9223372036854775808, "uint": 18446744073709551615, "over": 18446744073709551616,)"
                     R"( "zero": -0, "float": 1.0, "exp": 1E2, "tiny": 1e-400, "list": [true, false, null, {}, []]})");
  ASSERT_TRUE(v) << v.error().message();
  nlohmann::json want = {
      {"pair", "\xf0\x9f\x98\x80"},
      {"lone", "\xef\xbf\xbdz"},
      {"low", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {"then", "\xef\xbf\xbd" "A"},
      {"esc", std::string("\0/\"\\\b\f\n\r\t", 9)},
      {"bytes", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xc3\xa9"},
      {"int", INT64_MIN},
      {"uint", UINT64_MAX},
      {"over", 18446744073709551616.0},
      {"zero", 0},
      {"float", 1.0},
      {"exp", 100.0},
      {"tiny", 0.0},
      {"list", {true, false, nullptr, nlohmann::json::object(), nlohmann::json::array()}},
  };
  EXPECT_EQ(*v, want);
  EXPECT_TRUE((*v)["int"].is_number_integer() && (*v)["uint"].is_number_unsigned() && (*v)["float"].is_number_float());

  // Beyond a double's range: Go's type error, the first of them.
  for (const char* text : {R"({"a": [1e400, -1e400]})", R"([1e400])"}) {
    auto big = Unmarshal(text);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message(), "json: cannot unmarshal number 1e400 into Go value of type float64");
  }
  // A syntax error goes before it.
  auto both = Unmarshal(R"([1e400, x])");
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message(), "invalid character 'x' looking for beginning of value");
  auto trailing = Unmarshal(R"({} x)");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().message(), "invalid character 'x' after top-level value");
  EXPECT_EQ(trailing.error().As<SyntaxError>()->offset, 4u);
}

// Repeats within an object (the key as decoded), the inner ones first; the
// later value wins.
TEST(Unmarshal, RepeatedKeys) {
  const std::string text = R"({"x": 1, "y": {"a": 1, "a": 2}, "\u0078": {"b": [{"c": 1, "c": 3}]}, "a": 0})";
  std::vector<std::pair<std::string, size_t>> repeats;
  auto v = Unmarshal(text, {.repeated_key = [&](std::string_view key, size_t at) { repeats.emplace_back(key, at); }});
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(*v, nlohmann::json::parse(R"({"x": {"b": [{"c": 3}]}, "y": {"a": 2}, "a": 0})"));
  EXPECT_EQ(repeats, (std::vector<std::pair<std::string, size_t>>{
                         {"a", text.find("2}")}, {"c", text.find("3}")}, {"x", text.find("{\"b\"")}}));
}

// The runs of plain string bytes the scanner skips at once (16, 8 and 1 at a
// time): each byte that ends one is found at every place in a run.
TEST(Scanner, PlainRunsEndAtTheFirstSpecialByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool ends_string = c == '"' || c == '\\' || b < 0x20;
    const bool ends_ascii = ends_string || b >= 0x80;
    for (size_t at = 0; at < 40; ++at) {
      std::string text(41, 'a');
      text[at] = c;
      // A byte that ends a run after it, which must not be found first.
      text[40] = '"';
      EXPECT_EQ(PlainStringEnd(text, 0), ends_string ? at : 40) << b << " at " << at;
      EXPECT_EQ(PlainAsciiEnd(text, 0), ends_ascii ? at : 40) << b << " at " << at;
    }
  }
}

// Nesting to Go's limit, read and written on a small stack (as a thread
// other than a command's has): nothing recurses per level; one level more is
// refused with each reader's text.
TEST(Depth, TenThousandLevelsOnASmallStack) {
  auto nest = [](size_t n) { return std::string(n, '[') + "{\"a\":1}" + std::string(n, ']'); };
  const std::string ok = nest(kMaxNestingDepth - 1), over = nest(kMaxNestingDepth);
  internal::RunOnNewStack(size_t{256} << 10, [&] {
    auto parsed = Parse(ok);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(Marshal(*parsed), ok);
    auto indented = Parse(MarshalIndent(*parsed, "  "));
    ASSERT_TRUE(indented) << indented.error().message();
    EXPECT_EQ(Marshal(*indented), ok);
    auto unmarshaled = Unmarshal(ok);
    ASSERT_TRUE(unmarshaled) << unmarshaled.error().message();
    const std::string twice = ok + ok;
    Decoder d(twice);
    std::string_view raw;
    auto first = d.Next(raw);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(*first);
    EXPECT_EQ(raw, ok);

    auto parse_over = Parse(over);
    ASSERT_FALSE(parse_over);
    EXPECT_EQ(parse_over.error().message(), "JSON nesting exceeds the limit of 10000");
    auto unmarshal_over = Unmarshal(over);
    ASSERT_FALSE(unmarshal_over);
    EXPECT_EQ(unmarshal_over.error().message(), "invalid character '{' exceeded max depth");
    EXPECT_EQ(unmarshal_over.error().As<SyntaxError>()->offset, kMaxNestingDepth + 1);
    Decoder over_d(over);
    auto next_over = over_d.Next(raw);
    ASSERT_FALSE(next_over);
    EXPECT_EQ(next_over.error().message(), "invalid character '{' exceeded max depth");
  });
}

}  // namespace
}  // namespace cv::json
