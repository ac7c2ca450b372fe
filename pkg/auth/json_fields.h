#pragma once
// Reading the members of the package's JSON records (grants, key files, issuer answers).

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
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

// Reads the integer member `key` of `obj` into `out`; null or absent leaves it.
Result<void> ReadInt(const nlohmann::json& obj, const char* key, std::string_view type,
                     int64_t& out);

}  // namespace cv::auth
