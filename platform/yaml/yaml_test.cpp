#include "platform/yaml/yaml.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <random>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/json/reader.h"

namespace cv::yaml {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string ReadTestdata(const std::string& name) {
  const char* dir = std::getenv("CV_SOURCE_DIR");
  std::ifstream in(std::string(dir ? dir : ".") + "/platform/yaml/testdata/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The golden files are what kubectl prints for the JSON objects (`-o yaml`):
// quoting of every kind of scalar, folding, literal blocks, complex keys,
// key order, numbers, nesting.
TEST(Marshal, MatchesKubectlOutput) {
  for (const char* name : {"kubectl_golden", "kubectl_nested"}) {
    auto obj = cv::json::Parse(ReadTestdata(std::string(name) + ".json"));
    ASSERT_TRUE(obj) << name;
    std::string want = ReadTestdata(std::string(name) + ".yaml");
    ASSERT_FALSE(want.empty()) << name;
    EXPECT_EQ(Marshal(*obj), want) << name;
  }
}

TEST(Marshal, Cases) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({})", "{}\n"},
      {R"([])", "[]\n"},
      {R"(null)", "null\n"},
      {R"("x")", "x\n"},
      {R"("true")", "\"true\"\n"},
      {R"({"a":[{"name":"x","ports":[{"p":1}]}]})", "a:\n- name: x\n  ports:\n  - p: 1\n"},
      {R"([[["x"]]])", "- - - x\n"},
      {R"({"a":{"b":{}},"c":[]})", "a:\n  b: {}\nc: []\n"},
      {R"({"a":"x\ny"})", "a: |-\n  x\n  y\n"},
      {R"(["a\n\nb\n"])", "- |\n  a\n\n  b\n"},
      {R"({"a":"\u0000"})", "a: \"\\0\"\n"},
      {R"({"a":"x\u2029"})", "a: 'x\xE2\x80\xA9'\n"},
      {R"({"a":1.0,"b":-0.0,"c":5e-324})", "a: 1\nb: 0\nc: 5e-324\n"},
      {R"({"k":"---"})", "k: '---'\n"},
      {R"({"k":"a'b"})", "k: a'b\n"},
      {R"({"x-10":1,"x-9":2,"x9a":3})", "x-9: 2\nx-10: 1\nx9a: 3\n"},
      // Digit runs past int64 wrap around (kubectl's order).
      {R"({"a9223372036854775808":1,"a1":2,"a5":4})", "a9223372036854775808: 1\na1: 2\na5: 4\n"},
      // A "<<" key is quoted (it would read back as a merge); a value is not.
      {R"({"<<":["<<"],"a":"<<"})", "'<<':\n- <<\na: <<\n"},
  };
  for (const auto& c : cases) {
    auto v = cv::json::Parse(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(Marshal(*v), c.want) << c.json;
  }
}

TEST(Marshal, OrderedKeepsKeyOrder) {
  nlohmann::ordered_json v = nlohmann::ordered_json::object();
  v["server"] = "https://a";
  v["certificate-authority-data"] = "";
  v["auth"] = nlohmann::ordered_json::object();
  v["auth"]["z"] = true;
  v["auth"]["a"] = 1;
  EXPECT_EQ(Marshal(v), "server: https://a\ncertificate-authority-data: \"\"\nauth:\n  z: true\n  a: 1\n");
}

TEST(Marshal, InvalidUtf8BecomesReplacement) {
  json v = {{"a", std::string("x\xff")}};
  EXPECT_EQ(Marshal(v), "a: x\xEF\xBF\xBD\n");
}

TEST(Marshal, RoundTripsThroughReader) {
  auto obj = cv::json::Parse(ReadTestdata("kubectl_golden.json"));
  ASSERT_TRUE(obj);
  // Drop what the conversion changes on purpose (U+0085 folding, floats that
  // print as integers).
  json spec = (*obj)["spec"];
  spec.erase("nel");
  spec.erase("ls");
  spec.erase("ints");
  spec.erase("floats");
  auto back = ParseJSON(Marshal(spec));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, spec);
}

TEST(ParseJSON, ScalarTyping) {
  struct Case {
    const char* yaml;
    const char* want;
  } cases[] = {
      {"a: 1\nb: -2\nc: 1.5\nd: 1e3\ne: 0x10\nf: 0o17\ng: 1_000\nh: 18446744073709551615\n",
       R"({"a":1,"b":-2,"c":1.5,"d":1000.0,"e":16,"f":15,"g":1000,"h":18446744073709551615})"},
      {"a: true\nb: yes\nc: Off\nd: ~\ne: null\nf:\ng: n\n",
       R"({"a":true,"b":true,"c":false,"d":null,"e":null,"f":null,"g":false})"},
      {"a: '1'\nb: \"true\"\nc: |\n  x\nd: 2024-01-01\ne: !!str 12\nf: !!binary aGk=\ng: 1:20\nh: .5\n",
       R"({"a":"1","b":"true","c":"x\n","d":"2024-01-01","e":"12","f":"hi","g":"1:20","h":0.5})"},
      {"1: a\ntrue: b\n0x10: c\n", R"({"1":"a","true":"b","16":"c"})"},
      {"a: &x {b: [1, 2]}\nc: *x\n", R"({"a":{"b":[1,2]},"c":{"b":[1,2]}})"},
      {"", "null"},
      {"- a\n- 'b'\n- - c\n", R"(["a","b",["c"]])"},
  };
  for (const auto& c : cases) {
    auto v = ParseJSON(c.yaml);
    ASSERT_TRUE(v) << c.yaml << ": " << v.error().message();
    auto want = cv::json::Parse(c.want);
    ASSERT_TRUE(want);
    EXPECT_EQ(*v, *want) << c.yaml;
  }
}

TEST(ParseJSON, Errors) {
  struct Case {
    const char* yaml;
    const char* want;  // prefix of the message
  } cases[] = {
      {"a: 1\nb: 2\na: 3\n", "yaml: unmarshal errors:\n  line 3: key \"a\" already set in map"},
      {"x:\n  k: 1\n  k: 2\n  1: a\n  0x1: b\n",
       "yaml: unmarshal errors:\n  line 3: key \"k\" already set in map\n  line 5: key 1 already set in map"},
      {"a: [1, 2\n", "yaml: line 1: did not find expected ',' or ']'"},
      // Go's reader names no line for a fault on the first one.
      {"a: b: c\n", "yaml: mapping values are not allowed in this context"},
      {"x: 1\na: b: c\n", "yaml: line 2: mapping values are not allowed in this context"},
      {"a: !!int abc\n", "yaml: cannot decode !!str `abc` as a !!int"},
      {"a: !!binary '%%'\n", "yaml: !!binary value contains invalid base64 data"},
      {"a: .inf\n", "json: unsupported value: +Inf"},
      {"? [a]\n: b\n", "yaml: line 1: invalid map key"},
  };
  for (const auto& c : cases) {
    auto v = ParseJSON(c.yaml);
    ASSERT_FALSE(v) << c.yaml;
    EXPECT_THAT(v.error().message(), StartsWith(c.want)) << c.yaml;
  }
}

TEST(ParseJSON, LaterValueWinsWhenNotStrict) {
  auto v = ParseJSON("a: 1\na: 2\n", ToJSONOptions{.strict = false});
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, json({{"a", 2}}));
}

TEST(ParseDocuments, SkipsEmptyDocuments) {
  auto docs = ParseDocuments("a: 1\n---\n---\n# only a comment\n---\nnull\n---\n- b\n");
  ASSERT_TRUE(docs) << docs.error().message();
  ASSERT_EQ(docs->size(), 2u);
  EXPECT_EQ((*docs)[0], json({{"a", 1}}));
  EXPECT_EQ((*docs)[1], json::array({"b"}));
}

TEST(ParseDocuments, ErrorNamesLineInStream) {
  auto lenient = ParseDocuments("a: 1\n---\nb: 1\nb: 2\n");
  ASSERT_TRUE(lenient);
  EXPECT_EQ((*lenient)[1], json({{"b", 2}}));
  auto docs = ParseDocuments("a: 1\n---\nb: 1\nb: 2\n", ToJSONOptions{.strict = true});
  ASSERT_FALSE(docs);
  EXPECT_EQ(docs.error().message(), "yaml: unmarshal errors:\n  line 4: key \"b\" already set in map");

  // A stray flow entry is an error, not an endless run of empty documents.
  // The parser's lines count from 0, as Go's reader prints them.
  for (const auto& [text, want] : {std::pair{" , ", "yaml: did not find expected node content"},
                                   {"a: 1\n---\n,\n", "yaml: line 2: did not find expected node content"}}) {
    auto stray = ParseDocuments(text);
    ASSERT_FALSE(stray) << text;
    EXPECT_EQ(stray.error().message(), want);
  }
}

TEST(Limits, SizeAndDepthBounds) {
  Limits small;
  small.max_depth = 50;
  EXPECT_TRUE(Load(std::string(50, '[') + std::string(50, ']'), small));
  auto deep = Load(std::string(51, '[') + std::string(51, ']'), small);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "yaml: exceeded max depth of 50");

