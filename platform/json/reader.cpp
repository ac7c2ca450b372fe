#include "platform/json/reader.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/json/decoder.h"
#include "platform/json/scanner.h"

namespace cv::json {

Result<nlohmann::json> Parse(std::string_view text, ParseLimits limits) {
  if (text.size() > limits.max_bytes) {
    return Fail(fmt::format("JSON document of {} bytes exceeds the limit of {} bytes",
                            text.size(), limits.max_bytes));
  }
  // The text being read may be a secret: the kind of error and where are enough.
  if (auto fault = CheckValid(text, limits.max_depth)) {
    if (fault->too_deep) return Fail(fmt::format("JSON nesting exceeds the limit of {}", limits.max_depth));
    if (fault->context.empty()) return Fail(fmt::format("{} at offset {}", fault->message, fault->offset));
    return Fail(fmt::format("invalid character {} at offset {}", fault->context, fault->offset));
  }
  auto v = UnmarshalChecked(text);
  if (v) return v;
  if (const auto* type = v.error().As<UnmarshalTypeError>()) {
    return Fail(fmt::format("json: cannot unmarshal {} into Go value of type {} at offset {}", type->value, type->type,
                            type->offset));
  }
  return Fail(v.error());
}

}  // namespace cv::json
