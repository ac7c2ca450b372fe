#pragma once
// Reading a compact JSON Web Token's claims without verifying it.

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "platform/base/error.h"

namespace cv::jwt {

// True for the JWS algorithm names the parser knows (HS/RS/PS/ES 256-512,
// EdDSA, none).
bool KnownAlgorithm(std::string_view alg);

// The claims object of `token` (three base64url segments). The signature is
// not checked, nor any time claim; the header must name a known `alg`.
// Numbers in the claims are read as doubles.
Result<nlohmann::json> ParseClaimsUnverified(std::string_view token);

}  // namespace cv::jwt
