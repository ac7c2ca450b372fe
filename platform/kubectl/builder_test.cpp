#include "platform/kubectl/builder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <istream>
#include <optional>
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

}  // namespace
}  // namespace cv::kubectl
