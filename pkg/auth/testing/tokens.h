#pragma once
// Unsigned-looking JWTs for tests (the program never verifies them).

#include <string>
#include <string_view>

namespace cv::auth::testing {

inline std::string Base64URL(std::string_view s) {
  static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (unsigned char c : s) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += a[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += a[(acc << (6 - bits)) & 63];
  return out;
}

// A JWT with the given claims JSON, "signed" with a key nobody knows.
inline std::string MakeJWT(std::string_view claims_json, std::string_view alg = "RS256") {
  return Base64URL(std::string(R"({"alg":")") + std::string(alg) + R"(","typ":"JWT"})") + "." +
         Base64URL(claims_json) + ".c2lnbmF0dXJl";
}

}  // namespace cv::auth::testing
