#pragma once
// PBKDF2 (RFC 8018) with HMAC-SHA-256.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cv::crypto {

// Fills out[0, out_len) with the key derived from `password` and `salt` in
// `iterations` rounds: the bytes of PKCS5_PBKDF2_HMAC with EVP_sha256(). The
// key's inner and outer pad states are hashed once, so every round after the
// first costs two SHA-256 block transforms and nothing else. False when
// `iterations` is 0 or `out_len` is beyond what the counter can number.
bool Pbkdf2HmacSha256(std::string_view password, std::string_view salt, uint32_t iterations, unsigned char* out,
                      size_t out_len);

}  // namespace cv::crypto
