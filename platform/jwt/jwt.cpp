/*
 * Reads the claims of a compact token in one pass: split at the dots, decode and parse the header,
 * then the claims, then check the header's algorithm name. The first step that fails returns its
 * own message, so the order of steps decides which error a token with several faults reports. The
 * third segment is never decoded. Nothing is kept between calls.
 */
#include "platform/jwt/jwt.h"

#include <algorithm>
#include <array>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/base/base64.h"
#include "platform/base/stack.h"
#include "platform/json/reader.h"

namespace cv::jwt {

namespace {

// base64url without padding (padding tolerated); nullopt on a bad character.
std::optional<std::string> DecodeSegment(std::string_view s) {
  while (!s.empty() && s.back() == '=') s.remove_suffix(1);
  auto r = Base64Decode(s, kRawURLEncoding);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// Numbers become doubles, as claims are read.
void ToDoubles(nlohmann::json& v) {
  // A double holds integers exactly only up to 2^53, so larger ones are rounded here.
  if (v.is_number_integer() || v.is_number_unsigned()) {
    v = v.get<double>();
  } else if (v.is_structured()) {
    for (auto& e : v) EnsureStack([&] { ToDoubles(e); });
  }
}

}  // namespace

bool KnownAlgorithm(std::string_view alg) {
  // The match is exact and case-sensitive: "hs256" is not known.
  static constexpr std::array<std::string_view, 14> kKnown = {
      "HS256", "HS384", "HS512", "RS256", "RS384", "RS512", "PS256", "PS384",
      "PS512", "ES256", "ES384", "ES512", "EdDSA", "none"};
  return std::find(kKnown.begin(), kKnown.end(), alg) != kKnown.end() && !alg.empty();
}

Result<nlohmann::json> ParseClaimsUnverified(std::string_view token) {
  // Two dots make three segments, and a segment may be empty, as the signature is with "none".
  if (std::count(token.begin(), token.end(), '.') != 2) {
    return Fail("token is malformed: token contains an invalid number of segments");
  }
  size_t d1 = token.find('.');
  size_t d2 = token.find('.', d1 + 1);
  auto header_bytes = DecodeSegment(token.substr(0, d1));
  if (!header_bytes) return Fail("token is malformed: could not base64 decode header");
  json::ParseLimits limits;
  // The limits hold for the header and the claims separately: 64 levels and 1 MiB of decoded JSON.
  limits.max_depth = 64;
  limits.max_bytes = 1 << 20;
  auto header = json::Parse(*header_bytes, limits);
  if (!header || !header->is_object()) {
    return Fail("token is malformed: could not JSON decode header");
  }
  // For "aa.bbb.c", d1 is 2 and d2 is 6, so this takes 3 characters from index 3: "bbb".
  auto claims_bytes = DecodeSegment(token.substr(d1 + 1, d2 - d1 - 1));
  if (!claims_bytes) return Fail("token is malformed: could not base64 decode claim");
  auto claims = json::Parse(*claims_bytes, limits);
  if (!claims || !claims->is_object()) {
    return Fail("token is malformed: could not JSON decode claim");
  }
  auto alg = header->find("alg");
  if (alg == header->end() || !alg->is_string() || !KnownAlgorithm(alg->get<std::string>())) {
    return Fail("token is unverifiable: signing method (alg) is unavailable");
  }
  ToDoubles(*claims);
  return std::move(*claims);
}

}  // namespace cv::jwt
