#pragma once
// Depth-bounded decoding of answer bodies into the JSON DOM (json::Parse:
// Go's syntax checks, failures that tell no byte of the body).

#include <nlohmann/json_fwd.hpp>

#include <string_view>

#include "platform/base/error.h"

namespace cv::rest {

inline constexpr size_t kMaxAnswerDepth = 10000;

// The body as JSON; fails past `max_depth` levels of nesting.
Result<nlohmann::json> DecodeJSON(std::string_view body, size_t max_depth = kMaxAnswerDepth);

}  // namespace cv::rest