  // Aliases cannot stack collections past three times the bound either.
  std::string chain = "a: &a0 [[[[[[[[[[x]]]]]]]]]]\n";
  for (int i = 1; i < 30; ++i) chain += fmt::format("b{}: &a{} [[[[[[*a{}]]]]]]\n", i, i, i - 1);
  auto stacked = Load(chain, small);
  ASSERT_FALSE(stacked);
  EXPECT_THAT(stacked.error().message(), testing::MatchesRegex("yaml: line [0-9]+: exceeded max depth of 50"));

  Limits tiny;
  tiny.max_bytes = 10;
  EXPECT_FALSE(Load("a: 12345678901", tiny));
}

// Nesting as Go's scanner bounds it: 10,000 flow levels, and 10,000 block
// indentation levels (the root mapping's included); past that the text
// names the line of the collection that goes too deep. Rows checked against
// kubectl with the document under "spec:" (kubectl's JSON decoding then
// refuses the deepest flow forms on its own, past 10,000 JSON levels).
TEST(Limits, DepthAsKubectlCountsIt) {
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  auto flow_seq = [&](int n) { return "spec: " + repeat("[", n) + repeat("]", n) + "\n"; };
  auto flow_map = [&](int n) { return "spec: " + repeat("{a: ", n) + "1" + repeat("}", n) + "\n"; };
  auto block_map = [&](int n) {
    std::string s = "spec:\n";
    for (int i = 0; i < n; ++i) s += std::string(static_cast<size_t>(i) + 1, ' ') + "k:\n";
    return s;
  };
  auto block_seq = [&](int n) { return "spec:\n" + repeat("- ", n) + "x\n"; };
  auto lines_seq = [&](int n) {
    std::string s = "spec:\n";
    for (int i = 0; i < n; ++i) s += std::string(static_cast<size_t>(i), ' ') + "-\n";
    return s + std::string(static_cast<size_t>(n), ' ') + "x\n";
  };
  const std::string head = "apiVersion: v\nkind: PulsarCluster\nmetadata:\n  name: a\n";
  struct Case {
    std::string text;
    const char* want;  // "" when read
  } cases[] = {
      {flow_seq(10000), ""},
      {flow_seq(10001), "yaml: line 5: exceeded max depth of 10000"},
      {flow_map(10000), ""},
      {flow_map(10001), "yaml: line 5: exceeded max depth of 10000"},
      {block_map(9999), ""},
      {block_map(10000), "yaml: line 10005: exceeded max depth of 10000"},
      {block_seq(10000), ""},
      {block_seq(10001), "yaml: line 6: exceeded max depth of 10000"},
      {lines_seq(10000), ""},
      {lines_seq(10001), "yaml: line 10006: exceeded max depth of 10000"},
  };
  for (const auto& c : cases) {
    auto docs = ParseDocuments(head + c.text);
    if (c.want[0] == 0) {
      EXPECT_TRUE(docs) << c.text.substr(0, 40) << ": " << docs.error().message();
    } else {
      ASSERT_FALSE(docs) << c.text.substr(0, 40);
      EXPECT_EQ(docs.error().message(), c.want);
    }
  }
}

// Every pass over a tree as deep as the reader lets it be (block, indentless
// and flow levels at their bounds) runs on a thread of a small stack: the
// node builder, copies and destruction of nodes, the conversion to JSON,
// the emitter, and reading what it wrote.
TEST(Limits, DeepTreesNeedNoDeepStack) {
  std::string text = "k:\n";
  for (int i = 0; i < 3000; ++i) text += std::string(static_cast<size_t>(2 * i), ' ') + "- k:\n";
  text += std::string(6000, ' ') + "- " + std::string(10000, '[') + std::string(10000, ']') + "\n";
  std::string failure;
  auto passes = [&] {
    auto node = Load(text);
    if (!node) return void(failure = node.error().message());
    Node copy = *node;
    Node assigned;
    assigned = copy;
    auto v = ToJSON(assigned);
    if (!v) return void(failure = v.error().message());
    std::string out = Marshal(*v);
    // The emitter writes the flow levels as block ones.
    Limits limits;
    limits.max_depth = 20000;
    auto back = ParseJSON(out, {}, limits);
    if (!back || Marshal(*back) != out) failure = "the emitter's text reads back otherwise";
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{256} << 10);
  pthread_t thread;
  auto run = [](void* fn) -> void* {
    (*static_cast<decltype(passes)*>(fn))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &passes), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(failure, "");
}

