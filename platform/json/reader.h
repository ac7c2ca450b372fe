#pragma once
// Reading JSON into the DOM (nlohmann::json; objects keep keys in byte order,
// as Go's maps print). Depth and size are bounded.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv::json {

struct ParseLimits {
  size_t max_depth = 10000;
  size_t max_bytes = size_t{1} << 30;
};

// Failures give the position and the kind of error, never the text read.
Result<nlohmann::json> Parse(std::string_view text, ParseLimits limits = {});

// The reader's failure text for `text`, which does not parse.
std::string ParseErrorMessage(std::string_view text);
// A library failure text `what` without its tag and without `last_token`;
// `position` (bytes read) is given when the text names no line.
std::string ParseErrorMessage(std::string_view what, std::string_view last_token, size_t position);

}  // namespace cv::json
