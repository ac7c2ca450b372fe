/*
 * Checks table-driven JSON reading and writing over two sample records whose tables, picked by the
 * TestForm tag, give the key and presence rule of their members. Expected texts and error messages
 * are compared byte for byte, so key order, omitted members, wording and offsets are all pinned.
 * The syntax cases also go through json::Unmarshal and json::Decoder, which holds the parsers to
 * one wording. The remaining tests cover copying and sharing of the holders, the depth and size
 * limits, lenient decoding, and the DOM and indent helpers. Each test builds its own records, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/base/stack.h"
#include "platform/json/decoder.h"
#include "platform/record/json.h"

namespace cv::record {
namespace {

// Carries no data: as the second parameter of CvTable it selects the tables below, and it is
// passed as the first template argument to ToJson, ParseJson and the others.
struct TestForm {};

// Has one member that is always written and one omitted at zero, so a default Inner becomes
// {"a":""}, which is what the expected texts show for byValue.
struct Inner {
  std::string A;
  int32_t N = 0;
  friend bool operator==(const Inner&, const Inner&) = default;
};

// L and LO share a type but differ in presence rule, so the tests can tell an unset list written
// as null from one left out.
struct Outer {
  Inner Embedded;
  std::string S;
  Opt<int32_t> P;
  List<std::string> L;
  List<std::string> LO;
  Map<int64_t> M;
  Inner ByValue;
  Opt<Inner> OI;
  bool B = false;
  double D = 0;
  uint64_t U = 0;
  Bytes Y;
  Opt<RawJson> R;
  friend bool operator==(const Outer&, const Outer&) = default;
};

constexpr auto CvTable(Tag<Inner>, TestForm) {
  using T = Inner;
  // The name given here is the one type errors print: a bad n inside oi is reported as Inner.oi.n,
  // not Outer.oi.n.
  return MakeTable<T>("Inner", CV_FIELD(A, "a", kAlways), CV_FIELD(N, "n", kOmitEmpty));
}

constexpr auto CvTable(Tag<Outer>, TestForm) {
  using T = Outer;
  // Row order is output order. The inline row has no key of its own, so the members of Embedded
  // stand directly in the outer object, ahead of "s". A record does not count as empty: byValue is
  // written even when it holds only defaults, in spite of kOmitEmpty.
  return MakeTable<T>("Outer", CV_FIELD(Embedded, "", kInline), CV_FIELD(S, "s", kOmitEmpty),
                      CV_FIELD(P, "p", kAlways), CV_FIELD(L, "l", kAlways), CV_FIELD(LO, "lo", kOmitEmpty),
                      CV_FIELD(M, "m", kOmitEmpty), CV_FIELD(ByValue, "byValue", kOmitEmpty),
                      CV_FIELD(OI, "oi", kOmitEmpty), CV_FIELD(B, "b", kOmitEmpty), CV_FIELD(D, "d", kOmitEmpty),
                      CV_FIELD(U, "u", kOmitEmpty), CV_FIELD(Y, "y", kOmitEmpty), CV_FIELD(R, "r", kOmitEmpty));
}

// Changes are made to the copy and looked for in the source, so a holder that shared its storage
// on copying would fail here.
TEST(Holders, CopiesAreDeepAndStatesSurvive) {
  Opt<Inner> o = Inner{"x", 1};
  Opt<Inner> oc = o;
  oc->A = "changed";
  EXPECT_EQ(o->A, "x");
  EXPECT_FALSE(Opt<Inner>(Opt<Inner>()).has_value());

  List<std::string> l{"a"};
  List<std::string> lc = l;
  lc[0] = "b";
  lc.push_back("c");
  EXPECT_EQ(l, List<std::string>{"a"});
  // Set but empty and unset are two states, written as [] and null, so a copy must keep them
  // apart, and so must comparison.
  EXPECT_TRUE(List<std::string>(List<std::string>::Empty()).has_value());
  EXPECT_FALSE(List<std::string>(List<std::string>()).has_value());
  EXPECT_NE(List<std::string>(), List<std::string>::Empty());

  Map<int64_t> m{{"k", 1}};
  Map<int64_t> mc;
  // Assigns to an existing map, so that copy assignment is covered as well as the copy
  // construction used for the list.
  mc = m;
  mc["k"] = 2;
  mc["j"] = 3;
  EXPECT_EQ(*m.find("k"), 1);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_TRUE(Map<int64_t>(Map<int64_t>::Empty()).has_value());
  EXPECT_NE(Map<int64_t>(), Map<int64_t>::Empty());

  // A record copy is deep through every holder it contains.
  Outer src;
  src.OI = Inner{"i", 2};
  src.L = {"x"};
  src.M = {{"a", 1}};
  Outer copy = src;
  copy.OI->A = "j";
  copy.L[0] = "y";
  copy.M["a"] = 9;
  EXPECT_EQ(src.OI->A, "i");
  EXPECT_EQ(src.L[0], "x");
  EXPECT_EQ(*src.M.find("a"), 1);
}

// The opposite of copying: after ShareFrom a write through either holder is seen in the other.
TEST(Holders, ShareFromSharesAndMoveIsCheap) {
  List<std::string> a{"x"};
  List<std::string> b;
  b.ShareFrom(a);
  EXPECT_TRUE(b.SharesWith(a));
  b[0] = "y";
  EXPECT_EQ(a[0], "y");
  Opt<int32_t> o = 1, p;
  p.ShareFrom(o);
  *p = 5;
  EXPECT_EQ(*o, 5);
  Map<int64_t> m{{"k", 1}}, n;
  n.ShareFrom(m);
  n["k"] = 2;
  EXPECT_EQ(*m.find("k"), 2);

  List<std::string> big{"a", "b"};
  // The address is taken before the move; finding the same one afterwards proves that the storage
  // changed hands and no element was copied.
  const std::string* first = &big[0];
  List<std::string> moved = std::move(big);
  EXPECT_EQ(&moved[0], first);
}

TEST(RecordJson, PresenceRulesAndOrder) {
  struct Case {
    Outer v;
    const char* want;
  };
  Outer empty;
  Outer full;
  full.Embedded = {"e", 7};
  full.S = "s";
  // A set optional holding zero is written as 0; only an unset one gives null.
  full.P = 0;
  full.L = List<std::string>::Empty();
  full.LO = {"x", "y"};
  // The keys are given out of order and must come out in byte order: B (0x42), a (0x61), b (0x62).
  full.M = {{"b", 2}, {"B", 1}, {"a", -3}};
  full.OI = Inner{};
  full.B = true;
  full.D = 1.5;
  // The largest uint64, 2^64 - 1, fits neither a signed 64-bit integer nor a double exactly, so a
  // detour through either would change the digits.
  full.U = 18446744073709551615ull;
  // The length is passed because the first byte is NUL, which would end a plain C string. The bits
  // of 00 FF split into 0, 15 and 60, hence "AP8=".
  full.Y.data = std::string("\x00\xff", 2);
  // The spaces inside are deliberate: raw JSON has to come out as it went in, not compacted.
  full.R = RawJson{R"({"x": [1, 2]})"};
  // Under kOmitEmpty a set but empty container is left out like an unset one, so this record has
  // the same text as the default one.
  Outer empties;
  empties.LO = List<std::string>::Empty();
  empties.M = Map<int64_t>::Empty();
  const Case cases[] = {
      {empty, R"({"a":"","p":null,"l":null,"byValue":{"a":""}})"},
      {empties, R"({"a":"","p":null,"l":null,"byValue":{"a":""}})"},
      {full,
       R"({"a":"e","n":7,"s":"s","p":0,"l":[],"lo":["x","y"],"m":{"B":1,"a":-3,"b":2},"byValue":{"a":""},)"
       R"("oi":{"a":""},"b":true,"d":1.5,"u":18446744073709551615,"y":"AP8=","r":{"x": [1, 2]}})"},
  };
  for (const auto& c : cases) {
    std::string got = ToJson<TestForm>(c.v);
    EXPECT_EQ(got, c.want);
    auto back = ParseJson<TestForm, Outer>(got);
    ASSERT_TRUE(back) << back.error().message();
  }
  // Equality is asked of full alone, because empties cannot survive the trip: its omitted LO and M
  // read back as unset, which compares unequal to set but empty.
  EXPECT_EQ((*ParseJson<TestForm, Outer>(ToJson<TestForm>(full))), full);
}

TEST(RecordJson, ReadingRules) {
  auto v = ParseJson<TestForm, Outer>(
      R"( {"A":"upper","a":"lower","unknown":{"x":[true,null,{"y":"\u00e9"}]},"p":null,"l":null,
          "m":{"k":1,"k":2},"s":"first","s":"second","oi":null,"byValue":null,
          "lo":["\ud83d\ude00","\ud800","bad)" "\xff" R"("]} )");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->Embedded.A, "lower");
  EXPECT_FALSE(v->P.has_value());
  EXPECT_FALSE(v->L.has_value());
  EXPECT_FALSE(v->OI.has_value());
  // A repeated key is no error: the later value replaces the earlier, in a map as in a record
  // member.
  EXPECT_EQ(*v->M.find("k"), 2);
  EXPECT_EQ(v->S, "second");
  ASSERT_EQ(v->LO.size(), 3u);
  // The surrogate pair D83D DE00 joins to 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, four bytes in
  // UTF-8.
  EXPECT_EQ(v->LO[0], "\xF0\x9F\x98\x80");
  // A high surrogate without its low half becomes U+FFFD (EF BF BD), as does the stray 0xff in the
  // next element; neither fails the parse.
  EXPECT_EQ(v->LO[1], "\xEF\xBF\xBD");
  EXPECT_EQ(v->LO[2], "bad\xEF\xBF\xBD");
}

TEST(RecordJson, Errors) {
  struct Case {
    std::string json;
    const char* error;
  };
  // Offsets count bytes from 0. In {"d":01} the number ends after its leading zero, so the 1 at
  // offset 6 is refused as text after a finished pair, not as a bad number. 1e2 is refused for an
  // int32 although its value is whole: an integer member takes no exponent.
  const Case cases[] = {
      {R"({"a":1})", "json: cannot unmarshal number into Go struct field Outer.a of type string"},
      {R"({"n":"1"})", "json: cannot unmarshal string into Go struct field Outer.n of type int32"},
      {R"({"u":-1})", "json: cannot unmarshal number -1 into Go struct field Outer.u of type uint64"},
      {R"({"oi":{"n":1e2}})", "json: cannot unmarshal number 1e2 into Go struct field Inner.oi.n of type int32"},
      {R"({"m":[]})", "json: cannot unmarshal array into Go struct field Outer.m of type map[string]int64"},
      {R"({"b":"true"})", "json: cannot unmarshal string into Go struct field Outer.b of type bool"},
      {R"({"y":"!!"})", "y: illegal base64 data"},
      {R"({"a":"x",})", "json: invalid character '}' looking for beginning of object key string (at offset 9)"},
      {R"({"a" "x"})", "json: invalid character '\"' after object key (at offset 5)"},
      {R"({"l":["a" "b"]})", "json: invalid character '\"' after array element (at offset 10)"},
      {R"({"a":"x)", "json: unexpected end of JSON input (at offset 7)"},
      {R"({"a":"x\q"})", "json: invalid character 'q' in string escape code (at offset 8)"},
      {"{\"a\":\"\x01\"}", "json: invalid character '\\x01' in string literal (at offset 6)"},
      {R"({"d":01})", "json: invalid character '1' after object key:value pair (at offset 6)"},
      {R"({"d":-})", "json: invalid character '}' in numeric literal (at offset 6)"},
      {R"({"b":tru})", "json: invalid character '}' in literal true (expecting 'e') (at offset 8)"},
      {"", "json: unexpected end of JSON input (at offset 0)"},
      {"{} {}", "json: invalid character '{' after top-level value (at offset 3)"},
  };
  for (const auto& c : cases) {
    auto r = ParseJson<TestForm, Outer>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().message(), c.error) << c.json;
  }
  // The object adds a level to the 50 arrays, 51 in all, which lies between the two limits tried.
  // The key is unknown, so this shows that skipped values count towards the depth too.
  std::string deep = R"({"unknown":)" + std::string(50, '[') + std::string(50, ']') + "}";
  EXPECT_TRUE((ParseJson<TestForm, Outer>(deep, {.max_depth = 60})));
  auto too_deep = ParseJson<TestForm, Outer>(deep, {.max_depth = 40});
  ASSERT_FALSE(too_deep);
  EXPECT_NE(too_deep.error().message().find("exceeded max depth of 40"), std::string::npos);
  // The text is 10 bytes long, over the limit of 5, though its JSON is valid.
  EXPECT_FALSE((ParseJson<TestForm, Outer>(R"({"a":"xx"})", {.max_bytes = 5})));
}

// Syntax errors in Go's words (json.Unmarshal's and, for a stream,
// json.Decoder's): the record decoder tells the same as json::Unmarshal, at
// the index of the byte refused (the text's size where it ends too soon),
// and json::Decoder as Go's Decoder.
TEST(RecordJson, SyntaxErrorsAreGos) {
  struct Case {
    std::string json;
    std::string go;
    size_t at;
    std::string stream = "";  // json::Decoder's text, where it is not `go`
  };
  // For input that ends too soon the stream decoder has this one wording, whereas Unmarshal may
  // name the space it supposes at the end.
  const std::string eof = "unexpected EOF";
  const Case cases[] = {
      // Control characters and raw bytes from 0x80 up, shown as Go shows the byte.
      {"{\"s\":\"a\nb\"}", "invalid character '\\n' in string literal", 7},
      {"{\"s\":\"\t\"}", "invalid character '\\t' in string literal", 6},
      {"{\"s\":\"\x7f\x80\xff\x01\"}", "invalid character '\\x01' in string literal", 9},
      {"\xc3\xa9", "invalid character '\xc3\x83' looking for beginning of value", 0},
      {"\xff", "invalid character '\xc3\xbf' looking for beginning of value", 0},
      {"\x85", "invalid character '\\u0085' looking for beginning of value", 0},
      {"\xa0", "invalid character '\\u00a0' looking for beginning of value", 0},
      {"{\"d\":\"\xe2\x80\xa8\"} \xe2\x80\xa8", "invalid character '\xc3\xa2' after top-level value", 12,
       "invalid character '\xc3\xa2' looking for beginning of value"},
      // Cut short: a literal, an escape or a number cut by the end is refused
      // at a space.
      {"{\"s\":", "unexpected end of JSON input", 5, eof},
      {"{\"s\":\"ab", "unexpected end of JSON input", 8, eof},
      {"{\"d\":1", "unexpected end of JSON input", 6, eof},
      {"  ", "unexpected end of JSON input", 2, "(none)"},
      {"{\"b\":tru", "invalid character ' ' in literal true (expecting 'e')", 8, eof},
      {"{\"s\":\"\\", "invalid character ' ' in string escape code", 7, eof},
      {"{\"s\":\"\\u12", "invalid character ' ' in \\u hexadecimal character escape", 10, eof},
      {"{\"d\":-", "invalid character ' ' in numeric literal", 6, eof},
      // Bad escapes and literals.
      {"{\"s\":\"\\'\"}", "invalid character '\\'' in string escape code", 7},
      {"{\"s\":\"\\u00zz\"}", "invalid character 'z' in \\u hexadecimal character escape", 10},
      {"{\"b\":nul}", "invalid character '}' in literal null (expecting 'l')", 8},
      {"{\"b\":fals}", "invalid character '}' in literal false (expecting 'e')", 9},
      {"{\"a\":'x'}", "invalid character '\\'' looking for beginning of value", 5},
      // Bad numbers.
      {"{\"d\":1.}", "invalid character '}' after decimal point in numeric literal", 7},
      {"{\"d\":1.5e+}", "invalid character '}' in exponent of numeric literal", 10},
      {"{\"d\":+1}", "invalid character '+' looking for beginning of value", 5},
      {"{\"d\":00}", "invalid character '0' after object key:value pair", 6},
      {"{\"d\":1.5.}", "invalid character '.' after object key:value pair", 8},
      // Structure.
      {"{\"s\" \"a\"}", "invalid character '\"' after object key", 5},
      {"{\"l\":[1 2]}", "invalid character '2' after array element", 8},
      {"{,}", "invalid character ',' looking for beginning of object key string", 1},
      {"{\"a\":\"x\"} \x01", "invalid character '\\x01' after top-level value", 10,
       "invalid character '\\x01' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = ParseJson<TestForm, Outer>(c.json);
    ASSERT_FALSE(r);
    // The record decoder wraps the shared wording in a prefix and an offset; Unmarshal's message
    // below is the bare text.
    EXPECT_EQ(r.error().message(), fmt::format("json: {} (at offset {})", c.go, c.at));
    auto u = json::Unmarshal(c.json);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().message(), c.go);
    json::Decoder d(c.json);
    std::string_view raw;
    // One call is not enough: with a valid object followed by \x01, the first value reads well and
    // the error belongs to the second. The loop stops at an error or at a false result, which
    // marks the end of the stream and is reported as (none).
    auto next = d.Next(raw);
    while (next && *next) next = d.Next(raw);
    EXPECT_EQ(next ? "(none)" : next.error().message(), c.stream.empty() ? c.go : c.stream);
  }
  // A syntax error anywhere goes before an error of a value before it.
  auto both = ParseJson<TestForm, Outer>(R"({"s":1,"d":x})");
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message(), "json: invalid character 'x' looking for beginning of value (at offset 11)");
}

// Nesting to 10,000 levels in a value kept raw, on a small stack (a thread
// other than a command's); one level more is refused.
TEST(RecordJson, TenThousandLevelsOnASmallStack) {
  // The object is itself one level, so n levels take n - 1 arrays.
  auto nest = [](size_t n) { return R"({"r":)" + std::string(n - 1, '[') + std::string(n - 1, ']') + "}"; };
  // 256 KiB over 10,000 levels leaves about 26 bytes a level, too little for a call frame each, so
  // a parser that recursed per level would overflow. An ASSERT that fails in here leaves only the
  // lambda.
  internal::RunOnNewStack(size_t{256} << 10, [&] {
    auto ok = ParseJson<TestForm, Outer>(nest(10000));
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->R->raw, std::string(9999, '[') + std::string(9999, ']'));
    auto over = ParseJson<TestForm, Outer>(nest(10001));
    ASSERT_FALSE(over);
    // The arrays start at offset 5, after {"r":, and the bracket that opens level 10,001 is the
    // 10,000th, at 5 + 9999 = 10004.
    EXPECT_EQ(over.error().message(), "json: exceeded max depth of 10000 (at offset 10004)");
  });
}

// Lenient decoding: what is of another kind than its member reads as absent,
// and list elements and map entries of another kind or null are dropped; the
// rest is read as usual.
TEST(RecordJson, LenientDecoding) {
  // Starts from members that are already filled, to show that a skipped value leaves the old one
  // in place and does not reset it.
  Outer base;
  base.S = "kept";
  base.L = {"kept"};
  struct Case {
    std::string json;
    std::string want;  // the record afterwards, as JSON
    bool strict_fails = true;
  };
  // null is not a mismatch for a member: it leaves the string s as it was but unsets the list l. A
  // list of the right kind replaces the old one even when elements are dropped, so "kept" gives
  // way to "a","c", while an object given for l leaves "kept" alone.
  const Case cases[] = {
      {R"({})", R"({"a":"","s":"kept","p":null,"l":["kept"],"byValue":{"a":""}})", false},
      {R"({"unknown":[{"x":1}],"a":"x","n":2})",
       R"({"a":"x","n":2,"s":"kept","p":null,"l":["kept"],"byValue":{"a":""}})", false},
      {R"({"a":null,"s":null,"p":null,"l":null,"m":null,"oi":null,"b":null})",
       R"({"a":"","s":"kept","p":null,"l":null,"byValue":{"a":""}})", false},
      {R"({"a":1,"n":"2","s":[],"p":"3","l":{},"m":[1],"byValue":"x","oi":7,"b":"true","d":"1","u":{}})",
       R"({"a":"","s":"kept","p":null,"l":["kept"],"byValue":{"a":""}})"},
      {R"({"l":[1,"a",null,{},["b"],"c",true],"lo":[null]})",
       R"({"a":"","s":"kept","p":null,"l":["a","c"],"byValue":{"a":""}})"},
      {R"({"m":{"k":"1","j":2,"i":null},"oi":{"a":false,"n":3},"byValue":{"a":"v","n":[]}})",
       R"({"a":"","s":"kept","p":null,"l":["kept"],"m":{"j":2},"byValue":{"a":"v"},"oi":{"a":"","n":3}})"},
      {R"([1,2])", R"({"a":"","s":"kept","p":null,"l":["kept"],"byValue":{"a":""}})"},
  };
  for (const auto& c : cases) {
    Outer v = base;
    auto r = FromJson<TestForm>(c.json, v, {.lenient = true});
    ASSERT_TRUE(r) << c.json << ": " << r.error().message();
    EXPECT_EQ(ToJson<TestForm>(v), c.want) << c.json;
    Outer strict = base;
    // Runs the same text without the option, to show that it is the option, not the text, that
    // makes the mismatches pass.
    EXPECT_EQ(!FromJson<TestForm>(c.json, strict), c.strict_fails) << c.json;
  }
  // Lenience is about kinds only: 1.5 is a number, as n requires, so its failure to fit an int32
  // is still an error, as are the syntax errors.
  for (const char* bad : {R"({"a":1,})", R"({"l":[1 2]})", R"({"a":"x")", R"({"n":1.5})"}) {
    Outer v;
    EXPECT_FALSE((FromJson<TestForm>(bad, v, {.lenient = true}))) << bad;
  }
}

TEST(RecordJson, DomAndIndent) {
  Outer v;
  v.M = {{"k", 1}};
  nlohmann::json dom;
  ASSERT_TRUE(ToDom<TestForm>(v, dom));
  EXPECT_EQ(dom["m"]["k"], 1);
  Outer back;
  // Unset members have to survive the DOM as well: L is written as null there and must read back
  // unset for the records to be equal.
  ASSERT_TRUE(FromDom<TestForm>(dom, back));
  EXPECT_EQ(back, v);

  // Empty containers stay on one line, and the comma, colon and brace inside the string must not
  // be taken for structure.
  EXPECT_EQ(IndentJson(R"({"a":[],"b":{},"c":[1,{"d":"x,y:{"}]})", "", "  "),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": \"x,y:{\"\n    }\n  ]\n}");
  // The prefix starts each line but the first and precedes the indent. The escaped quote must not
  // end the string, or the ] after it would be read as a closing bracket.
  EXPECT_EQ(IndentJson(R"({"e":"q\"]"})", ">", "\t"), "{\n>\t\"e\": \"q\\\"]\"\n>}");
}

}  // namespace
}  // namespace cv::record