// Aliases as Go's decoder counts them: every node decoded is one decode,
// those decoded through an alias are alias decodes too, and more than 100 of
// those making up more than 99% of all decodes is refused; a "<<" key is not
// decoded, nor the list of mappings it merges. Each pair of rows is the last
// document kubectl reads and the first it refuses.
TEST(Limits, AliasesAsGoCountsThem) {
  auto list = [](const std::string& item, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? ", " : "") + item;
    return s;
  };
  auto levels = [&](int depth, int width) {
    std::string s = "spec:\n  l0: &l0 [" + list("x", width) + "]\n";
    for (int i = 1; i <= depth; ++i) {
      s += fmt::format("  l{}: &l{} [{}]\n", i, i, list(fmt::format("*l{}", i - 1), width));
    }
    return s;
  };
  auto merged = [&](const std::string& base, const std::string& item, int width) {
    return "spec:\n" + base + "  l1: &l1 [" + list(item, width) + "]\n  l2: [" + list("*l1", width) + "]\n";
  };
  auto keyed = [&](int width) {
    std::string s = "spec:\n  l0: &l0 {a: 1}\n  l1: &l1\n";
    for (int i = 0; i < width; ++i) s += fmt::format("    k{}: {{<<: [*l0], x: 1}}\n", i);
    return s + "  l2: [" + list("*l1", width) + "]\n";
  };
  std::string unused = "spec:\n";
  for (int i = 0; i < 600; ++i) unused += fmt::format("  a{}: &a{} [{}]\n", i, i, list("1", 500));
  const std::string one = "  l0: &l0 {a: 1, b: 2}\n", two = "  l0: &l0 {a: 1}\n  m0: &m0 {b: 1}\n";
  struct Case {
    std::string text;
    bool read;
  } cases[] = {
      {levels(2, 18), true},
      {levels(2, 19), false},
      {levels(3, 5), true},
      {levels(3, 10), false},
      {merged(one, "{<<: *l0}", 48), true},
      {merged(one, "{<<: *l0}", 49), false},
      {merged(two, "{<<: [*l0, *m0]}", 48), true},
      {merged(two, "{<<: [*l0, *m0]}", 49), false},
      {merged("  l0: &l0 {a: 1}\n", "{!!merge <<: *l0, '<<': 2}", 73), true},
      {merged("  l0: &l0 {a: 1}\n", "{!!merge <<: *l0, '<<': 2}", 74), false},
      {keyed(76), true},
      {keyed(77), false},
      // Anchors no alias names cost nothing.
      {unused, true},
  };
  const std::string head = "apiVersion: v\nkind: PulsarCluster\nmetadata:\n  name: a\n";
  // Which fault wins: a syntax error anywhere in the document, then what
  // the decoder meets first.
  const std::pair<std::string, std::string> order[] = {
      {levels(3, 10) + "  a: !!int zz\n", "yaml: document contains excessive aliasing"},
      {"spec:\n  a: !!int zz\n" + levels(3, 10).substr(6), "yaml: cannot decode !!str `zz` as a !!int"},
      {levels(3, 10) + "  a: [\n", "yaml: line 10: did not find expected node content"},
  };
  for (const auto& [text, want] : order) {
    auto docs = ParseDocuments(head + text);
    ASSERT_FALSE(docs) << text;
    EXPECT_EQ(docs.error().message(), want);
  }
  for (const auto& c : cases) {
    auto docs = ParseDocuments(head + c.text);
    if (c.read) {
      EXPECT_TRUE(docs) << c.text.substr(0, 200) << ": " << docs.error().message();
    } else {
      ASSERT_FALSE(docs) << c.text.substr(0, 200);
      EXPECT_EQ(docs.error().message(), "yaml: document contains excessive aliasing");
    }
  }
}

// What an alias copies is bounded in bytes and nodes as well (kubectl would
// build what these expand to: gigabytes); nested anchors copy nothing until
// an alias names them.
TEST(Limits, AliasCopiesAreBounded) {
  auto list = [](std::string_view item, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(i ? ", " : "") + std::string(item);
    return s;
  };
  auto big = ParseDocuments("a: &a " + std::string(size_t{1} << 20, 'x') + "\nb: [" + list("*a", 2000) + "]\n");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "yaml: document contains excessive aliasing");

  Limits few;
  few.max_alias_nodes = 50;
  const std::string wide = "a: &a [" + list("1", 30) + "]\nb: *a\n";
  EXPECT_TRUE(Load(wide, few));
  auto twice = Load(wide + "c: *a\n", few);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "yaml: document contains excessive aliasing");

  // Nested anchors copy nothing until an alias names them.
  std::string nested;
  for (int i = 0; i < 5000; ++i) nested += fmt::format("&a{} [", i);
  auto n = Load(nested + "x" + std::string(5000, ']'));
  EXPECT_TRUE(n) << n.error().message();
}

TEST(Load, PositionsAndTags) {
  auto n = Load("a: 1\nb:\n  - 'x'\n  - y\nc: !custom z\n");
  ASSERT_TRUE(n);
  ASSERT_TRUE(n->IsMapping());
  ASSERT_EQ(n->entries.size(), 3u);
  EXPECT_EQ(n->entries[0].first.line, 1);
  const Node* b = n->Find("b");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->IsSequence());
  EXPECT_EQ(b->items[0].line, 3);
  EXPECT_EQ(b->items[0].column, 5);
  EXPECT_FALSE(b->items[0].plain);
  EXPECT_EQ(b->items[0].ShortTag(), "!!str");
  EXPECT_EQ(b->items[1].line, 4);
  EXPECT_EQ(n->Find("a")->ShortTag(), "!!int");
  EXPECT_EQ(n->Find("c")->ShortTag(), "!custom");
  EXPECT_EQ(n->Find("missing"), nullptr);
}

struct Rec {
  std::string name;
  bool on = false;
  std::string inner;
};

Error DecodeRec(const std::string& text, Rec& rec) {
  auto n = Load(text);
  if (!n) return n.error();
  const StrictDecoder::Field inner[] = {
      {"v", [&](StrictDecoder& d, const Node& v) { d.String(v, rec.inner); }},
  };
  const StrictDecoder::Field fields[] = {
      {"name", [&](StrictDecoder& d, const Node& v) { d.String(v, rec.name); }},
      {"on", [&](StrictDecoder& d, const Node& v) { d.Bool(v, rec.on); }},
      {"sub", [&](StrictDecoder& d, const Node& v) { d.Record(v, "pkg.Sub", inner); }},
  };
  StrictDecoder d;
  d.Record(*n, "pkg.Rec", fields);
  return d.ok() ? Error() : d.Err();
}

