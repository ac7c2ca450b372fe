/*
 * Parses an answer body into JSON with the caller's nesting limit and no size limit, so the caller
 * bounds the body's length.
 */
#include "platform/rest/decode.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "platform/json/reader.h"

namespace cv::rest {

Result<nlohmann::json> DecodeJSON(std::string_view body, size_t max_depth) {
  return json::Parse(body, {.max_depth = max_depth, .max_bytes = SIZE_MAX});
}

}  // namespace cv::rest
