#include "platform/kubectl/manifests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <istream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace cv::kubectl {
namespace {

using nlohmann::json;

// What ReadManifests gave, one entry per object: its name, or "!" and the
// refusal.
std::vector<std::string> Names(const std::vector<ManifestObject>& objs) {
  std::vector<std::string> out;
  for (const auto& o : objs) {
    if (o.refused) {
      out.push_back("!" + o.refused->message());
    } else {
      out.push_back((*o.object)["metadata"]["name"].get<std::string>());
    }
  }
  return out;
}

TEST(ReadManifestsTest, RepeatedKeysRefuseTheirDocumentOnly) {
  const std::string dup_yaml =
      "apiVersion: v1\n"
      "kind: ConfigMap\n"
      "metadata:\n"
      "  name: a\n"
      "  name: b\n";
  const std::string dup_json =
      "{\"apiVersion\": \"v1\", \"kind\": \"ConfigMap\",\n"
      " \"metadata\": {\"name\": \"a\",\n"
      "              \"labels\": {\"x\": \"1\", \"\\u0078\": \"2\"}}}\n";
  auto doc = [](const std::string& name) {
    return "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: " + name + "\n";
  };
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> strict;   // with unique_keys
    std::vector<std::string> lenient;  // without
  };
  const std::vector<Case> cases = {
      {"yaml", dup_yaml, {"!yaml: unmarshal errors:\n  line 5: key \"name\" already set in map"}, {"b"}},
      {"json, the key written with an escape", dup_json,
       {"!yaml: unmarshal errors:\n  line 3: key \"x\" already set in map"}, {"a"}},
      {"flow mapping", "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: a, name: b}\n",
       {"!yaml: unmarshal errors:\n  line 3: key \"name\" already set in map"}, {"b"}},
      {"the middle document of three", doc("one") + "---\n" + dup_yaml + "---\n" + doc("three"),
       {"one", "!yaml: unmarshal errors:\n  line 10: key \"name\" already set in map", "three"},
       {"one", "b", "three"}},
      {"a list: refused whole",
       "apiVersion: v1\nkind: List\nitems:\n- {apiVersion: v1, kind: ConfigMap, metadata: {name: a}}\n"
       "- {apiVersion: v1, kind: ConfigMap, metadata: {name: b, name: c}}\n",
       {"!yaml: unmarshal errors:\n  line 5: key \"name\" already set in map"}, {"a", "c"}},
      {"keys that only look alike", doc("a") + "data:\n  1: x\n  \"1\": y\n  true: x\n  \"true\": y\n", {"a"}, {"a"}},
      {"the same key in different mappings", doc("a") + "spec:\n  name: x\n", {"a"}, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto strict = ReadManifests(c.text, "f.yaml", true);
    ASSERT_TRUE(strict) << strict.error().message();
    EXPECT_EQ(Names(*strict), c.strict);
    auto lenient = ReadManifests(c.text, "f.yaml", false);
    ASSERT_TRUE(lenient) << lenient.error().message();
    EXPECT_EQ(Names(*lenient), c.lenient);
  }
  // A document that does not parse fails the stream, with or without the check.
  for (bool unique : {true, false}) {
    auto bad = ReadManifests(doc("a") + "---\nmetadata: [\n", "f.yaml", unique);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("error parsing f.yaml: error converting YAML to JSON: yaml: line "))
        << bad.error().message();
  }
  EXPECT_EQ(SchemaError("dir/f.yaml", Error("boom")).message(),
            "error validating \"dir/f.yaml\": error validating data: boom; if you choose to ignore these errors, turn "
            "validation off with --validate=false");
}

// What ReadManifests gave of `text`: the names and refusals, or its failure.
std::vector<std::string> Read(const std::string& text, const std::string& source, bool unique_keys) {
  auto r = ReadManifests(text, source, unique_keys);
  if (!r) return {"error: " + r.error().message()};
  return Names(*r);
}

