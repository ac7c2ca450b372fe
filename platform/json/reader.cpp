#include "platform/json/reader.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace cv::json {

namespace {

// Accepts every event; keeps the first failure with the token it was reading.
struct ErrorScan : nlohmann::json_sax<nlohmann::json> {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t pos, const std::string& token, const nlohmann::detail::exception& ex) override {
    what = ex.what();
    last_token = token;
    position = pos;
    return false;
  }
  std::string what, last_token;
  size_t position = 0;
};

}  // namespace

std::string ParseErrorMessage(std::string_view what, std::string_view last_token, size_t position) {
  std::string msg(what);
  // "[json.exception.parse_error.101] " and the like.
  if (msg.starts_with("[json.exception.")) {
    if (size_t end = msg.find("] "); end != std::string::npos) msg.erase(0, end + 2);
  }
  // The text being read may be a secret: the position and the kind of error are enough.
  for (std::string quoted : {fmt::format("; last read: '{}'", last_token), fmt::format(" '{}'", last_token)}) {
    if (size_t at = msg.find(quoted); at != std::string::npos) {
      msg.erase(at, quoted.size());
      break;
    }
  }
  if (msg.find(" at line ") == std::string::npos) msg += fmt::format(" at byte {}", position);
  return msg;
}

std::string ParseErrorMessage(std::string_view text) {
  ErrorScan scan;
  (void)nlohmann::json::sax_parse(text.begin(), text.end(), &scan);
  if (scan.what.empty()) return "invalid JSON";
  return ParseErrorMessage(scan.what, scan.last_token, scan.position);
}

Result<nlohmann::json> Parse(std::string_view text, ParseLimits limits) {
  if (text.size() > limits.max_bytes) {
    return Fail(fmt::format("JSON document of {} bytes exceeds the limit of {} bytes",
                            text.size(), limits.max_bytes));
  }
  bool too_deep = false;
  auto cb = [&](int d, nlohmann::json::parse_event_t ev, nlohmann::json&) {
    if (ev == nlohmann::json::parse_event_t::object_start ||
        ev == nlohmann::json::parse_event_t::array_start) {
      if (static_cast<size_t>(d) + 1 > limits.max_depth) too_deep = true;
    }
    return !too_deep;
  };
  try {
    nlohmann::json v = nlohmann::json::parse(text.begin(), text.end(), cb, true, false);
    if (too_deep) {
      return Fail(fmt::format("JSON nesting exceeds the limit of {}", limits.max_depth));
    }
    return v;
  } catch (const nlohmann::json::exception&) {
    if (too_deep) {
      return Fail(fmt::format("JSON nesting exceeds the limit of {}", limits.max_depth));
    }
    return Fail(ParseErrorMessage(text));
  }
}

}  // namespace cv::json
