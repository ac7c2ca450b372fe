#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <tuple>

#include "platform/base/base64.h"
#include "platform/base/clock.h"
#include "platform/base/date.h"
#include "platform/base/error.h"
#include "platform/base/path.h"
#include "platform/base/stack.h"
#include "platform/base/exit.h"
#include "platform/base/text.h"

namespace cv {
namespace {

const ErrorId kNotFound{"thing not found"};

struct CodeDetail : ErrorDetail {
  int code = 0;
};

Result<int> Half(int x) {
  if (x % 2) return Fail("odd");
  return x / 2;
}

Result<int> Quarter(int x) {
  CV_ASSIGN_OR_RETURN(int h, Half(x));
  CV_ASSIGN_OR_RETURN(int q, Half(h));
  return q;
}

TEST(Error, WrapKeepsIdentityAndDetail) {
  auto d = std::make_shared<CodeDetail>();
  d->code = 7;
  Error inner("bad", d);
  Error e = Error::Wrap("LoadGrant", Error::Wrap("outer", Error::Of(kNotFound)));
  EXPECT_EQ(e.message(), "LoadGrant: outer: thing not found");
  EXPECT_TRUE(e.Is(kNotFound));
  EXPECT_EQ(e.As<CodeDetail>(), nullptr);
  Error w = Error::Wrap("ctx", inner);
  ASSERT_NE(w.As<CodeDetail>(), nullptr);
  EXPECT_EQ(w.As<CodeDetail>()->code, 7);
  EXPECT_FALSE(w.Is(kNotFound));
  // Same text is not the same identity.
  EXPECT_FALSE(Error("thing not found").Is(kNotFound));
}

TEST(Error, Macros) {
  EXPECT_EQ(*Quarter(8), 2);
  EXPECT_EQ(Quarter(6).error().message(), "odd");
}

// Only ASCII letters change case; UTF-8 bytes pass through.
TEST(Text, AsciiCase) {
  EXPECT_EQ(AsciiLower("Content-Type: ÄB\xff"), "content-type: Äb\xff");
  EXPECT_EQ(AsciiUpper("g-1e+06 ä"), "G-1E+06 ä");
  EXPECT_TRUE(EqualFoldAscii("Bearer", "bEARER"));
  EXPECT_FALSE(EqualFoldAscii("Bearer", "Bearer "));
  EXPECT_FALSE(EqualFoldAscii("\xc3\xa4", "\xc3\x84"));  // ä and Ä differ outside ASCII
}

TEST(Text, Utf8Len) {
  struct Case {
    std::string_view in;
    size_t want;
  } cases[] = {
      {"a", 1}, {"\xc3\xa9", 2}, {"\xe2\x80\xae", 3}, {"\xf0\x9f\x98\x80", 4},
      {"\xc0\x80", 0},          // overlong
      {"\xe0\x80\x80", 0},      // overlong
      {"\xed\xa0\x80", 0},      // surrogate
      {"\xf4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xe2\x80", 0},          // cut short
      {"\x80", 0},              // lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Len(c.in, 0), c.want) << GoQuote(c.in);
}

// One U+FFFD for each byte that starts no valid sequence, as Go's JSON
// encoding writes it, where DecodeText has one for a cut-short sequence.
TEST(Text, ReplaceInvalidUtf8ReplacesByteByByte) {
  const std::string kError = "\xef\xbf\xbd";
  struct Case {
    std::string_view in;
    std::string want;
  } cases[] = {
      {"a\xc3\xa9\xf0\x9f\x98\x80", "a\xc3\xa9\xf0\x9f\x98\x80"},
      {"\xe2\x80x", kError + kError + "x"},         // cut short
      {"\xc0\x80", kError + kError},                // overlong
      {"\xed\xa0\x80", kError + kError + kError},  // surrogate
      {"\xff", kError},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceInvalidUtf8(c.in), c.want) << GoQuote(c.in);
  EXPECT_EQ(DecodeText("\xe2\x80x"), kError + "x");
}

// A file's text: a byte order mark chooses UTF-8 taken as it is or UTF-16;
// without one, ill-formed UTF-8 is mended. Decoded in parts, cut anywhere,
// the text is the same.
TEST(Text, DecodeTextInParts) {
  const std::string kError = "\xef\xbf\xbd";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" "b", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" "b"},
      // Cut short, a stray byte, overlong, a surrogate, past U+10FFFF, cut short.
      {"\xe2\x82\xff\xc0\x80\xed\xa0\x80\xf4\x90x\xe2", [&] {
         std::string nine;
         for (int i = 0; i < 9; ++i) nine += kError;
         return nine + "x" + kError;
       }()},
      {"\xEF\xBB\xBF" "a\xff", "a\xff"},
      {"\xEF\xBB", kError},
      // Little endian: "a", a pair, a lone high and a lone low surrogate, an odd byte.
      {std::string("\xFF\xFE" "a\0\x3d\xd8\x00\xde\x3d\xd8x\0\0\xdc" "b", 15),
       "a\xf0\x9f\x98\x80" + kError + "x" + kError + kError},
      {std::string("\xFE\xFF\0a\xd8\x3d\xde\x00\xd8\x3d", 10), "a\xf0\x9f\x98\x80" + kError},
      {"\xFF", kError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(GoQuote(c.in));
    EXPECT_EQ(DecodeText(c.in), c.want);
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      std::string out;
      TextDecoder d;
      d.Decode(std::string_view(c.in).substr(0, cut), false, out);
      d.Decode(std::string_view(c.in).substr(cut), true, out);
      EXPECT_EQ(out, c.want) << cut;
    }
    std::string out;
    TextDecoder d;
    for (char ch : c.in) d.Decode(std::string_view(&ch, 1), false, out);
    d.Decode({}, true, out);
    EXPECT_EQ(out, c.want);
  }
}

// Encodes at each length boundary; what is no rune becomes U+FFFD.
TEST(Text, AppendRune) {
  const std::string_view kError = "\xef\xbf\xbd";
  struct Case {
    int64_t r;
    std::string_view want;
    bool valid;
  } cases[] = {
      {0, std::string_view("\0", 1), true},
      {0x7F, "\x7f", true},
      {0x80, "\xc2\x80", true},
      {0x7FF, "\xdf\xbf", true},
      {0x800, "\xe0\xa0\x80", true},
      {0xD7FF, "\xed\x9f\xbf", true},
      {0xD800, kError, false},  // surrogates
      {0xDFFF, kError, false},
      {0xE000, "\xee\x80\x80", true},
      {0xFFFD, kError, true},
      {0xFFFF, "\xef\xbf\xbf", true},
      {0x10000, "\xf0\x90\x80\x80", true},
      {0x10FFFF, "\xf4\x8f\xbf\xbf", true},
      {0x110000, kError, false},
      {0xFFFFFFFF, kError, false},
      {-1, kError, false},
      {INT64_MIN, kError, false},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    AppendRune(out, c.r);
    EXPECT_EQ(out, "x" + std::string(c.want)) << c.r;
    EXPECT_EQ(ValidRune(c.r), c.valid) << c.r;
  }
  // Every rune decodes back to itself.
  for (int64_t r = 0; r <= 0x10FFFF; ++r) {
    if (!ValidRune(r)) continue;
    std::string out;
    AppendRune(out, r);
    auto [got, n] = DecodeRune(out, 0);
    ASSERT_EQ(got, r);
    ASSERT_EQ(static_cast<size_t>(n), out.size()) << r;
  }
}

// The decoder reads as Go's encoding/base64 does, offsets included.
TEST(Base64, DecodesAsGoDoes) {
  struct Case {
    std::string_view in;
    Base64Encoding enc;
    std::string_view want;  // decoded, or the error
  } cases[] = {
      {"", kStdEncoding, ""},
      {"aGVsbG8=", kStdEncoding, "hello"},
      {"aGVs\r\nbG8h", kStdEncoding, "hello!"},
      {"aGVsbA=\n=", kStdEncoding, "hell"},
      {"-_8=", kURLEncoding, "\xfb\xff"},
      {"-_8", kRawURLEncoding, "\xfb\xff"},
      {"+/8", kRawStdEncoding, "\xfb\xff"},
      {"%%", kStdEncoding, "illegal base64 data at input byte 0"},
      {"aGVsbG8", kStdEncoding, "illegal base64 data at input byte 4"},    // quantum cut short
      {"aGVsbA=", kStdEncoding, "illegal base64 data at input byte 7"},    // one '=' of two
      {"aGVsbA=x", kStdEncoding, "illegal base64 data at input byte 6"},
      {"aGVsbG8=aGVs", kStdEncoding, "illegal base64 data at input byte 8"},  // data after padding
      {"a===", kStdEncoding, "illegal base64 data at input byte 1"},
      {"aGVsb", kRawStdEncoding, "illegal base64 data at input byte 4"},   // a lone sixth of a byte
      {"aGVsbG8=", kRawStdEncoding, "illegal base64 data at input byte 7"},
      {"+/8=", kURLEncoding, "illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    auto got = Base64Decode(c.in, c.enc);
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << GoQuote(c.in);
  }
}

TEST(Base64, EncodesEachEncoding) {
  for (std::string_view in : {"", "h", "he", "hel", "\xfb\xff\xbf"}) {
    for (Base64Encoding enc : {kStdEncoding, kURLEncoding, kRawStdEncoding, kRawURLEncoding}) {
      std::string text = Base64Encode(in, enc);
      EXPECT_EQ(text.size() % 4 == 0, enc.padded || in.size() % 3 == 0) << text;
      auto back = Base64Decode(text, enc);
      ASSERT_TRUE(back) << text;
      EXPECT_EQ(*back, in);
    }
  }
  EXPECT_EQ(Base64Encode("\xfb\xff\xbf\xfe"), "+/+//g==");
  EXPECT_EQ(Base64Encode("\xfb\xff\xbf\xfe", kRawURLEncoding), "-_-__g");
}

TEST(Date, CivilDatesBothWays) {
  struct Case {
    int64_t unix;
    CivilTime want;
  } cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {-1, {1969, 12, 31, 23, 59, 59}},
      {951782400, {2000, 2, 29, 0, 0, 0}},
      {4107542399, {2100, 2, 28, 23, 59, 59}},
      {-62135596800, {1, 1, 1, 0, 0, 0}},
      {253402300799, {9999, 12, 31, 23, 59, 59}},
  };
  for (const auto& c : cases) {
    CivilTime t = CivilFromUnix(c.unix);
    EXPECT_EQ((std::tuple{t.year, t.month, t.day, t.hour, t.minute, t.second}),
              (std::tuple{c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute, c.want.second}))
        << c.unix;
    EXPECT_EQ(DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second, c.unix);
  }
}

// Go's texts of time.Parse(time.RFC3339, ...), as kubectl shows them for
// creationTimestamp values (layout "2006-01-02T15:04:05Z07:00"); a month,
// day, hour, minute or second out of range is told apart.
TEST(Date, RFC3339AsGoParsesIt) {
  const std::string layout = " as \"2006-01-02T15:04:05Z07:00\": cannot parse ";
  struct Case {
    std::string value, want;  // "" for a time that parses
  } cases[] = {
      {"2001-12-14", "parsing time \"2001-12-14\"" + layout + "\"\" as \"T\""},
      {"x", "parsing time \"x\"" + layout + "\"x\" as \"2006\""},
      {"20x1-12-14T10:00:00Z", "parsing time \"20x1-12-14T10:00:00Z\"" + layout + "\"20x1-12-14T10:00:00Z\" as \"2006\""},
      {"2001-1-14T10:00:00Z", "parsing time \"2001-1-14T10:00:00Z\"" + layout + "\"1-14T10:00:00Z\" as \"01\""},
      {"2001-13-01T00:00:00Z", "parsing time \"2001-13-01T00:00:00Z\": month out of range"},
      {"2001-00-01T00:00:00Z", "parsing time \"2001-00-01T00:00:00Z\": month out of range"},
      {"2001-02-29T00:00:00Z", "parsing time \"2001-02-29T00:00:00Z\": day out of range"},
      {"2001-12-32T10:00:00Z", "parsing time \"2001-12-32T10:00:00Z\": day out of range"},
      {"2000-02-29T00:00:00Z", ""},
      {"2001-12-14T24:00:00Z", "parsing time \"2001-12-14T24:00:00Z\": hour out of range"},
      {"2001-12-14T1:00:00Z", ""},
      {"2001-12-14T10:60:00Z", "parsing time \"2001-12-14T10:60:00Z\": minute out of range"},
      {"2001-12-14T10:00:60Z", "parsing time \"2001-12-14T10:00:60Z\": second out of range"},
      {"2001-12-14T10:00:00.123Z", ""},
      {"2001-12-14T10:00:00+01:00", ""},
      {"2001-12-14T10:00:00+0100", "parsing time \"2001-12-14T10:00:00+0100\"" + layout + "\"+0100\" as \"Z07:00\""},
      {"2001-12-14T10:00:00+25:00", "parsing time \"2001-12-14T10:00:00+25:00\": time zone offset hour out of range"},
      {"2001-12-14T10:00:00+01:61", "parsing time \"2001-12-14T10:00:00+01:61\": time zone offset minute out of range"},
      {"2001-12-14T10:00:00 01:00", "parsing time \"2001-12-14T10:00:00 01:00\"" + layout + "\" 01:00\" as \"Z07:00\""},
      {"2001-12-14T10:00:00Zjunk", "parsing time \"2001-12-14T10:00:00Zjunk\": extra text: \"junk\""},
      {"2001-12-14t10:00:00Z", "parsing time \"2001-12-14t10:00:00Z\"" + layout + "\"t10:00:00Z\" as \"T\""},
      {"2001-12-14T10:00:00z", "parsing time \"2001-12-14T10:00:00z\"" + layout + "\"z\" as \"Z07:00\""},
      {"2001-12-14T10:00:00.Z", "parsing time \"2001-12-14T10:00:00.Z\"" + layout + "\".Z\" as \"Z07:00\""},
      {"2001-12-14T10:00:00Z\xc3\xa9",
       "parsing time \"2001-12-14T10:00:00Z\\xc3\\xa9\": extra text: \"\\xc3\\xa9\""},
      // kubectl shows DEL as it is; it is escaped here, as every control.
      {"2001-12-14T10:00:00Z\x7f\x1b", "parsing time \"2001-12-14T10:00:00Z\\x7f\\x1b\": extra text: \"\\x7f\\x1b\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto t = ParseRFC3339(c.value);
    EXPECT_EQ(t ? "" : t.error().message(), c.want);
    if (!t) {
      EXPECT_EQ(t.error().Is(kTimeFieldOutOfRange),
                c.want.ends_with(" out of range") && c.want.find("zone") == std::string::npos);
    }
  }
}

// What is read: the date and time as written, the fraction to nine digits
// and the zone; under each rule that keeps RFC 3339's own, what that rule
// alone reads differently from Go.
TEST(Date, RFC3339ValuesAndRules) {
  struct Value {
    const char* text;
    Rfc3339Rules rules;
    int64_t unix;
    int32_t nanos, offset;
  } values[] = {
      {"2001-12-14T10:00:00Z", {}, 1008324000, 0, 0},
      {"2001-12-14T15:30:00.5+05:30", {}, 1008324000, 500000000, 19800},
      {"2001-12-14T10:00:00,1234567899Z", {}, 1008324000, 123456789, 0},
      {"2001-12-14T09:59:00-00:01", {}, 1008324000, 0, -60},
      {"2001-12-15T10:01:00+24:01", {}, 1008324000, 0, 86460},
      {"2001-12-14T09:59:60Z", {.rfc_seconds = true}, 1008324000, 0, 0},
      {"0000-12-31T23:00:00-01:00", {}, -62135596800, 0, -3600},
  };
  for (const auto& v : values) {
    auto t = ParseRFC3339(v.text, v.rules);
    ASSERT_TRUE(t) << v.text << ": " << t.error().message();
    EXPECT_EQ((std::tuple{t->UnixSeconds(), t->nanos, t->utc_offset}), (std::tuple{v.unix, v.nanos, v.offset}))
        << v.text;
  }
  EXPECT_EQ(ParseRFC3339("2001-12-14T09:59:60Z", {.rfc_seconds = true})->civil.second, 60u);

  const Rfc3339Rules lower{.lower_case = true}, fields{.rfc_fields = true}, seconds{.rfc_seconds = true};
  struct Case {
    const char* text;
    bool go, lower_case, rfc_fields, rfc_seconds;  // read by each rule alone
  } cases[] = {
      {"2001-12-14t10:00:00z", false, true, false, false},
      {"2001-12-14T10:00:00.5z", false, true, false, false},
      {"2001-12-14T1:00:00Z", true, true, false, true},
      {"2001-12-14T10:00:00+24:00", true, true, false, true},
      {"2001-12-14T10:00:00-23:60", true, true, false, true},
      {"2001-12-14T10:00:00+23:59", true, true, true, true},
      {"2001-12-14T10:00:60Z", false, false, false, true},
      {"2001-12-14T10:00:61Z", false, false, false, false},
      {"2001-12-14T10:00:00,5Z", true, true, true, false},
      {"2001-12-14T10:00:00.5Z", true, true, true, true},
      {"2001-12-14x10:00:00Z", false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseRFC3339(c.text).has_value(), c.go) << c.text;
    EXPECT_EQ(ParseRFC3339(c.text, lower).has_value(), c.lower_case) << c.text;
    EXPECT_EQ(ParseRFC3339(c.text, fields).has_value(), c.rfc_fields) << c.text;
    EXPECT_EQ(ParseRFC3339(c.text, seconds).has_value(), c.rfc_seconds) << c.text;
  }
  // RFC 3339's ranges of the offset are Go's texts with RFC 3339's limits.
  EXPECT_EQ(ParseRFC3339("2001-12-14T10:00:00+24:00", fields).error().message(),
            "parsing time \"2001-12-14T10:00:00+24:00\": time zone offset hour out of range");
  EXPECT_EQ(ParseRFC3339("2001-12-14T1:00:00Z", fields).error().message(),
            "parsing time \"2001-12-14T1:00:00Z\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"1:00:00Z\" as \"15\"");
}

TEST(Clock, ArithmeticSaturatesAsGos) {
  using namespace std::chrono;
  const TimePoint now(seconds(1700000000));
  const int64_t now_ns = 1700000000 * int64_t{1000000000};
  struct Since {
    int64_t seconds, nanos;
    int64_t want;
  } since[] = {
      {1700000000 - 5, 0, 5000000000},
      {1700000000, 1, -1},
      {1700000000 - INT64_MAX / 1000000000, -(INT64_MAX % 1000000000) + now_ns % 1000000000, INT64_MAX},
      {-INT64_MAX / 1000000000 - 1, 0, INT64_MAX},
      {INT64_MAX / 1000000000 + 1700000000, 0, -INT64_MAX / 1000000000 * 1000000000},
      {INT64_MAX / 1000000000 + 1700000001, 0, INT64_MIN},
      {-62135596800, 0, INT64_MAX},    // 0001-01-01
      {13569465600, 0, INT64_MIN},     // 2400-01-01
      {INT64_MAX, 999999999, INT64_MIN},
      {INT64_MIN, 0, INT64_MAX},
  };
  for (const auto& c : since) {
    EXPECT_EQ(SinceSaturated(now, c.seconds, c.nanos).count(), c.want) << c.seconds << "s " << c.nanos << "ns";
  }
  EXPECT_EQ(AddSaturated(now, seconds(90)), now + seconds(90));
  EXPECT_EQ(AddSaturated(now, seconds(-1700000000)), TimePoint());
  EXPECT_EQ(AddSaturated(now, seconds(INT64_MAX / 1000000000)), TimePoint::max());
  EXPECT_EQ(AddSaturated(now, seconds(INT64_MAX)), TimePoint::max());
  EXPECT_EQ(AddSaturated(now, seconds(INT64_MIN)), TimePoint::min());
  EXPECT_EQ(AddSaturated(TimePoint::max(), seconds(-1)), TimePoint::max() - seconds(1));
}

TEST(Text, GoQuoteEscapesWhatCouldHideText) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"a\"b\\c\n\t\x01\x7f", R"("a\"b\\c\n\t\x01\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff\xc3", R"("\xff\xc3")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                  // a surrogate is not UTF-8
      {"ab\xe2\x80\xaeqwe", R"("ab\u202eqwe")"},              // right-to-left override
      {"\xe2\x81\xa6x\xe2\x81\xa9", R"("\u2066x\u2069")"},    // isolates
      {"a\xe2\x80\x8b\xe2\x80\x8f", R"("a\u200b\u200f")"},    // zero-width space, RTL mark
      {"\xef\xbb\xbf\xc2\xad\xc2\x85", R"("\ufeff\u00ad\u0085")"},  // BOM, soft hyphen, C1
      {"\xe2\x80\xa8", R"("\u2028")"},                        // line separator
  };
  for (const auto& c : cases) EXPECT_EQ(GoQuote(c.in), c.want) << c.want;
}

