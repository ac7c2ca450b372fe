#pragma once
// How plain scalars resolve to types (YAML 1.1 as Go's YAML library reads it),
// and Go's text forms of numbers. Internal to cv_yaml.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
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

// The resolved value of a scalar node, honouring explicit standard tags;
// false when an explicit tag does not fit the text.
bool ResolveScalar(const Node& n, Resolved& r);

// A scalar whose text does not fit its explicit tag, named by the tag the
// text resolves to.
Error DecodeError(const Node& n);

// The first fault Go's decoder meets in a tree (a tag that does not fit,
// !!binary, a merge value, a collection as a key), if any. Defined beside
// the conversion (convert.cpp).
std::optional<std::string> DecodingFault(const Node& n);

}  // namespace cv::yaml::internal
