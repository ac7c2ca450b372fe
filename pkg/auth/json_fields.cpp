#include "pkg/auth/json_fields.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace cv::auth {

json::ParseLimits StoredLimits() {
  json::ParseLimits l;
  l.max_depth = 64;
  l.max_bytes = size_t{4} << 20;
  return l;
}

json::ParseLimits AnswerLimits() {
  json::ParseLimits l;
  l.max_depth = 256;
  l.max_bytes = size_t{16} << 20;
  return l;
}

Result<void> ReadText(const nlohmann::json& obj, const char* key, std::string_view type,
                      std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) {
    return Fail(fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type string",
                            it->type_name(), type, key));
  }
  out = it->get<std::string>();
  return {};
}

Result<void> ReadInt(const nlohmann::json& obj, const char* key, std::string_view type,
                     int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (it->is_number_integer()) {
    out = it->get<int64_t>();
    return {};
  }
  if (it->is_number_unsigned() && it->get<uint64_t>() <= uint64_t{INT64_MAX}) {
    out = static_cast<int64_t>(it->get<uint64_t>());
    return {};
  }
  std::string what = it->is_number() ? "number " + it->dump() : it->type_name();
  return Fail(fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type int",
                          what, type, key));
}

}  // namespace cv::auth
