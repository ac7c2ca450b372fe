#include "platform/json/reader.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace cv::json {

Result<nlohmann::json> Parse(std::string_view text, ParseLimits limits) {
  if (text.size() > limits.max_bytes) {
    return Fail(fmt::format("JSON document of {} bytes exceeds the limit of {} bytes",
                            text.size(), limits.max_bytes));
  }
  size_t depth = 0;
  bool too_deep = false;
  auto cb = [&](int d, nlohmann::json::parse_event_t ev, nlohmann::json&) {
    if (ev == nlohmann::json::parse_event_t::object_start ||
        ev == nlohmann::json::parse_event_t::array_start) {
      if (static_cast<size_t>(d) + 1 > limits.max_depth) too_deep = true;
      depth = static_cast<size_t>(d);
    }
    return !too_deep;
  };
  try {
    nlohmann::json v = nlohmann::json::parse(text.begin(), text.end(), cb, true, false);
    if (too_deep) {
      return Fail(fmt::format("JSON nesting exceeds the limit of {}", limits.max_depth));
    }
    return v;
  } catch (const nlohmann::json::exception& e) {
    if (too_deep) {
      return Fail(fmt::format("JSON nesting exceeds the limit of {}", limits.max_depth));
    }
    return Fail(e.what());
  }
}

}  // namespace cv::json