TEST(StrictDecoder, ErrorsAsGoReportsThem) {
  struct Case {
    const char* yaml;
    const char* want;
  } cases[] = {
      {"name: x\non: yes\nsub:\n  v: 1\n", ""},
      {"name: x\nextra: 1\n", "yaml: unmarshal errors:\n  line 2: field extra not found in type pkg.Rec"},
      {"name: x\nname: y\n", "yaml: unmarshal errors:\n  line 2: field name already set in type pkg.Rec"},
      {"on: maybe\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `maybe` into bool"},
      {"on: 'true'\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `true` into bool"},
      {"on: 12345678901\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `1234567...` into bool"},
      {"name: {a: b}\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!map into string"},
      {"name: [a]\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string"},
      {"sub: text\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `text` into pkg.Sub"},
      {"- a\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into pkg.Rec"},
      {"sub:\n  w: 1\nx: 2\non: 3\n",
       "yaml: unmarshal errors:\n  line 2: field w not found in type pkg.Sub\n"
       "  line 3: field x not found in type pkg.Rec\n"
       "  line 4: cannot unmarshal !!int `3` into bool"},
  };
  for (const auto& c : cases) {
    Rec rec;
    EXPECT_EQ(DecodeRec(c.yaml, rec).message(), c.want) << c.yaml;
  }
  Rec rec;
  ASSERT_EQ(DecodeRec("name: 0x1F\non: on\nsub:\n  v: ~\n", rec).message(), "");
  EXPECT_EQ(rec.name, "0x1F");
  EXPECT_TRUE(rec.on);
  EXPECT_EQ(rec.inner, "");
}


// What kubectl reads from the same text (its output, taken as the expected
// value): a document of three header lines and the case; "!" starts an error.
void ExpectReadsAsKubectl(std::string_view text, const char* want) {
  const std::string doc = "apiVersion: v\nkind: PulsarCluster\nmetadata: {name: a}\n" + std::string(text);
  auto v = ParseJSON(doc, ToJSONOptions{.strict = false});
  if (want[0] == '!') {
    ASSERT_FALSE(v) << testing::PrintToString(text) << " read as " << v->dump();
    EXPECT_EQ(v.error().message(), want + 1) << testing::PrintToString(text);
    return;
  }
  ASSERT_TRUE(v) << testing::PrintToString(text) << ": " << v.error().message();
  for (const char* k : {"apiVersion", "kind", "metadata"}) v->erase(k);
  auto expected = cv::json::Parse(want);
  ASSERT_TRUE(expected) << want;
  EXPECT_EQ(*v, *expected) << testing::PrintToString(text);
}

// NEL, LS, PS and CR are line breaks everywhere; in quoted scalars NEL and CR
// fold like a line feed while LS and PS are kept.
TEST(Reader, LineBreaksAsKubectlReadsThem) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"k: \xC2""\x85""  a\n", "{\"k\":\"a\"}"},
      {"k: a\xC2""\x85""  b\n", "{\"k\":\"a b\"}"},
      {"k: a\xC2""\x85""\n", "{\"k\":\"a\"}"},
      {"\xC2""\x85""a: v\n", "{\"a\":\"v\"}"},
      {"a\xC2""\x85""b: v\n", "!yaml: line 5: could not find expected ':'"},
      {"a\xC2""\x85"": v\n", "!yaml: line 5: could not find expected ':'"},
      {"k: \"\xC2""\x85""a\"\n", "{\"k\":\" a\"}"},
      {"k: \"a\xC2""\x85""b\"\n", "{\"k\":\"a b\"}"},
      {"k: \"a\xC2""\x85""\"\n", "{\"k\":\"a \"}"},
      {"k: '\xC2""\x85""a'\n", "{\"k\":\" a\"}"},
      {"k: 'a\xC2""\x85""b'\n", "{\"k\":\"a b\"}"},
      {"k: 'a\xC2""\x85""'\n", "{\"k\":\"a \"}"},
      {"k: |\n  \xC2""\x85""  a\n", "{\"k\":\"\\na\\n\"}"},
      {"k: |\n  a\xC2""\x85""  b\n", "{\"k\":\"a\\nb\\n\"}"},
      {"k: |\n  a\xC2""\x85""\n", "{\"k\":\"a\\n\"}"},
      {"k: >\n  \xC2""\x85""  a\n  c\n", "{\"k\":\"\\na c\\n\"}"},
      {"k: >\n  a\xC2""\x85""  b\n  c\n", "{\"k\":\"a b c\\n\"}"},
      {"k: >\n  a\xC2""\x85""\n  c\n", "{\"k\":\"a\\nc\\n\"}"},
      {"k: v # c\xC2""\x85""w: 1\n", "{\"k\":\"v\",\"w\":1}"},
      {"k: [a,\xC2""\x85"" b]\n", "{\"k\":[\"a\",\"b\"]}"},
      {"k: \xE2""\x80""\xA8""  a\n", "{\"k\":\"a\"}"},
      {"k: a\xE2""\x80""\xA8""  b\n", "{\"k\":\"a\\u2028b\"}"},
      {"k: a\xE2""\x80""\xA8""\n", "{\"k\":\"a\"}"},
      {"\xE2""\x80""\xA8""a: v\n", "{\"a\":\"v\"}"},
      {"a\xE2""\x80""\xA8""b: v\n", "!yaml: line 5: could not find expected ':'"},
      {"a\xE2""\x80""\xA8"": v\n", "!yaml: line 5: could not find expected ':'"},
      {"k: \"\xE2""\x80""\xA8""a\"\n", "{\"k\":\"\\u2028a\"}"},
      {"k: \"a\xE2""\x80""\xA8""b\"\n", "{\"k\":\"a\\u2028b\"}"},
      {"k: \"a\xE2""\x80""\xA8""\"\n", "{\"k\":\"a\\u2028\"}"},
      {"k: '\xE2""\x80""\xA8""a'\n", "{\"k\":\"\\u2028a\"}"},
      {"k: 'a\xE2""\x80""\xA8""b'\n", "{\"k\":\"a\\u2028b\"}"},
      {"k: 'a\xE2""\x80""\xA8""'\n", "{\"k\":\"a\\u2028\"}"},
      {"k: |\n  \xE2""\x80""\xA8""  a\n", "{\"k\":\"\\u2028a\\n\"}"},
      {"k: |\n  a\xE2""\x80""\xA8""  b\n", "{\"k\":\"a\\u2028b\\n\"}"},
      {"k: |\n  a\xE2""\x80""\xA8""\n", "{\"k\":\"a\\u2028\"}"},
      {"k: >\n  \xE2""\x80""\xA8""  a\n  c\n", "{\"k\":\"\\u2028a c\\n\"}"},
      {"k: >\n  a\xE2""\x80""\xA8""  b\n  c\n", "{\"k\":\"a\\u2028b c\\n\"}"},
      {"k: >\n  a\xE2""\x80""\xA8""\n  c\n", "{\"k\":\"a\\u2028\\nc\\n\"}"},
      {"k: v # c\xE2""\x80""\xA8""w: 1\n", "{\"k\":\"v\",\"w\":1}"},
      {"k: [a,\xE2""\x80""\xA8"" b]\n", "{\"k\":[\"a\",\"b\"]}"},
      {"k: \xE2""\x80""\xA9""  a\n", "{\"k\":\"a\"}"},
      {"k: a\xE2""\x80""\xA9""  b\n", "{\"k\":\"a\\u2029b\"}"},
      {"k: a\xE2""\x80""\xA9""\n", "{\"k\":\"a\"}"},
      {"\xE2""\x80""\xA9""a: v\n", "{\"a\":\"v\"}"},
      {"a\xE2""\x80""\xA9""b: v\n", "!yaml: line 5: could not find expected ':'"},
      {"a\xE2""\x80""\xA9"": v\n", "!yaml: line 5: could not find expected ':'"},
      {"k: \"\xE2""\x80""\xA9""a\"\n", "{\"k\":\"\\u2029a\"}"},
      {"k: \"a\xE2""\x80""\xA9""b\"\n", "{\"k\":\"a\\u2029b\"}"},
      {"k: \"a\xE2""\x80""\xA9""\"\n", "{\"k\":\"a\\u2029\"}"},
      {"k: '\xE2""\x80""\xA9""a'\n", "{\"k\":\"\\u2029a\"}"},
      {"k: 'a\xE2""\x80""\xA9""b'\n", "{\"k\":\"a\\u2029b\"}"},
      {"k: 'a\xE2""\x80""\xA9""'\n", "{\"k\":\"a\\u2029\"}"},
      {"k: |\n  \xE2""\x80""\xA9""  a\n", "{\"k\":\"\\u2029a\\n\"}"},
      {"k: |\n  a\xE2""\x80""\xA9""  b\n", "{\"k\":\"a\\u2029b\\n\"}"},
      {"k: |\n  a\xE2""\x80""\xA9""\n", "{\"k\":\"a\\u2029\"}"},
      {"k: >\n  \xE2""\x80""\xA9""  a\n  c\n", "{\"k\":\"\\u2029a c\\n\"}"},
      {"k: >\n  a\xE2""\x80""\xA9""  b\n  c\n", "{\"k\":\"a\\u2029b c\\n\"}"},
      {"k: >\n  a\xE2""\x80""\xA9""\n  c\n", "{\"k\":\"a\\u2029\\nc\\n\"}"},
      {"k: v # c\xE2""\x80""\xA9""w: 1\n", "{\"k\":\"v\",\"w\":1}"},
      {"k: [a,\xE2""\x80""\xA9"" b]\n", "{\"k\":[\"a\",\"b\"]}"},
      {"k: \r  a\n", "{\"k\":\"a\"}"},
      {"k: a\r  b\n", "{\"k\":\"a b\"}"},
      {"k: a\r\n", "{\"k\":\"a\"}"},
      {"\ra: v\n", "{\"a\":\"v\"}"},
      {"a\rb: v\n", "!yaml: line 5: could not find expected ':'"},
      {"a\r: v\n", "!yaml: line 5: could not find expected ':'"},
      {"k: \"\ra\"\n", "{\"k\":\" a\"}"},
      {"k: \"a\rb\"\n", "{\"k\":\"a b\"}"},
      {"k: \"a\r\"\n", "{\"k\":\"a \"}"},
      {"k: '\ra'\n", "{\"k\":\" a\"}"},
      {"k: 'a\rb'\n", "{\"k\":\"a b\"}"},
      {"k: 'a\r'\n", "{\"k\":\"a \"}"},
      {"k: |\n  \r  a\n", "{\"k\":\"\\na\\n\"}"},
      {"k: |\n  a\r  b\n", "{\"k\":\"a\\nb\\n\"}"},
      {"k: |\n  a\r\n", "{\"k\":\"a\\n\"}"},
      {"k: >\n  \r  a\n  c\n", "{\"k\":\"\\na c\\n\"}"},
      {"k: >\n  a\r  b\n  c\n", "{\"k\":\"a b c\\n\"}"},
      {"k: >\n  a\r\n  c\n", "{\"k\":\"a c\\n\"}"},
      {"k: v # c\rw: 1\n", "{\"k\":\"v\",\"w\":1}"},
      {"k: [a,\r b]\n", "{\"k\":[\"a\",\"b\"]}"},
  };
  for (const auto& c : cases) ExpectReadsAsKubectl(c.text, c.want);
}