// A file whose first character other than white space is "{" is read as
// JSON values one after another, as Go's JSON decoder reads them (kubectl's
// texts).
TEST(ReadManifestsTest, JSONStreams) {
  auto obj = [](const std::string& name, const std::string& extra = "") {
    return R"({"apiVersion": "v1", "kind": "ConfigMap", "metadata": {"name": ")" + name + "\"}" + extra + "}";
  };
  const std::string e = "error: error parsing f.json: ";
  struct Case {
    std::string name, text;
    std::vector<std::string> want;
  } cases[] = {
      {"trailing comma", obj("a", ",\n \"data\": {\"k\": \"v\",}"),
       {e + "json: offset 89: invalid character '}' looking for beginning of object key string"}},
      {"single quotes", "{'kind': 'ConfigMap'}",
       {e + "json: offset 2: invalid character '\\'' looking for beginning of object key string"}},
      {"NaN", obj("a", ", \"data\": NaN"), {e + "json: offset 78: invalid character 'N' looking for beginning of value"}},
      {"a raw tab", obj("a\tb"), {e + "json: offset 66: invalid character '\\t' in string literal"}},
      {"YAML after the object", obj("a") + "\n---\nkind: ConfigMap\n",
       {e + "json: offset 71: invalid character '-' in numeric literal"}},
      {"cut short", obj("a") + obj("b").substr(0, 20), {e + "unexpected EOF"}},
      {"several objects in a row", obj("a") + obj("b") + "\n\n" + obj("c"), {"a", "b", "c"}},
      {"white space after the last", obj("a") + "\n \t\r\n", {"a"}},
      {"null values between", "  " + obj("a") + " null " + obj("b"), {"a", "b"}},
      {"a surrogate pair", obj("\\ud83d\\ude00"), {"\xf0\x9f\x98\x80"}},
      {"a lone surrogate", obj("\\ud83dx"), {"\xef\xbf\xbdx"}},
      {"a list", R"({"kind": "List", "items": [)" + obj("a") + "," + obj("b") + "]}" + obj("c"), {"a", "b", "c"}},
      {"a number beyond a double", obj("a", ", \"data\": {\"k\": 1e400}") + obj("b"),
       {"!json: cannot unmarshal number 1e400 into Go value of type float64", "b"}},
      // Ill-formed UTF-8 is read as kubectl reads the file: one U+FFFD for
      // each maximal subpart, three bytes counted for it.
      {"ill-formed UTF-8", obj("\xe2\x82\xff" "a"), {"\xef\xbf\xbd\xef\xbf\xbd" "a"}},
      {"ill-formed UTF-8 before a refusal", obj("\xe2\x82\xff", ", x"),
       {e + "json: offset 75: invalid character 'x' looking for beginning of object key string"}},
      // Unicode white space counts before the "{", not in JSON.
      {"a no-break space first", "\xc2\xa0" + obj("a"),
       {e + "json: offset 1: invalid character '\xc3\x82' looking for beginning of value"}},
      // Only the first 4096 bytes are looked at: YAML.
      {"far from the start", std::string(4096, ' ') + obj("a", ","), {"a"}},
      {"within the first 4096 bytes", std::string(4095, ' ') + obj("a", ","),
       {e + "json: offset 4164: invalid character '}' looking for beginning of object key string"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.text, "f.json", false), c.want);
  }
  auto big = ReadManifests(obj("a", ", \"data\": {\"k\": 1e400}"), "f.json", false);
  ASSERT_TRUE(big);
  ASSERT_EQ(big->size(), 1u);
  EXPECT_TRUE((*big)[0].undecodable);
  auto bad = DecodeManifests(obj("a", ", \"data\": {\"k\": 1e400}"), "edited-file");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "unable to decode \"edited-file\": json: cannot unmarshal number 1e400 into Go value of type float64");

  // Integers stay exact up to 2^64-1.
  auto numbers = DecodeManifests(obj("a", R"(, "data": {"i": 9223372036854775808, "u": 18446744073709551615})"), "f");
  ASSERT_TRUE(numbers) << numbers.error().message();
  EXPECT_EQ((*numbers)[0]["data"]["i"].dump(), "9223372036854775808");
  EXPECT_EQ((*numbers)[0]["data"]["u"].dump(), "18446744073709551615");

  // Repeated keys: the lines of the file.
  const std::string dups = obj("a") + "\n" + obj("b", ",\n \"data\": {\"k\": \"1\",\n  \"k\": \"2\", \"\\u006b\": \"3\"}");
  EXPECT_EQ(Read(dups, "f.json", true),
            (std::vector<std::string>{"a", "!yaml: unmarshal errors:\n  line 4: key \"k\" already set in map\n  "
                                           "line 4: key \"k\" already set in map"}));
  EXPECT_EQ(Read(dups, "f.json", false), (std::vector<std::string>{"a", "b"}));
}

