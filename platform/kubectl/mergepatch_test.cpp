#include "platform/kubectl/mergepatch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "platform/base/stack.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace cv::kubectl {
namespace {

using nlohmann::json;

// Whether `live` holds every value `want` sets (and none that it sets to null).
bool Covers(const json& live, const json& want) {
  if (!want.is_object() || !live.is_object()) return live == want;
  for (const auto& [k, v] : want.items()) {
    auto it = live.find(k);
    if (v.is_null() ? it != live.end() : (it == live.end() || !Covers(*it, v))) return false;
  }
  return true;
}

struct ThreeWayCase {
  const char* name;
  const char* original;  // last applied
  const char* modified;  // new manifest
  const char* current;   // live object
  const char* want;      // patch, or "" when it must fail
};

TEST(MergePatchTest, ThreeWayPatchOfApply) {
  const ThreeWayCase cases[] = {
      {"no change gives the empty patch", R"({"a":1,"m":{"x":"y"}})", R"({"a":1,"m":{"x":"y"}})",
       R"({"a":1,"m":{"x":"y"},"status":{"s":1}})", "{}"},
      {"added key", R"({"a":1})", R"({"a":1,"b":"new"})", R"({"a":1})", R"({"b":"new"})"},
      {"changed key", R"({"a":1})", R"({"a":2})", R"({"a":1})", R"({"a":2})"},
      {"key removed from the manifest is deleted", R"({"a":1,"b":2})", R"({"a":1})", R"({"a":1,"b":2})",
       R"({"b":null})"},
      {"key the manifest never had stays", R"({"a":1})", R"({"a":1})", R"({"a":1,"live":true})", "{}"},
      {"live change of a managed key is overwritten", R"({"a":1})", R"({"a":1})", R"({"a":5})", R"({"a":1})"},
      {"live change of an unmanaged nested key is kept", R"({"m":{"x":1}})", R"({"m":{"x":2}})",
       R"({"m":{"x":1,"y":9}})", R"({"m":{"x":2}})"},
      {"nested deletion and addition in one map", R"({"m":{"x":1,"y":2}})", R"({"m":{"x":1,"z":3}})",
       R"({"m":{"x":1,"y":2}})", R"({"m":{"y":null,"z":3}})"},
      {"whole map removed", R"({"a":1,"m":{"x":1}})", R"({"a":1})", R"({"a":1,"m":{"x":1,"w":0}})",
       R"({"m":null})"},
      {"lists are replaced whole", R"({"l":[1,2,3]})", R"({"l":[1,3]})", R"({"l":[1,2,3]})", R"({"l":[1,3]})"},
      {"list of maps compared deeply", R"({"l":[{"k":1}]})", R"({"l":[{"k":1}]})", R"({"l":[{"k":1.0}]})", "{}"},
      {"null in the manifest deletes the live key", R"({})", R"({"a":null})", R"({"a":1})", R"({"a":null})"},
      {"null for a key absent everywhere", R"({})", R"({"a":null})", R"({})", R"({"a":null})"},
      {"type change replaces the value", R"({"v":{"x":1}})", R"({"v":"text"})", R"({"v":{"x":1}})",
       R"({"v":"text"})"},
      {"explicitly empty map is a value", R"({})", R"({"m":{}})", R"({})", R"({"m":{}})"},
      {"empty original (no annotation) deletes nothing", "", R"({"a":1})", R"({"a":1,"b":2})", "{}"},
      {"numbers compare by value", R"({"n":1})", R"({"n":1.0})", R"({"n":1})", "{}"},
      {"changed kind is refused", R"({"kind":"A"})", R"({"kind":"B"})", R"({"kind":"A"})", ""},
      {"changed name is refused", R"({"metadata":{"name":"a"}})", R"({"metadata":{"name":"b"}})",
       R"({"metadata":{"name":"a"}})", ""},
      {"html characters escaped as the server's encoder does", R"({})", R"({"s":"a<b&c"})", R"({})",
       R"({"s":"a\u003cb\u0026c"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = CreateThreeWayJSONMergePatch(c.original, c.modified, c.current);
    if (std::string(c.want).empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().Is(kErrPreconditionFailed));
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.want);
    // The patch brings the live object to the manifest for every key it sets.
    EXPECT_TRUE(Covers(ApplyMergePatch(json::parse(c.current), json::parse(*got)), json::parse(c.modified)));
  }
}

// Lists go whole, without the null entries of their maps (null elements
// stay), as kubectl sends them: also when the live list is that already.
TEST(MergePatchTest, ListsLeaveNullEntriesOut) {
  const std::string list = R"({"l":[null,{"a":null,"b":2},[null,{"c":null}]]})";
  for (const char* current : {R"({})", R"({"l":[null,{"b":2},[null,{}]]})"}) {
    auto got = CreateThreeWayJSONMergePatch("", list, current);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, R"({"l":[null,{"b":2},[null,{}]]})") << current;
  }
}