// Control characters, escapes, unterminated scalars, chomping, CR line ends,
// merge keys and the common refusals, with kubectl's texts. Two rows differ
// from kubectl on purpose: the last line without its line break is read as it
// stands (kubectl's manifest reader adds one), and a key of the mapping itself
// wins over a merged one wherever it stands (kubectl lets a later merge win).
TEST(Reader, ScalarsAndRefusalsAsKubectlReadsThem) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    const char* want;
  } cases[] = {
      {"k: a\x01""b\n", "!yaml: control characters are not allowed"},
      {"k: 'a\x00""b'\n"sv, "!yaml: control characters are not allowed"},
      {"k: \"a\x1F""b\"\n", "!yaml: control characters are not allowed"},
      {"k: a\x7F""\n", "!yaml: control characters are not allowed"},
      {"k: a # \x7F""\n", "!yaml: control characters are not allowed"},
      {"\x08""k: 1\n", "!yaml: control characters are not allowed"},
      {"k: a\xC2""\x80""b\n", "!yaml: control characters are not allowed"},
      {"k: a\xC2""\x9F""\n", "!yaml: control characters are not allowed"},
      {"k: a\xEF""\xBF""\xBF""\n", "!yaml: control characters are not allowed"},
      {"k: \"a\\x01\\x7f\\u0080\\0\"\n", "{\"k\":\"a\\u0001\\u007f\\u0080\\u0000\"}"},
      {"k: a\tb\xC2""\xA0""c\n", "{\"k\":\"a\\tb\\u00a0c\"}"},
      {"k: \"\\N\\_\\L\\P\"\n", "{\"k\":\"\\u0085\\u00a0\\u2028\\u2029\"}"},
      {"k: \"\\/\"\n", "!yaml: line 4: found unknown escape character"},
      {"k: \"\\x41\\u00e9\\U0001F600\"\n", "{\"k\":\"A\\u00e9\\ud83d\\ude00\"}"},
      {"k: \"\\ud83d\\ude00\"\n", "!yaml: line 4: found invalid Unicode character escape code"},
      {"k: \"\\e\\a\\v\\f\\b\\ \\\t|\"\n", "{\"k\":\"\\u001b\\u0007\\u000b\\f\\b \\t|\"}"},
      {"k: \"\\q\"\n", "!yaml: line 4: found unknown escape character"},
      {"k: \"\\x4\"\n", "!yaml: line 4: did not find expected hexdecimal number"},
      {"k: \"abc", "!yaml: line 4: found unexpected end of stream"},
      {"k: 'abc", "!yaml: line 4: found unexpected end of stream"},
      {"k: \"abc\n", "!yaml: line 5: found unexpected end of stream"},
      {"k: >+\n  a\n\n\n", "{\"k\":\"a\\n\\n\\n\"}"},
      {"k: |+\n  a\n\n", "{\"k\":\"a\\n\\n\"}"},
      {"k: |-\n  a\n\n", "{\"k\":\"a\"}"},
      {"k: |\n  a\n\n\n", "{\"k\":\"a\\n\"}"},
      {"k: >\n  a\n  b\n\n  c\n   d\n  e\n", "{\"k\":\"a b\\nc\\n d\\ne\\n\"}"},
      {"k: |2\n   a\n  b\n", "{\"k\":\" a\\nb\\n\"}"},
      {"k: |\n  a", "{\"k\":\"a\"}"},
      {"k: >+\n  a", "{\"k\":\"a\"}"},
      {"k: 1\rj: |\r  a\r  b\rl: [1,\r 2]\r", "{\"j\":\"a\\nb\\n\",\"k\":1,\"l\":[1,2]}"},
      {"k: 1\r\nj: 2\r\n", "{\"j\":2,\"k\":1}"},
      {"k: &a {x: 1, y: 1}\nm:\n  <<: *a\n  y: 2\n", "{\"k\":{\"true\":1,\"x\":1},\"m\":{\"true\":2,\"x\":1}}"},
      {"m:\n  <<: [{x: 1, y: 1}, {x: 2, z: 2}]\n  z: 3\n", "{\"m\":{\"true\":1,\"x\":1,\"z\":3}}"},
      {"m:\n  y: 2\n  <<: {y: 1, x: 1}\n", "{\"m\":{\"true\":2,\"x\":1}}"},
      {"m:\n  <<: 1\n", "!yaml: map merge requires map or sequence of maps as the value"},
      {"m:\n  <<: [1]\n", "!yaml: map merge requires map or sequence of maps as the value"},
      {"m:\n  <<:\n", "!yaml: map merge requires map or sequence of maps as the value"},
      {"m: {'<<': {x: 1}}\n", "{\"m\":{\"<<\":{\"x\":1}}}"},
      {"k: *nope\n", "!yaml: unknown anchor 'nope' referenced"},
      {"k: &a [1, *a]\n", "!yaml: anchor 'a' value contains itself"},
      {"k: a: b\n", "!yaml: line 4: mapping values are not allowed in this context"},
      {"k: [1, 2\n", "!yaml: line 4: did not find expected ',' or ']'"},
      {"k: {a: 1\n", "!yaml: line 4: did not find expected ',' or '}'"},
      {"k:\n- a\n b: 1\n", "!yaml: line 6: mapping values are not allowed in this context"},
      {"k: 1\n\tj: 2\n", "!yaml: line 5: found a tab character that violates indentation"},
      {"k: |0\n  a\n", "!yaml: line 4: found an indentation indicator equal to 0"},
      {"k: !<x\n", "!yaml: line 4: did not find the expected '>'"},
      {"k: &\n", "!yaml: line 4: did not find expected alphabetic or numeric character"},
      {"k: @a\n", "!yaml: line 4: found character that cannot start any token"},
      {"k: v\n... \nj: 2\n", "{\"k\":\"v\"}"},
      // Where Go's reader departs from libyaml 0.2.5 (scanner.h).
      {"k: \"a\\'b\"\n", "{\"k\":\"a'b\"}"},
      {"k: [x:, y]\n", "{\"k\":[\"x:\",true]}"},
      {"k: [x:]\n", "{\"k\":[\"x:\"]}"},
      {"k: {x:}\n", "{\"k\":{\"x:\":null}}"},
      {"k: {a: x:}\n", "{\"k\":{\"a\":\"x:\"}}"},
      {"k: [a?b, c]\n", "!yaml: line 3: did not find expected ',' or ']'"},
      {"k: [a ?b]\n", "!yaml: line 3: did not find expected ',' or ']'"},
      {"k: {a?: 1}\n", "!yaml: line 3: did not find expected ',' or '}'"},
      {"k: [!a,b]\n", "!yaml: line 4: did not find expected ',' or ']'"},
      {"k: [!a, b]\n", "{\"k\":[\"b\"]}"},
      {"k: {!t a: 1}\n", "{\"k\":{\"a\":1}}"},
      {"k: 1\n\xEF\xBB\xBFj: 2\n", "{\"k\":1,\"\\ufeffj\":2}"},
      {"k: [1,\n\xEF\xBB\xBF 2]\n", "{\"k\":[1,\"\\ufeff 2\"]}"},
      {"k: [a]x\n", "!yaml: line 3: did not find expected key"},
      {"k: 'a'x\n", "!yaml: line 3: did not find expected key"},
      // An empty flow collection as a key: Go's reader forgets that it may
      // start one.
      {"x:\n  {}: v\n", "!yaml: line 4: did not find expected key"},
      {"x:\n  []: v\n", "!yaml: line 4: did not find expected key"},
      {"x: {{}: v}\n", "!yaml: line 3: did not find expected ',' or '}'"},
      {"{}: v\n", "!yaml: line 3: did not find expected key"},
      // Documents are split at "---" lines first: a quoted scalar open
      // there meets the end of its document.
      {"x: \"abc\n---\ny: 1\n", "!yaml: line 5: found unexpected end of stream"},
      {"x: 'abc\n---\n", "!yaml: line 5: found unexpected end of stream"},
      {"x: \"abc\n...\ny: 1\n", "!yaml: line 5: found unexpected document indicator"},
  };
  for (const auto& c : cases) ExpectReadsAsKubectl(c.text, c.want);
  // Of a whole stream: a byte order mark first, a %YAML directive.
  auto bom = ParseJSON("\xEF\xBB\xBFk: 1\n");
  ASSERT_TRUE(bom) << bom.error().message();
  EXPECT_EQ(*bom, json({{"k", 1}}));
  for (const char* version : {"%YAML 1.2\n---\nk: 1\n", "%YAML 2.0\n---\nk: 1\n"}) {
    auto v = ParseJSON(version);
    ASSERT_FALSE(v) << version;
    EXPECT_EQ(v.error().message(), "yaml: found incompatible YAML document");
  }
  EXPECT_TRUE(ParseJSON("%YAML 1.1\n---\nk: 1\n"));
}

