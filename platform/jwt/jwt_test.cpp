/*
 * Builds tokens from plain JSON text and checks what the claims parser returns for them, comparing
 * error messages in full. The helpers encode a header and claims and append a signature as given,
 * so a malformed segment is instead written by hand into the token string. Each rejected token is
 * sound up to the step meant to refuse it, since the parser reports only the first failure.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/jwt/jwt.h"

namespace cv::jwt {
namespace {

// Unpadded base64url. "{}" is the bytes 7B 7D: the first 12 bits give indexes 30 and 55 ("e3"),
// and the 4 left over, shifted up by 2, give 52 ("0"), hence the "e30" in the cases below.
std::string B64(std::string_view s) {
  static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : s) {
    // Old bits shifted out at the top do no harm: at most 13 low bits are still unread.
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

std::string Token(std::string_view header, std::string_view claims, std::string_view sig = "c2ln") {
  return B64(header) + "." + B64(claims) + "." + std::string(sig);
}

TEST(ParseClaimsUnverified, ReadsClaimsWithoutCheckingSignatureOrTime) {
  // The `exp` of 1 is long past, and nested numbers show that the conversion to double goes
  // through arrays and objects.
  auto claims = ParseClaimsUnverified(
      Token(R"({"alg":"RS256","kid":"unknown"})", R"({"sub":"u","exp":1,"n":[2,{"m":3}]})"));
  ASSERT_TRUE(claims) << claims.error().message();
  EXPECT_EQ((*claims)["sub"], "u");
  EXPECT_TRUE((*claims)["exp"].is_number_float());
  EXPECT_TRUE((*claims)["n"][1]["m"].is_number_float());
  // An empty signature still counts as the third segment.
  EXPECT_TRUE(ParseClaimsUnverified(Token(R"({"alg":"none"})", "{}", "")));
}

TEST(ParseClaimsUnverified, RejectsMalformedTokens) {
  struct Case {
    std::string token;
    const char* error;
  } cases[] = {
      {"", "token is malformed: token contains an invalid number of segments"},
      {"a.b", "token is malformed: token contains an invalid number of segments"},
      {"a.b.c.d", "token is malformed: token contains an invalid number of segments"},
      {"!!.e30.x", "token is malformed: could not base64 decode header"},
      {B64("[1]") + ".e30.x", "token is malformed: could not JSON decode header"},
      {Token(R"({"alg":"HS256"})", "[]"), "token is malformed: could not JSON decode claim"},
      {B64(R"({"alg":"HS256"})") + ".$$.x", "token is malformed: could not base64 decode claim"},
      {Token(R"({"alg":"XX999"})", "{}"), "token is unverifiable: signing method (alg) is unavailable"},
      {Token(R"({"typ":"JWT"})", "{}"), "token is unverifiable: signing method (alg) is unavailable"},
      {Token(R"({"alg":5})", "{}"), "token is unverifiable: signing method (alg) is unavailable"},
  };
  for (const auto& c : cases) {
    auto r = ParseClaimsUnverified(c.token);
    ASSERT_FALSE(r) << c.token;
    EXPECT_EQ(r.error().message(), c.error) << c.token;
  }
}

TEST(KnownAlgorithm, CoversTheJwsNames) {
  for (const char* alg : {"HS256", "HS384", "HS512", "RS256", "RS384", "RS512", "PS256", "PS384",
                          "PS512", "ES256", "ES384", "ES512", "EdDSA"}) {
    EXPECT_TRUE(KnownAlgorithm(alg)) << alg;
  }
  for (const char* alg : {"", "hs256", "RS1", "A256GCM"}) EXPECT_FALSE(KnownAlgorithm(alg)) << alg;
}

}  // namespace
}  // namespace cv::jwt
