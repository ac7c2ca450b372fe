#pragma once
// Reading JSON into the DOM (nlohmann::json; objects keep keys in byte order,
// as Go's maps print). Depth and size are bounded.

#include <nlohmann/json_fwd.hpp>

#include <string_view>

#include "platform/base/error.h"

namespace cv::json {

struct ParseLimits {
  size_t max_depth = 10000;
  size_t max_bytes = size_t{1} << 30;
};

Result<nlohmann::json> Parse(std::string_view text, ParseLimits limits = {});

}  // namespace cv::json
