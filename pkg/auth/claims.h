#pragma once
// Reading the claims of an access token (never verified here).

#include <ostream>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/oauth2/token.h"

namespace cv::auth {

// The claim that carries the user's name.
inline constexpr std::string_view UserNameClaim = "https://corvane.io/username";

Result<std::string> ExtractUserName(const oauth2::Token& token);

// Writes the claims as indented JSON and a newline, or a message, to `out`.
void DumpToken(std::ostream& out, const oauth2::Token& token);

}  // namespace cv::auth