// A possible key that must be one (in the block context, at the indentation
// level) and runs past its line is told where Go's reader checks it: after
// the next token is read, the line breaks a scalar took with it included;
// meanwhile a fault further on may be met first. Texts as kubectl printed
// them for these files.
TEST(Reader, AKeyPastItsLineIsToldWhereGoChecksIt) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"-\n[x,\ny\n", "yaml: line 4: could not find expected ':'"},
      {"-\n{x,\ny\n", "yaml: line 4: could not find expected ':'"},
      {"-\n[x,\n\"y\n\n\"]\n", "yaml: line 5: could not find expected ':'"},
      {"-\n\"x\n\ny\"\n", "yaml: line 4: could not find expected ':'"},
      {"key: a\n b\nc\n", "yaml: line 4: could not find expected ':'"},
      {"a: b\n!x\n", "yaml: line 3: could not find expected ':'"},
      {"-\n[x,\n  y, z]\n", "yaml: line 3: could not find expected ':'"},
      {"-\n[\n|\n  l\n&a ", "yaml: line 3: found character that cannot start any token"},
      {"a\nb: c\n", "yaml: line 2: mapping values are not allowed in this context"},
      {"[x\n\n\n", "yaml: line 3: did not find expected ',' or ']'"},
      {"[a\n: b]\n", "yaml: line 1: did not find expected ',' or ']'"},
  };
  for (const auto& c : cases) {
    auto v = ParseJSON(c.text);
    ASSERT_FALSE(v) << testing::PrintToString(c.text) << " read as " << v->dump();
    EXPECT_EQ(v.error().message(), c.want) << testing::PrintToString(c.text);
  }
}

