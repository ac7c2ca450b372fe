#pragma once
// Unsigned-looking JWTs for tests (the program never verifies them).

#include <string>
#include <string_view>

#include "platform/base/base64.h"

namespace cv::auth::testing {

inline std::string Base64URL(std::string_view s) { return Base64Encode(s, kRawURLEncoding); }

// A JWT with the given claims JSON, "signed" with a key nobody knows.
inline std::string MakeJWT(std::string_view claims_json, std::string_view alg = "RS256") {
  return Base64URL(std::string(R"({"alg":")") + std::string(alg) + R"(","typ":"JWT"})") + "." +
         Base64URL(claims_json) + ".c2lnbmF0dXJl";
}

}  // namespace cv::auth::testing