// YAML documents are split at lines that begin with "---"; one with more
// than spaces or a comment after the dashes is refused, after the failure of
// a document before it.
TEST(ReadManifestsTest, DocumentSeparators) {
  auto doc = [](const std::string& name) {
    return "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: " + name + "\n";
  };
  const std::string e = "error: error parsing f.yaml: ";
  struct Case {
    std::string name, text;
    std::vector<std::string> want;
  } cases[] = {
      {"content after the dashes", "--- {a: 1}\n", {e + "invalid Yaml document separator: {a: 1}"}},
      {"four dashes", doc("a") + "----\n" + doc("b"), {e + "invalid Yaml document separator: -"}},
      {"no space", doc("a") + "---x\n", {e + "invalid Yaml document separator: x"}},
      {"a block scalar", doc("a") + "--- |\n  text\n", {e + "invalid Yaml document separator: |"}},
      {"spaces around", doc("a") + "---  \t--- \r\n" + doc("b"), {e + "invalid Yaml document separator: ---"}},
      {"a comment", doc("a") + "--- # next\n" + doc("b") + "---\t\r\n" + doc("c"), {"a", "b", "c"}},
      {"a separator at the end", doc("a") + "---", {"a"}},
      {"the document before it does not parse", "a: [\n--- x\n", {e + "invalid Yaml document separator: x"}},
      // Controls are quoted; other text is kept as written.
      {"controls", doc("a") + "--- \x1b]0;x\x07\xc2\x9b" "1m\n", {e + "invalid Yaml document separator: \"\\x1b]0;x\\a\\u009b1m\""}},
      {"a stray byte after a byte order mark", "\xEF\xBB\xBF" + doc("a") + "---\t\x9b\n",
       {e + "invalid Yaml document separator: \"\\x9b\""}},
      {"no control", doc("a") + "--- \xc3\xa9\"\n", {e + "invalid Yaml document separator: \xc3\xa9\""}},
      // Only the first document of a part is read, as kubectl reads it.
      {"a document after an end marker", doc("a") + "...\n" + doc("b"), {"a"}},
      {"a directive after an end marker", doc("a") + "...\n%YAML 1.1\n---\n" + doc("b"), {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.text, "f.yaml", false), c.want);
  }
  auto earlier = Read("a: [\n---\n" + doc("b") + "--- x\n", "f.yaml", false);
  ASSERT_EQ(earlier.size(), 1u);
  EXPECT_TRUE(earlier[0].starts_with(e + "error converting YAML to JSON: yaml: line ")) << earlier[0];
}

// Zeros without end, counting what was read.
class EndlessZeros : public std::streambuf {
 public:
  size_t served = 0;

 protected:
  int_type underflow() override {
    std::memset(buf_, 0, sizeof buf_);
    setg(buf_, buf_, buf_ + sizeof buf_);
    served += sizeof buf_;
    return 0;
  }

 private:
  char buf_[4096];
};

TEST(ReadManifestTest, ReadsAreBounded) {
  constexpr size_t kBound = size_t{1} << 20;
  EndlessZeros zeros;
  std::istream in(&zeros);
  auto r = ReadManifestStream(in, kBound);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "standard input is too large");
  EXPECT_LE(zeros.served, kBound + 65536 + 4096);

  auto dev = ReadManifestFile("/dev/zero", kBound);
  ASSERT_FALSE(dev);
  EXPECT_EQ(dev.error().message(), "/dev/zero: file is too large");

  std::string dir = std::filesystem::temp_directory_path().string();
  auto d = ReadManifestFile(dir);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message(), "read " + dir + ": is a directory");
  auto missing = ReadManifestFile(dir + "/no-such-manifest-file.yaml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + dir + "/no-such-manifest-file.yaml: no such file or directory");

  // Up to the bound is fine.
  std::istringstream exact(std::string(kBound, 'x'));
  auto ok = ReadManifestStream(exact, kBound);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->size(), kBound);
}

