#pragma once
// Base64 in the four encodings of RFC 4648 that the ecosystem uses, decoded
// as Go's encoding/base64 decodes: line breaks skipped, padding checked where
// the encoding has it, the offset of the first bad byte in the error.

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv {

struct Base64Encoding {
  bool url = false;     // '-' and '_' in place of '+' and '/'
  bool padded = true;   // '=' up to a multiple of four
};
inline constexpr Base64Encoding kStdEncoding{false, true};
inline constexpr Base64Encoding kURLEncoding{true, true};
inline constexpr Base64Encoding kRawStdEncoding{false, false};
inline constexpr Base64Encoding kRawURLEncoding{true, false};

std::string Base64Encode(std::string_view bytes, Base64Encoding enc = kStdEncoding);

// Fails with "illegal base64 data at input byte N".
Result<std::string> Base64Decode(std::string_view text, Base64Encoding enc = kStdEncoding);

}  // namespace cv