// Keys and values as kubectl sends them, and which fault of a document it
// names: Go's decoding (tags, !!binary, merge values, collection keys) comes
// first, then the keys' conversion to strings, then JSON encoding; a value a
// later equal key replaces is decoded but neither converted nor encoded.
// Kept on purpose: null and collection keys keep cvctl's texts (kubectl's
// print Go internals), and uint64 and float keys are exact where kubectl
// refuses or rounds them.
TEST(Reader, KeysAndReplacedValuesAsKubectlReadsThem) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"x: {.inf: 1, -.Inf: 2, .NaN: 3}\n", R"({"x":{".inf":1,"-.inf":2,".nan":3}})"},
      {"x: {.Inf: a, .INF: b, +.inf: c, +.Inf: d, +.INF: e}\n", R"({"x":{".inf":"e"}})"},
      {"x: {-.inf: a, -.INF: b}\n", R"({"x":{"-.inf":"b"}})"},
      {"x: {.nan: a}\n", R"({"x":{".nan":"a"}})"},
      {"x: {.NAN: a}\n", R"({"x":{".nan":"a"}})"},
      {"x: {0.0: a, -0.0: b}\n", R"({"x":{"-0":"b"}})"},
      {"x: {-0.0: a, 0.0: b}\n", R"({"x":{"0":"b"}})"},
      {"x: {1.5: a, 15e-1: b, 0x1: c, 1: d}\n", R"({"x":{"1":"d","1.5":"b"}})"},
      {"x: {18446744073709551615: a, 1.0000000000000002: b}\n",
       R"({"x":{"18446744073709551615":"a","1.0000000000000002":"b"}})"},
      {"x: {a: .nan, a: 1}\n", R"({"x":{"a":1}})"},
      {"x: {a: [.inf], a: 2}\n", R"({"x":{"a":2}})"},
      {"x: {a: {~: 1}, a: 1}\n", R"({"x":{"a":1}})"},
      {"x: {0x1: .nan, 1: 2}\n", R"({"x":{"1":2}})"},
      {"x: {<<: {a: .nan}, a: 1}\n", R"({"x":{"a":1}})"},
      {"x: {a: {b: .nan, b: 1}, c: [.inf, {d: 1, d: 2}]}\n", "!json: unsupported value: +Inf"},
      {"x: {a: !!int zz, a: 1}\n", "!yaml: cannot decode !!str `zz` as a !!int"},
      {"x: {a: !!binary \"%%\", a: 1}\n", "!yaml: !!binary value contains invalid base64 data"},
      {"x: {a: {<<: 1}, a: 1}\n", "!yaml: map merge requires map or sequence of maps as the value"},
      {"x: {a: {[1]: 1}, a: 1}\n", "!yaml: line 4: invalid map key"},
      {"x:\n  ? [!!int z]\n  : v\n", "!yaml: cannot decode !!str `z` as a !!int"},
      {"x: {a: {~: 1}, b: !!int zz}\n", "!yaml: cannot decode !!str `zz` as a !!int"},
      {"x: {a: .nan, b: !!int zz}\n", "!yaml: cannot decode !!str `zz` as a !!int"},
      {"x: {a: .nan, b: {~: 1}}\n", "!yaml: line 4: unsupported map key: null"},
      {"x: {~: 1, b: {a: .nan}}\n", "!yaml: line 4: unsupported map key: null"},
      {"x: {a: 1, a: {~: 1}}\n", "!yaml: line 4: unsupported map key: null"},
      // Both keys are converted; only JSON names them alike.
      {"x: {1: {~: 1}, \"1\": 2}\n", "!yaml: line 4: unsupported map key: null"},
      {"x: &a 1\ny: &a [*a]\n", "!yaml: anchor 'a' value contains itself"},
      // An alias as a merge value names the mapping itself.
      {"x: &B [{a: 1}]\ny: {<<: *B}\n", "!yaml: map merge requires map or sequence of maps as the value"},
      {"x: &B [{a: 1}]\ny: {<<: [*B]}\n", "!yaml: map merge requires map or sequence of maps as the value"},
      {"x: &B {a: 1}\ny: {<<: [*B]}\n", R"({"x":{"a":1},"true":{"a":1}})"},
      // Go's decoder meets a fault of an alias where it stands.
      {"a: {c: {!!merge <<: 1e3}}\nb: &B [*B]\n", "!yaml: map merge requires map or sequence of maps as the value"},
      {"a: !!int zz\nb: &B [*B]\n", "!yaml: cannot decode !!str `zz` as a !!int"},
      {"b: &B [*B]\na: !!int zz\n", "!yaml: anchor 'B' value contains itself"},
      // !!binary text that is not UTF-8 is sent as JSON encoding sends it.
      {"x: !!binary gA==\nz: {!!binary /w==: 1, !!binary /w==: 2}\n", R"({"x":"\ufffd","z":{"\ufffd":2}})"},
  };
  for (const auto& c : cases) ExpectReadsAsKubectl(c.text, c.want);
  // JSON has no negative zero: kubectl sends 0.
  for (const char* zero : {"x: -0.0\n", "x: -.0\n", "x: !!float -0\n", "x: -0.0e5\n"}) {
    auto v = ParseJSON(zero);
    ASSERT_TRUE(v) << zero;
    EXPECT_EQ((*v)["x"].dump(), "0.0") << zero;
  }
}