// The documents of a stream as they are: values that are not objects and
// lists unflattened, a JSON document's own text; after a byte order mark the
// text is not mended (kubectl's texts).
TEST(ReadManifestsTest, Documents) {
  const std::string text = "{\"kind\": \"List\", \"items\": [{\"a\": 1}]}\n [1]\n null \"x\"\n";
  auto docs = ReadManifestDocuments(text, "f.json", false);
  ASSERT_TRUE(docs) << docs.error().message();
  std::vector<std::string> raws, values;
  for (const auto& d : *docs) {
    raws.emplace_back(d.raw);
    values.push_back(d.value->dump());
  }
  EXPECT_EQ(raws, (std::vector<std::string>{"{\"kind\": \"List\", \"items\": [{\"a\": 1}]}", "[1]", "\"x\""}));
  EXPECT_EQ(values, (std::vector<std::string>{R"({"items":[{"a":1}],"kind":"List"})", "[1]", "\"x\""}));
  auto yaml = ReadManifestDocuments("- a\n---\nkind: List\nitems: []\n", "f.yaml", false);
  ASSERT_TRUE(yaml) << yaml.error().message();
  ASSERT_EQ(yaml->size(), 2u);
  EXPECT_EQ((*yaml)[0].value->dump(), R"(["a"])");
  EXPECT_EQ((*yaml)[1].raw, "");

  const std::string bom = "\xEF\xBB\xBF";
  const std::string obj = R"({"apiVersion": "v1", "kind": "ConfigMap", "metadata": {"name": "a"}})";
  EXPECT_EQ(Read(bom + obj + "\xff", "f.json", false),
            (std::vector<std::string>{"error: error parsing f.json: json: offset 69: invalid character '\xc3\xbf' "
                                      "looking for beginning of value"}));
  EXPECT_EQ(Read(bom + "{\"\xc3\xa9\": 1, \xc3\xa9}", "f.json", false),
            (std::vector<std::string>{"error: error parsing f.json: json: offset 11: invalid character '\xc3\x83' "
                                      "looking for beginning of object key string"}));
  // Without one, the byte is read as U+FFFD.
  EXPECT_EQ(Read(obj + "\xff", "f.json", false),
            (std::vector<std::string>{"error: error parsing f.json: json: offset 69: invalid character '\xc3\xaf' "
                                      "looking for beginning of value"}));
}

// A stream served `piece` bytes at a time, counting what was served.
class Pieces {
 public:
  Pieces(std::string text, size_t piece) : text_(std::move(text)), piece_(piece) {}
  ReadFunc Func() {
    return [this](char* buf, size_t n) -> Result<size_t> {
      size_t k = std::min({n, piece_, text_.size() - served_});
      std::memcpy(buf, text_.data() + served_, k);
      served_ += k;
      return k;
    };
  }
  size_t served() const { return served_; }
  size_t size() const { return text_.size(); }

 private:
  std::string text_;
  size_t piece_;
  size_t served_ = 0;
};

// What a reader gives, one entry per document as Read() writes them.
std::vector<std::string> ReadAll(ManifestReader& reader) {
  std::vector<std::string> out;
  for (;;) {
    auto doc = reader.Next();
    if (!doc) {
      out.push_back("error: " + doc.error().message());
      return out;
    }
    if (!*doc) return out;
    if ((*doc)->refused) {
      out.push_back("!" + (*doc)->refused->message());
    } else {
      out.push_back((*(*doc)->value)["metadata"]["name"].get<std::string>());
    }
  }
}

// ASCII text as UTF-16 with its byte order mark.
std::string Utf16(std::string_view ascii, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
  return out;
}

