#pragma once
// How plain scalars resolve to types (YAML 1.1 as Go's YAML library reads it),
// and Go's text forms of numbers. Internal to cv_yaml.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/text.h"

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

}  // namespace cv::yaml::internal