// A changed kind, apiVersion or name is told with the patch, printed as Go's
// %v prints it (integers as integers, beyond int64 as float64).
TEST(MergePatchTest, PreconditionFailureShowsThePatch) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind":"user","n":1000000,"f":2.5,"l":[1,null,{"x":true}],"m":{}})",
       "precondition failed for: map[f:2.5 kind:user l:[1 <nil> map[x:true]] m:map[] n:1000000]"},
      {R"({"kind":"user","big":12345678901234567891})", "precondition failed for: map[big:1.2345678901234567e+19 kind:user]"},
      {R"({"apiVersion":"v2","metadata":{"name":"b"}})", "precondition failed for: map[apiVersion:v2 metadata:map[name:b]]"},
  };
  for (const auto& [modified, want] : cases) {
    auto got = CreateThreeWayJSONMergePatch("", modified, R"({"kind":"User","apiVersion":"v1","metadata":{"name":"a"}})");
    ASSERT_FALSE(got.has_value()) << modified;
    EXPECT_TRUE(got.error().Is(kErrPreconditionFailed));
    EXPECT_EQ(got.error().message(), want);
  }
}

// Documents nested 5,000 deep (this binary's unoptimised DOM copies take the
// room of deeper ones), patched on a small stack: each walk of a patch (its
// lists' null entries, objects and lists alike, and the numbers of a refused
// one) and of an object whose null entries apply drops goes level by level
// without running out.
TEST(MergePatchTest, DeepDocumentsOnASmallStack) {
  const size_t n = 5000;
  auto objects = [&](const std::string& inner) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += R"({"a":)";
    return s + inner + std::string(n, '}');
  };
  auto lists = [&](const std::string& inner) { return std::string(n, '[') + inner + std::string(n, ']'); };
  struct Case {
    std::string modified, current, want;  // want: the patch, or the start of the error
  };
  const Case cases[] = {
      {objects(R"({"l":[null,{"k":null,"v":1}]})"), "{}", objects(R"({"l":[null,{"v":1}]})")},
      {R"({"l":)" + lists(R"({"k":null,"v":1})") + "}", "{}", R"({"l":)" + lists(R"({"v":1})") + "}"},
      {R"({"kind":"b","l":)" + lists("12345678901234567891") + "}", R"({"kind":"a"})",
       "precondition failed for: map[kind:b l:[[[["},
  };
  cv::internal::RunOnNewStack(size_t{64} << 10, [&] {
    for (const auto& c : cases) {
      auto got = CreateThreeWayJSONMergePatch("", c.modified, c.current);
      if (c.want.starts_with("precondition")) {
        ASSERT_FALSE(got.has_value());
        EXPECT_TRUE(got.error().message().starts_with(c.want)) << got.error().message().substr(0, 80);
        EXPECT_NE(got.error().message().find("1.2345678901234567e+19"), std::string::npos);
      } else {
        ASSERT_TRUE(got.has_value()) << got.error().message();
        EXPECT_TRUE(*got == c.want) << got->substr(0, 80);
      }
    }
    // The null entries of an object that apply drops before sending it.
    auto obj = cv::json::Parse(objects(R"({"k":null,"v":[null,1]})"));
    ASSERT_TRUE(obj.has_value());
    DropNullEntries(*obj);
    EXPECT_TRUE(cv::json::Marshal(*obj) == objects(R"({"v":[null,1]})"));
  });
}

TEST(MergePatchTest, MalformedDocumentsFail) {
  EXPECT_FALSE(CreateThreeWayJSONMergePatch("{", "{}", "{}").has_value());
  EXPECT_FALSE(CreateThreeWayJSONMergePatch("{}", "[1", "{}").has_value());
}

TEST(MergePatchTest, MergePatchRoundTrip) {
  struct Case {
    const char* a;
    const char* b;
  } cases[] = {
      {R"({"a":1,"b":{"c":2,"d":[1]}})", R"({"b":{"c":3},"e":null})"},
      {R"({"a":{"b":{"c":1}}})", R"({"a":{"b":{}}})"},
      {R"({"a":[1,2]})", R"({"a":{"x":1}})"},
      {R"({})", R"({"a":{"b":1}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + std::string(" -> ") + c.b);
    json a = json::parse(c.a), b = json::parse(c.b);
    json patch = CreateMergePatch(a, b);
    json want = b;
    want.erase("e");  // a null stands for an absent key
    EXPECT_EQ(ApplyMergePatch(a, patch), want) << patch.dump();
  }
}

}  // namespace
}  // namespace cv::kubectl
