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

// Failures give Go's texts, which name at most the byte refused or a
// number's literal: "invalid character 'x' after top-level value",
// "unexpected end of JSON input", "json: cannot unmarshal number 1e400 into
// Go value of type float64"; nesting past `max_depth` fails with "JSON
// nesting exceeds the limit of N".
Result<nlohmann::json> Parse(std::string_view text, ParseLimits limits = {});
// Parse's checks of a text (size, syntax, depth) without decoding it.
Result<void> Check(std::string_view text, ParseLimits limits = {});
// Check's bound on the size alone, for a text of `bytes` bytes that was
// not read whole.
Result<void> CheckSize(size_t bytes, ParseLimits limits = {});

// The ValueName of `v` ("bool" for true and false).
std::string_view ValueName(const nlohmann::json& v);

}  // namespace cv::json