// Go's strconv.IsPrint over every plane, as kubectl's %q and %+q (GoQuote,
// GoQuoteASCII) and %q of a number (GoQuoteRune) print it: spaces other than
// U+0020, format characters, private use, noncharacters and unassigned runes
// are escaped; marks, symbols and letters of any plane are not.
TEST(Text, GoQuotePrintsWhatGoCallsPrintable) {
  struct Case {
    std::string_view in, quote, ascii;
  };
  const Case cases[] = {
      {"x\u00a0\u1680\u2000\u3000 y", R"("x\u00a0\u1680\u2000\u3000 y")", R"("x\u00a0\u1680\u2000\u3000 y")"},
      {"e\u0301\u20dd\U000e0100\U0001f3fb", "\"e\u0301\u20dd\U000e0100\U0001f3fb\"",
       R"("e\u0301\u20dd\U000e0100\U0001f3fb")"},
      {"\u00ad\u061c\u200e\u2060\ufeff\U000110bd\U0001d173\U000e0001\U000e0041",
       R"("\u00ad\u061c\u200e\u2060\ufeff\U000110bd\U0001d173\U000e0001\U000e0041")",
       R"("\u00ad\u061c\u200e\u2060\ufeff\U000110bd\U0001d173\U000e0001\U000e0041")"},
      {"\u0378\u0eff\ufffe\U0001000c\U0002a6e0\U0003134b\U0004ffff\U000effff",
       R"("\u0378\u0eff\ufffe\U0001000c\U0002a6e0\U0003134b\U0004ffff\U000effff")",
       R"("\u0378\u0eff\ufffe\U0001000c\U0002a6e0\U0003134b\U0004ffff\U000effff")"},
      {"\ue000\uf8ff\U000f0000\U0010fffd", R"("\ue000\uf8ff\U000f0000\U0010fffd")",
       R"("\ue000\uf8ff\U000f0000\U0010fffd")"},
      {"\u0085\u2028\u2029", R"("\u0085\u2028\u2029")", R"("\u0085\u2028\u2029")"},
      {"\u13a0\uab70\U00010400\U00010428\u10d0\U0001e030\U00031350\U0001f600\ufffc",
       "\"\u13a0\uab70\U00010400\U00010428\u10d0\U0001e030\U00031350\U0001f600\ufffc\"",
       R"("\u13a0\uab70\U00010400\U00010428\u10d0\U0001e030\U00031350\U0001f600\ufffc")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GoQuote(c.in), c.quote) << c.ascii;
    EXPECT_EQ(GoQuoteASCII(c.in), c.ascii) << c.ascii;
  }
  const std::tuple<int64_t, std::string_view, std::string_view> runes[] = {
      {0x00A0, R"('\u00a0')", R"('\u00a0')"},         {0x0378, R"('\u0378')", R"('\u0378')"},
      {0xE000, R"('\ue000')", R"('\ue000')"},         {0xFEFF, R"('\ufeff')", R"('\ufeff')"},
      {0xE0001, R"('\U000e0001')", R"('\U000e0001')"}, {0x10FFFD, R"('\U0010fffd')", R"('\U0010fffd')"},
      {0x1F600, "'\U0001f600'", R"('\U0001f600')"},   {0x0301, "'\u0301'", R"('\u0301')"},
      {0x20000, "'\U00020000'", R"('\U00020000')"},   {0x3134B, R"('\U0003134b')", R"('\U0003134b')"},
  };
  for (const auto& [r, quote, ascii] : runes) {
    EXPECT_EQ(GoQuoteRune(r, false), quote) << r;
    EXPECT_EQ(GoQuoteRune(r, true), ascii) << r;
  }
}

// Letter classes and simple title case as Go's unicode tables give them
// (UnicodeData.txt), in scripts and planes beyond Latin, Greek, Cyrillic and
// Armenian.
TEST(Text, LetterClassAndTitleCaseOfEveryPlane) {
  using enum LetterClass;
  const std::tuple<int32_t, LetterClass, int32_t> cases[] = {
      {'a', kLower, 'A'},        {'Z', kUpper, 'Z'},         {'1', kNone, '1'},          {0x00B5, kLower, 0x039C},
      {0x01C4, kUpper, 0x01C5},  {0x01C5, kOther, 0x01C5},   {0x01C6, kLower, 0x01C5},   {0x00DF, kLower, 0x00DF},
      {0x0345, kNone, 0x0399},   {0x02B0, kOther, 0x02B0},   {0x10D0, kLower, 0x10D0},   {0x1C90, kUpper, 0x1C90},
      {0x13A0, kUpper, 0x13A0},  {0x13F8, kLower, 0x13F0},   {0xAB70, kLower, 0x13A0},   {0x1D00, kLower, 0x1D00},
      {0x2170, kNone, 0x2160},   {0x24D0, kNone, 0x24B6},    {0xA7CA, kLower, 0xA7C9},   {0xFB00, kLower, 0xFB00},
      {0x4E2D, kOther, 0x4E2D},  {0xAC00, kOther, 0xAC00},   {0x10400, kUpper, 0x10400}, {0x10428, kLower, 0x10400},
      {0x16E60, kLower, 0x16E40}, {0x1E030, kOther, 0x1E030}, {0x1E900, kUpper, 0x1E900}, {0x1E922, kLower, 0x1E900},
      {0x20000, kOther, 0x20000}, {0x31350, kOther, 0x31350}, {0x3134B, kNone, 0x3134B}, {0x1F600, kNone, 0x1F600},
      {0x10FFFD, kNone, 0x10FFFD}, {0x110000, kNone, 0x110000}, {-1, kNone, -1},
  };
  for (const auto& [r, cls, title] : cases) {
    EXPECT_EQ(LetterClassOf(r), cls) << std::hex << r;
    EXPECT_EQ(ToTitle(r), title) << std::hex << r;
  }
}

// Decimals as the C locale's strtod reads them, out-of-range ones included,
// and nothing but a whole number.
TEST(Text, ParseDoubleReadsWholeDecimals) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<std::string_view, double> numbers[] = {
      {"1.5", 1.5},           {"+1.5", 1.5},          {"-.5", -0.5},        {"5.", 5},
      {"2.5E-3", 2.5e-3},     {"1e400", inf},         {"-1e400", -inf},     {"1e5000000000", inf},
      {"1e-400", 0},          {"2.4e-324", 0},        {"4.9e-324", 5e-324}, {"0.00001e-320", 0},
      {"0e999999999999", 0},  {"1000e305", 1e308},    {"0.01e311", inf},    {"1000e-330", 0},
      {"1.7976931348623159e308", inf},
  };
  for (const auto& [in, want] : numbers) {
    auto got = ParseDouble(in);
    ASSERT_TRUE(got) << in;
    EXPECT_EQ(*got, want) << in;
  }
  EXPECT_TRUE(std::signbit(*ParseDouble("-1e-400")));
  for (std::string_view in : {"", ".", "+", "-", "1.5x", " 1.5", "1.5 ", "1,5", "+-1", "++1", "0x1p3", "1e", "e5"}) {
    EXPECT_FALSE(ParseDouble(in)) << in;
  }
}

