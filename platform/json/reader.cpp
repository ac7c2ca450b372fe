/*
 * Reads a whole JSON document under limits on its size and nesting. The size is compared before
 * the syntax scan, so an oversized text is refused unread, and the DOM is built only after both
 * pass.
 */
#include "platform/json/reader.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/json/decoder.h"
#include "platform/json/scanner.h"

namespace cv::json {

Result<nlohmann::json> Parse(std::string_view text, ParseLimits limits) {
  CV_RETURN_IF_ERROR(Check(text, limits));
  // This can still fail after the check: 1e999 is valid syntax but beyond a double's range.
  return UnmarshalChecked(text);
}

Result<void> CheckSize(size_t bytes, ParseLimits limits) {
  if (bytes > limits.max_bytes) {
    return Fail(fmt::format("JSON document of {} bytes exceeds the limit of {} bytes", bytes, limits.max_bytes));
  }
  return {};
}

Result<void> Check(std::string_view text, ParseLimits limits) {
  CV_RETURN_IF_ERROR(CheckSize(text.size(), limits));
  if (auto fault = CheckValid(text, limits.max_depth)) {
    if (fault->too_deep) return Fail(fmt::format("JSON nesting exceeds the limit of {}", limits.max_depth));
    return Fail(std::move(fault->message));
  }
  return {};
}

// Picks a byte that text of this type can begin with, so both overloads give the same name.
std::string_view ValueName(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: return ValueName('{');
    case nlohmann::json::value_t::array: return ValueName('[');
    case nlohmann::json::value_t::string: return ValueName('"');
    case nlohmann::json::value_t::boolean: return ValueName('t');
    case nlohmann::json::value_t::null: return ValueName('n');
    default: return ValueName('0');
  }
}

}  // namespace cv::json
