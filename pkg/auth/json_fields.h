#pragma once
// Reading the members of the package's JSON records (grants, key files, issuer answers).

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/json/reader.h"

namespace cv::auth {

// Stored grants and key files.
json::ParseLimits StoredLimits();
// Answers of the issuer.
json::ParseLimits AnswerLimits();

// Reads the string member `key` of `obj` into `out`; null or absent leaves it.
// `type` names the record in the failure text.
Result<void> ReadText(const nlohmann::json& obj, const char* key, std::string_view type,
                      std::string& out);

// A text or integer member of an answer's record.
struct AnswerField {
  const char* key;
  std::string* text = nullptr;
  int64_t* integer = nullptr;
};
// Go's json.Unmarshal of an issuer's answer into a record of text and
// integer members (`type` as Go names it: "auth.DeviceCodeResult"): Go's
// syntax and type errors, numbers named as written ("json: cannot unmarshal
// number 1e3 into Go struct field DeviceCodeResult.interval of type int"),
// unknown keys skipped unread, null or absent members left as they are.
Result<void> DecodeAnswer(std::string_view body, std::string_view type, std::initializer_list<AnswerField> fields);

}  // namespace cv::auth