// Documents are read as they are asked for, in whatever pieces the stream
// comes: each piece's text decoded on from where the last one stopped, and
// the same documents, refusals and failures as the whole stream gives; the
// first document is handed out before the stream is read to its end.
TEST(ManifestReaderTest, ReadsADocumentAtATime) {
  auto doc = [](const std::string& name, const std::string& more = "") {
    return "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: " + name + "\n" + more;
  };
  auto obj = [](const std::string& name, const std::string& extra = "") {
    return R"({"apiVersion": "v1", "kind": "ConfigMap", "metadata": {"name": ")" + name + "\"}" + extra + "}\n";
  };
  // Past the reader's first 64 KiB, so that what was read is dropped on the way.
  std::string many_yaml, many_json;
  for (int i = 0; i < 800; ++i) {
    many_yaml += doc("y" + std::to_string(i), "data:\n  k: \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"\n") + "---\n";
    many_json += obj("j" + std::to_string(i), ", \"data\": {\"k\": \"\xe2\x82\xac\"}");
  }
  const std::string two = doc("a") + "---\n" + doc("b");
  struct Case {
    std::string name, text;
    std::vector<std::string> want;  // the first entries
  } cases[] = {
      {"yaml", many_yaml + doc("dup", "  name: dup\n"), {"y0", "y1"}},
      {"json", many_json + obj("dup", ",\n \"data\": {\"k\": 1,\n \"k\": 2}") + "{\"kind\": }", {"j0", "j1"}},
      {"CR LF", "apiVersion: v1\r\nkind: ConfigMap\r\nmetadata:\r\n  name: a\r\n---\r\n" + doc("b"), {"a", "b"}},
      {"a byte order mark", "\xEF\xBB\xBF" + two + "---\n\xEF\xBB\xBF" + doc("c"), {"a", "b", "c"}},
      {"UTF-16, little endian", Utf16(two, true), {"a", "b"}},
      {"UTF-16, big endian", Utf16(obj("a") + obj("b"), false), {"a", "b"}},
      {"ill-formed UTF-8", doc("a\xe2\x82") + "---\n" + doc("b\xff"), {"a\xef\xbf\xbd", "b\xef\xbf\xbd"}},
      {"a syntax error in the third document", two + "---\nx: [\n", {"a", "b"}},
      // What the refused separator ends is not read.
      {"a separator refused", two + "--- x\n" + doc("c"),
       {"a", "error: error parsing f: invalid Yaml document separator: x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestReader all(TextReadFunc(std::make_shared<const std::string>(c.text)), "f", true);
    const std::vector<std::string> whole = ReadAll(all);
    ASSERT_GE(whole.size(), c.want.size());
    EXPECT_EQ(std::vector<std::string>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.want.size())),
              c.want);
    for (size_t piece : {1, 2, 3, 7, 4096, 70000}) {
      SCOPED_TRACE(piece);
      Pieces pieces(c.text, piece);
      ManifestReader reader(pieces.Func(), "f", true);
      auto first = reader.Next();
      ASSERT_TRUE(first && *first);
      if (c.text.size() > 10000) {
        EXPECT_LT(pieces.served(), 4096 + 2 * piece + 200);
      }
      std::vector<std::string> rest = ReadAll(reader);
      rest.insert(rest.begin(), whole.front());
      EXPECT_EQ(rest, whole);
    }
  }
  // Lines are counted from the start of a failing document, as kubectl
  // counts them; a repeated key's from the start of the stream.
  EXPECT_EQ(Read(two + "---\nx: [\n", "f.yaml", false).back(),
            "error: error parsing f.yaml: error converting YAML to JSON: yaml: line 1: did not find expected node "
            "content");
  EXPECT_EQ(Read(many_yaml + doc("dup", "  name: dup\n"), "f.yaml", true).back(),
            "!yaml: unmarshal errors:\n  line 5605: key \"name\" already set in map");
  EXPECT_EQ(Read(many_json + obj("dup", ",\n \"data\": {\"k\": 1,\n \"k\": 2}"), "f.json", true).back(),
            "!yaml: unmarshal errors:\n  line 803: key \"k\" already set in map");
}

// A stream that fills its buffer a few bytes at a time, as a pipe does.
class Trickle : public std::streambuf {
 public:
  explicit Trickle(std::string text) : text_(std::move(text)) {}
  size_t served() const { return at_; }

 protected:
  int_type underflow() override {
    if (at_ == text_.size()) return traits_type::eof();
    size_t k = std::min<size_t>(5, text_.size() - at_);
    setg(text_.data() + at_, text_.data() + at_, text_.data() + at_ + k);
    at_ += k;
    return traits_type::to_int_type(text_[at_ - k]);
  }