// No byte that a terminal reads as a control survives, in either encoding
// of C1; text around it, and every other character, does.
TEST(Text, StripControlDropsC0DelAndC1) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain text\nnext line", "plain text\nnext line"},
      {"a\x1b]0;title\x07" "b\x1b[2Jc\td\re\x7f", "a]0;titleb[2Jcde"},
      {"https://x/\xc2\x9b" "31mred", "https://x/31mred"},  // CSI as U+009B
      {"\xc2\x80\xc2\x9f\xc2\xa0|\xc2\x85", "\xc2\xa0|"},  // C1 ends at U+009F
      {"code \x9b" "2J \x90q\x9c", "code 2J q"},            // stray C1 bytes
      {"\xe0\x9b\x80x", "\xe0x"},                           // a cut sequence: its bytes alone
      {"caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x94\x91 \xff\xa0", "caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x94\x91 \xff\xa0"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripControl(c.in), c.want) << GoQuote(c.in);
}

TEST(Path, Clean) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},           {"/", "/"},         {"a//b", "a/b"},       {"a/./b/", "a/b"},
      {"a/../..", ".."},   {"/../a", "/a"},    {"a/b/../c", "a/c"},   {"./", "."},
      {"../../x", "../../x"},
  };
  for (const auto& c : cases) EXPECT_EQ(path::Clean(c.in), c.want) << c.in;
  EXPECT_EQ(path::Join("/home/u", ".cvctl", "config"), "/home/u/.cvctl/config");
  EXPECT_EQ(path::Join("", "x"), "x");
  EXPECT_EQ(path::Base("/a/b/"), "b");
  EXPECT_EQ(path::Dir("/a/b"), "/a");
}