// !!timestamp takes what Go's time parsing takes in go-yaml's layouts (a
// space of the layout stands for a run of spaces); kubectl sends the text
// as written.
TEST(Reader, TimestampsAsKubectlReadsThem) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"x: !!timestamp 2001-12-14  21:59:43\n", R"({"x":"2001-12-14  21:59:43"})"},
      {"x: !!timestamp \"2001-12-14   21:59:43.5\"\n", R"({"x":"2001-12-14   21:59:43.5"})"},
      {"x: !!timestamp 2001-12-14t21:59:43.10-05:00\n", R"({"x":"2001-12-14t21:59:43.10-05:00"})"},
      {"x: !!timestamp 2001-12-14T21:59:43,5Z\n", R"({"x":"2001-12-14T21:59:43,5Z"})"},
      {"x: !!timestamp 2001-12-14T21:59:43.1234567891234+24:00\n",
       R"({"x":"2001-12-14T21:59:43.1234567891234+24:00"})"},
      {"x: !!timestamp 2001-1-4 1:2:3\n", R"({"x":"2001-1-4 1:2:3"})"},
      {"x: {!!timestamp 2001-12-14  1:2:3: a}\n", R"({"x":{"2001-12-14  1:2:3":"a"}})"},
      {"x: !!timestamp 2001-12-14 \t21:59:43\n", "!yaml: cannot decode !!str `2001-12-14 \t21:59:43` as a !!timestamp"},
      {"x: !!timestamp 2001-12-14 21:59:43.10 -5\n",
       "!yaml: cannot decode !!str `2001-12-14 21:59:43.10 -5` as a !!timestamp"},
      {"x: !!timestamp 2001-02-29\n", "!yaml: cannot decode !!str `2001-02-29` as a !!timestamp"},
      {"x: !!timestamp 2001-12-14T21:59:43.+01:00\n",
       "!yaml: cannot decode !!str `2001-12-14T21:59:43.+01:00` as a !!timestamp"},
      {"x: !!timestamp \"2001-12-14  \"\n", "!yaml: cannot decode !!str `2001-12-14  ` as a !!timestamp"},
  };
  for (const auto& c : cases) ExpectReadsAsKubectl(c.text, c.want);
}

// Faults of the text itself, met where Go's reader meets them: it checks
// the text 512 bytes at a time as the scanner asks for more, so a syntax
// error before the window holding the fault wins. Rows checked against
// kubectl (the text after a byte order mark, which kubectl's file reader
// drops and where it leaves ill-formed UTF-8 as it is).
TEST(Reader, TextFaultsWhereGoMeetsThem) {
  const std::string fault = "a: b: c\n#";
  auto at = [&](size_t offset, std::string_view bad, std::string_view prefix = "") {
    std::string s = std::string(prefix) + fault;
    s.append(offset - fault.size(), 'x');
    return s + std::string(bad) + "\n";
  };
  const std::string mapping = "yaml: mapping values are not allowed in this context";
  const std::string control = "yaml: control characters are not allowed";
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"x: a\xFF" "b\n", "yaml: invalid leading UTF-8 octet"},
      {"x: a\xF8\n", "yaml: invalid leading UTF-8 octet"},
      {"x: a\xC3(\n", "yaml: invalid trailing UTF-8 octet"},
      {"x: a\xE2\x82\n", "yaml: invalid trailing UTF-8 octet"},
      {"x: a\xC0\x80\n", "yaml: invalid length of a UTF-8 sequence"},
      {"x: a\xED\xA0\x80\n", "yaml: invalid Unicode character"},
      {"x: a\xF5\x80\x80\x80\n", "yaml: invalid Unicode character"},
      {"\xEF\xBB\xBFx: a\xFF\n", "yaml: invalid leading UTF-8 octet"},
      {"x: a\x01\n", control},
      {at(400, "\x01"), control},
      {at(511, "\x01"), control},
      {at(512, "\x01"), mapping},
      {at(609, "\x01"), mapping},
      {at(511, "\xFF"), "yaml: invalid leading UTF-8 octet"},
      {at(512, "\xFF"), mapping},
      // A character cut by the window's end waits for the next one.
      {at(510, "\xC3\xA9\x01"), mapping},
      {at(511, "\xC3\xA9\x01"), mapping},
      {at(511, "\x01", "\xEF\xBB\xBF"), control},
      {at(512, "\x01", "\xEF\xBB\xBF"), mapping},
  };
  for (const auto& c : cases) {
    auto docs = ParseDocuments(c.text);
    ASSERT_FALSE(docs) << testing::PrintToString(c.text.substr(0, 40));
    EXPECT_EQ(docs.error().message(), c.want) << testing::PrintToString(c.text.substr(0, 40)) << " " << c.text.size();
  }
  // A syntax error past the first window, then the fault: the fault.
  std::string late = "k: " + std::string(1022, 'v') + ": x\n#\x01\n";
  auto r = LoadAll(late);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), control);
}

// Whatever the emitter writes the reader reads back, to the value that the
// emitter writes again byte for byte: line breaks of every kind at the start,
// in the middle and at the end of keys and values, alone and with newlines.
TEST(Reader, ReadsWhatTheEmitterWrites) {
  const std::string breaks[] = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\r", "\n", " ", "\t"};
  std::vector<std::string> strings;
  for (const std::string& b : breaks) {
    for (const std::string& s : {b + "a", "a" + b + "b", "a" + b, b, b + b, b + "a\nb", "a\n" + b + "b", "a\nb" + b,
                                 " " + b + "\n a", b + "\n\n"}) {
      strings.push_back(s);
    }
  }
  strings.push_back("<<");
  for (const std::string& s : strings) {
    for (const json& v : {json{{"k", s}}, json{{s, "v"}}, json::array({s, json{{"k", json::array({s})}}})}) {
      std::string out = Marshal(v);
      auto back = ParseJSON(out);
      ASSERT_TRUE(back) << testing::PrintToString(out) << ": " << back.error().message();
      EXPECT_EQ(Marshal(*back), out) << testing::PrintToString(out);
      if (s.find("\xC2\x85") == std::string::npos) {
        EXPECT_EQ(*back, v) << testing::PrintToString(out);
      }
    }
  }
}

// Mutated inputs never crash the reader, and whatever it reads the emitter
// writes and the reader reads back.
TEST(Robustness, MutatedInputs) {
  const std::string corpus =
      "a: &x [1, 'b', \"c\\n\", {d: ~}]\nb: *x\n? [k]\n: v\n---\n- |\n  lit\n- >-\n  fold\n"
      "- !!binary aGk=\n- !!int 3\n- 2024-01-01\n- {\"json\": [true, 1e3, -0x1F]}\n";
  std::mt19937 rng(7);
  const std::string alphabet = "[]{}:,-?&*!|>'\"%@`#~ \n\tab01.e";
  for (int round = 0; round < 3000; ++round) {
    std::string s = corpus;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t pos = rng() % (s.size() + 1);
      switch (rng() % 3) {
        case 0: s.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
        case 1: if (pos < s.size()) s.erase(pos, 1); break;
        default: if (pos < s.size()) s[pos] = static_cast<char>(rng() % 256); break;
      }
    }
    auto docs = ParseDocuments(s);
    if (!docs) continue;
    for (const json& d : *docs) {
      std::string out = Marshal(d);
      EXPECT_TRUE(ParseJSON(out)) << s << "\n->\n" << out;
    }
  }
}

}  // namespace
}  // namespace cv::yaml
