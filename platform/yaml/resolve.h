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

}  // namespace cv::yaml::internal