// Go's filepath.Match, case by case: what a class, an escape and a star
// take, and which malformed patterns it finds.
TEST(Path, MatchAsGoMatches) {
  enum Want { kNo, kYes, kBad };
  struct Case {
    const char* pattern;
    const char* name;
    Want want;
  } cases[] = {
      {"abc", "abc", kYes},
      {"*", "abc", kYes},
      {"*", ".hidden", kYes},
      {"*c", "abc", kYes},
      {"a*", "a", kYes},
      {"**", "abc", kYes},
      {"*x", "xxx", kYes},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/f", kYes},
      {"a*b?c*x", "abxbbxdbxebxczzx", kYes},
      {"a*b?c*x", "abxbbxdbxebxczzy", kNo},
      // '*' and '?' never take a '/'.
      {"a*", "ab/c", kNo},
      {"a*b", "a/b", kNo},
      {"a?b", "a/b", kNo},
      {"*", "/x", kNo},
      {"a*/b", "abc/b", kYes},
      {"a*/b", "a/c/b", kNo},
      {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", kNo},
      // Classes, ranges and negation, by rune.
      {"ab[b-d]", "abc", kYes},
      {"ab[e-g]", "abc", kNo},
      {"ab[^c]", "abc", kNo},
      {"ab[^e-g]", "abc", kYes},
      {"[^a]", "b", kYes},
      {"[^a]", "a", kNo},
      {"[!a]", "!", kYes},
      {"[c-a]x", "bx", kNo},
      {"a?b", "a\u263ab", kYes},
      {"a[^a]b", "a\u263ab", kYes},
      {"a???b", "a\u263ab", kNo},
      {"[a-\u03b6]*", "\u03b1", kYes},
      {"?", "\xff", kYes},
      // Escapes.
      {"a\\*b", "a*b", kYes},
      {"a\\*b", "ab", kNo},
      {"a\\b", "ab", kYes},
      {"[\\]]", "]", kYes},
      {"[\\]a]", "]", kYes},
      {"[\\-x]", "-", kYes},
      {"[x\\-]", "z", kNo},
      // Malformed: an empty or open class, a bare '-' or ']', a trailing '\'.
      {"[]", "x", kBad},
      {"[]a]", "]", kBad},
      {"[^]", "x", kBad},
      {"[a-]", "a", kBad},
      {"[-x]", "x", kBad},
      {"[a-b-c]", "a", kBad},
      {"[", "a", kBad},
      {"[^bc", "a", kBad},
      {"[a-z", "b", kBad},
      {"\\", "a", kBad},
      {"x\\", "x", kBad},
      {"a/b[", "x", kBad},
      {"x[", "ab", kBad},
      {"*[", "x", kBad},
      // A chunk after one that does not match is not read.
      {"a*[", "x", kNo},
      {"a*[", "ab", kBad},
      {"x*\\", "y", kNo},
      {"x*\\", "xa", kBad},
  };
  for (const auto& c : cases) {
    auto got = path::Match(c.pattern, c.name);
    if (c.want == kBad) {
      ASSERT_FALSE(got) << c.pattern << " " << c.name;
      EXPECT_TRUE(got.error().Is(path::kErrBadPattern));
      EXPECT_EQ(got.error().message(), "syntax error in pattern");
      continue;
    }
    ASSERT_TRUE(got) << c.pattern << " " << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want == kYes) << c.pattern << " " << c.name;
  }
}

