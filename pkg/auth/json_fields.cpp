#include "pkg/auth/json_fields.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/json/scanner.h"
#include "platform/record/json_decoder.h"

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
  if (!it->is_string()) return Fail(json::UnmarshalTypeText(json::ValueName(*it), type, key, "string"));
  out = it->get<std::string>();
  return {};
}

Result<void> DecodeAnswer(std::string_view body, std::string_view type, std::initializer_list<AnswerField> fields) {
  using Kind = record::JsonDecoder::Kind;
  const json::ParseLimits limits = AnswerLimits();
  CV_RETURN_IF_ERROR(json::Check(body, limits));
  record::JsonDecoder d(body, {.max_depth = limits.max_depth, .max_bytes = limits.max_bytes});
  Kind top = d.Peek();
  if (top == Kind::kNull) return {};
  if (top != Kind::kObject) {
    d.TypeError(top, type);
    return Fail(d.error());
  }
  d.BeginObject();
  d.SetRecord(type.substr(type.find('.') + 1));
  for (std::string_view key; d.ok() && d.NextKey(key);) {
    const AnswerField* f = std::find_if(fields.begin(), fields.end(), [&](const AnswerField& f) { return f.key == key; });
    Kind k = d.Peek();
    std::string_view literal;
    d.PushKey(key);
    if (f == fields.end()) {
      d.SkipValue();
    } else if (k == Kind::kNull) {
      d.ReadNull();
    } else if (f->text != nullptr && k == Kind::kString) {
      d.ReadString(*f->text);
    } else if (f->integer != nullptr && k == Kind::kNumber && d.ReadNumber(literal)) {
      auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), *f->integer);
      if (ec != std::errc() || end != literal.data() + literal.size()) d.TypeError(k, "int", literal);
    } else {
      d.TypeError(k, f->text != nullptr ? "string" : "int");
    }
    d.PopKey();
  }
  if (!d.ok()) return Fail(d.error());
  return {};
}

}  // namespace cv::auth
