#include "platform/rest/decode.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/json/reader.h"

namespace cv::rest {

namespace {

// The library's DOM builder with a bound on nesting (no per-value callback).
class BoundedDOM : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
  BoundedDOM(nlohmann::json& root, size_t max_depth) : Base(root, false), max_depth_(max_depth) {}

  bool start_object(std::size_t n) {
    if (++depth_ > max_depth_) return too_deep_ = true, false;
    return Base::start_object(n);
  }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t n) {
    if (++depth_ > max_depth_) return too_deep_ = true, false;
    return Base::start_array(n);
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  bool parse_error(std::size_t pos, const std::string& tok, const nlohmann::detail::exception& ex) {
    error_ = json::ParseErrorMessage(ex.what(), tok, pos);
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::string& error() const { return error_; }

 private:
  size_t max_depth_;
  size_t depth_ = 0;
  bool too_deep_ = false;
  std::string error_;
};

}  // namespace

Result<nlohmann::json> DecodeJSON(std::string_view body, size_t max_depth) {
  nlohmann::json root;
  BoundedDOM sax(root, max_depth);
  bool ok = nlohmann::json::sax_parse(body.begin(), body.end(), &sax, nlohmann::json::input_format_t::json, true);
  if (sax.too_deep()) return Fail(fmt::format("JSON nesting exceeds the limit of {}", max_depth));
  if (!ok) return Fail(sax.error().empty() ? std::string("invalid JSON") : sax.error());
  return root;
}

}  // namespace cv::rest