 private:
  std::string text_;
  size_t at_ = 0;
};

// An input stream is read as its bytes come, not to its end first.
TEST(ManifestReaderTest, ReadsAStreamAsItComes) {
  std::string text = "#" + std::string(5000, ' ') + "\n";
  for (const std::string name : {"a", "b", "c"}) {
    text += "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: " + name + "\n---\n";
  }
  Trickle trickle(text);
  std::istream in(&trickle);
  ManifestReader reader(StreamReadFunc(in), "STDIN", false);
  auto first = reader.Next();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*(*first)->value)["metadata"]["name"], "a");
  EXPECT_LT(trickle.served(), text.size() - 100);
  EXPECT_EQ(ReadAll(reader), (std::vector<std::string>{"b", "c"}));
}

// A document is bounded, not the stream: a stream of any length whose
// documents stay within the bound is read, and the first document past it
// fails the stream after those before it.
TEST(ManifestReaderTest, EachDocumentIsBounded) {
  constexpr size_t kBound = 16384;
  auto doc = [](const std::string& name, size_t pad) {
    return "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: " + name + "\ndata:\n  k: " + std::string(pad, 'x') +
           "\n";
  };
  auto obj = [](const std::string& name, size_t pad) {
    return R"({"apiVersion": "v1", "kind": "ConfigMap", "metadata": {"name": ")" + name + R"("}, "data": {"k": ")" +
           std::string(pad, 'x') + "\"}}";
  };
  // 100 documents of 6000 bytes, and the same with one of 20000 in the middle.
  std::string yaml[2], json[2];
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) {
    names.push_back("n" + std::to_string(i));
    for (int big : {0, 1}) {
      if (big && i == 50) {
        yaml[big] += doc("big", 20000) + "---\n";
        json[big] += obj("big", 20000);
      }
      yaml[big] += doc(names.back(), 6000) + "---\n";
      json[big] += obj(names.back(), 6000);
    }
  }
  for (const auto* text : {yaml, json}) {
    Pieces all(text[0], 100);
    ManifestReader reader(all.Func(), "f", false, kBound);
    EXPECT_EQ(ReadAll(reader), names);
    Pieces failing(text[1], 100);
    ManifestReader bounded(failing.Func(), "f", false, kBound);
    std::vector<std::string> want(names.begin(), names.begin() + 50);
    want.push_back("error: error parsing f: a document is longer than 16384 bytes");
    EXPECT_EQ(ReadAll(bounded), want);
    EXPECT_LT(failing.served(), failing.size() / 2 + 20000);
  }
  // No bound on the number of documents either.
  std::string values;
  for (int i = 0; i < 100001; ++i) values += "{}";
  auto ok = ReadManifestDocuments(values, "f.json", false);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->size(), 100001u);
}

TEST(ReadManifestsTest, ConvertedYamlIsReadUnderJSONsDepthBound) {
  const std::string head = "apiVersion: v1\nkind: X\nspec: ";
  auto nested = [](char open, char close, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += open == '{' ? std::string("{a: ") : std::string(1, open);
    out += open == '{' ? "1" : "";
    out += std::string(n, close);
    return out;
  };
  // The document is a level of its own: 9,999 below it fit, 10,000 do not.
  for (char open : {'[', '{'}) {
    char close = open == '[' ? ']' : '}';
    auto ok = ReadManifestDocuments(head + nested(open, close, 9999) + "\n", "f.yaml", false);
    EXPECT_TRUE(ok) << ok.error().message();
    auto deep = ReadManifestDocuments(head + nested(open, close, 10000) + "\n", "f.yaml", false);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message(),
              std::string("error parsing f.yaml: error unmarshaling JSON: while decoding JSON: invalid character '") +
                  open + "' exceeded max depth");
  }
  // The first container too deep in the order JSON writes keys names the character.
  auto mixed = ReadManifestDocuments(head + "{b: " + nested('[', ']', 9999) + ", a: " + nested('{', '}', 9999) + "}\n",
                                     "f.yaml", false);
  ASSERT_FALSE(mixed);
  EXPECT_TRUE(mixed.error().message().ends_with("invalid character '{' exceeded max depth")) << mixed.error().message();
}

}  // namespace
}  // namespace cv::kubectl
