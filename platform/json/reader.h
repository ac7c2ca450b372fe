#pragma once
// Reading JSON into the DOM (nlohmann::json; objects keep keys in byte order,
// as Go's maps print): Go's json.Unmarshal into an empty interface, with
// depth and size bounded.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv::json {

struct ParseLimits {
  size_t max_depth = 10000;
  size_t max_bytes = size_t{1} << 30;
};

// Failures give Go's kind of error and its offset (the bytes read), never
// any of the text read: "invalid character looking for beginning of value
// at offset 17", "unexpected end of JSON input at offset 9", "json: cannot
// unmarshal number into Go value of type float64 at offset 12".
Result<nlohmann::json> Parse(std::string_view text, ParseLimits limits = {});

}  // namespace cv::json