// Go's filepath.Glob over a small tree: each level sorted, names with a dot
// too, joined paths cleaned, a pattern without special characters as it is.
TEST(Path, GlobAsGoGlobs) {
  namespace fs = std::filesystem;
  std::string root = ::testing::TempDir() + "cv-glob-XXXXXX";
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  for (const char* d : {"sub", "sub2", "empty"}) fs::create_directories(root + "/" + d);
  for (const char* f : {"b.yaml", "a.json", ".hidden.yaml", "file", "sub/c.yaml", "sub2/d.yaml"}) {
    std::ofstream(root + "/" + f) << "x";
  }
  fs::create_symlink("nowhere", root + "/dangling");
  struct Case {
    std::string pattern;
    std::vector<std::string> want;
    bool bad = false;
  } cases[] = {
      {"/*", {".hidden.yaml", "a.json", "b.yaml", "dangling", "empty", "file", "sub", "sub2"}},
      {"/[^s]*.*", {".hidden.yaml", "a.json", "b.yaml"}},
      // "file" is no directory to look in.
      {"/*/*.yaml", {"sub/c.yaml", "sub2/d.yaml"}},
      {"/su?/c.*", {"sub/c.yaml"}},
      {"//sub/./*.yaml", {"sub/c.yaml"}},
      {"/*/", {}},
      {"/nomatch*", {}},
      {"/dangling", {"dangling"}},
      {"/nowhere", {}},
      {"/[", {}, true},
      // A malformed part is found where a name makes the match read it.
      {"/empty/*[", {}},
      {"/*[", {}, true},
  };
  for (const auto& c : cases) {
    auto got = path::Glob(root + c.pattern);
    if (c.bad) {
      ASSERT_FALSE(got) << c.pattern;
      EXPECT_TRUE(got.error().Is(path::kErrBadPattern));
      continue;
    }
    ASSERT_TRUE(got) << c.pattern << ": " << got.error().message();
    std::vector<std::string> want;
    for (const auto& w : c.want) want.push_back(root + "/" + w);
    EXPECT_EQ(*got, want) << c.pattern;
  }
  // A name is kept as it was given when nothing in it is special.
  auto as_given = path::Glob(root + "//file");
  ASSERT_TRUE(as_given);
  EXPECT_EQ(*as_given, std::vector<std::string>{root + "//file"});
  fs::remove_all(root);
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// Needs about `levels` KiB of stack, a step of 1 KiB at a time.
size_t Deep(size_t levels) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(levels);
  if (levels == 0) return 0;
  return EnsureStack([&] { return Deep(levels - 1); }) + static_cast<size_t>(frame[0] != 0);
}

