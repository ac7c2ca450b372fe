#pragma once
// How plain scalars resolve to types (YAML 1.1 as Go's YAML library reads it),
// and Go's text forms of numbers. Internal to cv_yaml.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/stack.h"

#include "platform/base/text.h"
#include "platform/yaml/yaml.h"

namespace cv::yaml::internal {

struct Resolved {
  enum Kind { kNull, kBool, kInt, kUint, kFloat, kTimestamp, kStr };
  Kind kind = kStr;
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
};

// The type of an untagged plain scalar.
Resolved Resolve(std::string_view in);

// "1:20"-style sexagesimal numbers (quoted on output for older readers).
bool IsBase60Float(std::string_view s);

// Go's strconv.FormatFloat(v, 'g', -1, 64), with .inf/-.inf/.nan.
std::string FormatFloatG(double v);

using ::cv::GoQuote;  // strconv.Quote, as %#v prints a string

using ::cv::Utf8Len;


inline constexpr std::string_view kStdTagPrefix = "tag:yaml.org,2002:";
inline constexpr std::string_view kTagStr = "tag:yaml.org,2002:str";
inline constexpr std::string_view kTagBinary = "tag:yaml.org,2002:binary";
inline constexpr std::string_view kTagNull = "tag:yaml.org,2002:null";
inline constexpr std::string_view kTagBool = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kTagInt = "tag:yaml.org,2002:int";
inline constexpr std::string_view kTagFloat = "tag:yaml.org,2002:float";
inline constexpr std::string_view kTagTimestamp = "tag:yaml.org,2002:timestamp";
inline constexpr std::string_view kTagMerge = "tag:yaml.org,2002:merge";

// A scalar key "<<" written plain (`plain`: untagged, unquoted) or tagged
// !!merge: its value's keys are merged in.
inline bool IsMergeKey(std::string_view value, std::string_view tag, bool plain) {
  return value == "<<" && ((tag.empty() && plain) || tag == kTagMerge);
}

// The resolved value of a scalar node, honouring explicit standard tags;
// false when an explicit tag does not fit the text.
bool ResolveScalar(const Node& n, Resolved& r);

// "!!x" for a standard tag, other tags as they are.
std::string ShortTagOf(std::string_view tag);

// A scalar whose text does not fit its explicit tag, named by the tag the
// text resolves to.
Error DecodeError(const Node& n);

// Standard base64 with line breaks ignored.
bool DecodeBase64(std::string_view in, std::string& out);

// The first fault Go's decoder meets in a tree (a tag that does not fit,
// !!binary, a merge value, a collection as a key), if any.
std::optional<std::string> DecodingFault(const Node& n);

// Invalid UTF-8 replaced by U+FFFD byte by byte, as Go's JSON encoding
// replaces it.
std::string ValidUtf8(std::string_view s);

// The stack a recursive pass over a tree `depth` levels deep runs on, and
// the stack left below which it is worth measuring the depth at all.
#if defined(__SANITIZE_ADDRESS__)
#define CV_YAML_WIDE_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CV_YAML_WIDE_FRAMES 1
#endif
#endif
#ifdef CV_YAML_WIDE_FRAMES
inline constexpr size_t kStackPerLevel = 16384;  // sanitizers widen frames
#else
inline constexpr size_t kStackPerLevel = 4096;
#endif
inline constexpr size_t StackFor(size_t depth) { return depth * kStackPerLevel + (size_t{1} << 20); }
inline constexpr size_t kDeepStack = size_t{256} << 20;

// The nesting of a tree, walked without recursion; `children(node, visit)`
// calls visit on each child.
template <class T, class Children>
size_t TreeDepth(const T& root, Children children) {
  size_t deepest = 0;
  std::vector<std::pair<const T*, size_t>> todo{{&root, 1}};
  while (!todo.empty()) {
    auto [n, d] = todo.back();
    todo.pop_back();
    deepest = std::max(deepest, d);
    children(*n, [&, d = d](const T& c) { todo.emplace_back(&c, d + 1); });
  }
  return deepest;
}

// Runs a recursive pass `fn` where the stack holds it: inline on a deep
// stack, else on one sized for `depth()` levels.
template <class Depth, class F>
void DeepPass(Depth depth, F&& fn) {
  if (StackLeft() >= kDeepStack) {
    fn();
  } else {
    WithStack(StackFor(depth()), fn);
  }
}

}  // namespace cv::yaml::internal