TEST(Stack, DeepRecursionGetsTheStackItNeeds) {
  size_t got = 0;
  // 64 MiB of frames, far beyond a worker's stack: the walk goes on on segments.
  Worker small_thread([&] { got = Deep(64 * 1024); });
  small_thread.Join();
  EXPECT_EQ(got, 64u * 1024 - 64u * 1024 / 256);
  // Where enough is left, the caller's own thread runs it.
  bool inline_run = false;
  auto self = pthread_self();
  EnsureStack([&] { inline_run = pthread_equal(self, pthread_self()); });
  EXPECT_TRUE(inline_run);
  EXPECT_GT(StackLeft(), kStackRedZone);
  // A step runs on a segment where less than it needs is left, and what it
  // throws reaches the caller.
  bool on_segment = false;
  WithStackLeft(StackLeft() + 1, [&] { on_segment = !pthread_equal(self, pthread_self()); });
  EXPECT_TRUE(on_segment);
  EXPECT_THROW(WithStackLeft(StackLeft() + 1, [] { throw ExitCalled{3}; }), ExitCalled);
  EXPECT_EQ(WithDataStack([] { return 7; }), 7);
}

// Where no segment can be had (the address space is used up), a walk that
// needs one ends with StackExhausted, not a signal.
TEST(Stack, NoSegmentIsAnError) {
#if defined(CV_STACK_SANITIZED)
  GTEST_SKIP() << "the sanitizer cannot run in a capped address space";
#endif
  EXPECT_EXIT(
      {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit cap{};
        cap.rlim_cur = cap.rlim_max = static_cast<rlim_t>(pages) * 4096 + kStackSegmentBytes / 2;
        setrlimit(RLIMIT_AS, &cap);
        try {
          Deep(64 * 1024);
        } catch (const StackExhausted& e) {
          _exit(std::string(e.what()).find("stack") != std::string::npos ? 0 : 2);
        }
        _exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cv
