// The low-level SHA-256 interface is deprecated in OpenSSL 3 but stays for the
// whole 3.x series; it is the only one that hashes a single block with no
// per-call set-up.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/crypto/pbkdf2.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

#include "platform/crypto/sha256.h"

namespace cv::crypto {

namespace {

constexpr size_t kBlock = SHA256_CBLOCK;          // 64
constexpr size_t kDigest = SHA256_DIGEST_LENGTH;  // 32

void PutBigEndian(const SHA256_CTX& c, unsigned char* out) {
  for (int i = 0; i < 8; ++i) {
    uint32_t w = c.h[i];
    out[4 * i] = static_cast<unsigned char>(w >> 24);
    out[4 * i + 1] = static_cast<unsigned char>(w >> 16);
    out[4 * i + 2] = static_cast<unsigned char>(w >> 8);
    out[4 * i + 3] = static_cast<unsigned char>(w);
  }
}

void Wipe(void* p, size_t n) {
  volatile unsigned char* b = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

}  // namespace

bool Pbkdf2HmacSha256(std::string_view password, std::string_view salt, uint32_t iterations, unsigned char* out,
                      size_t out_len) {
  if (iterations == 0 || (out_len + kDigest - 1) / kDigest > UINT32_MAX) return false;
  const internal::Sha256Transform transform = internal::Sha256TransformFunction();
  auto u = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };

  // HMAC's key: the password, hashed first when longer than a block.
  unsigned char key[kBlock] = {};
  if (password.size() > kBlock) {
    SHA256(u(password), password.size(), key);
  } else {
    std::copy(password.begin(), password.end(), key);
  }
  SHA256_CTX inner, outer;
  unsigned char pad[kBlock];
  for (size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x36;
  SHA256_Init(&inner);
  SHA256_Update(&inner, pad, kBlock);
  for (size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x5c;
  SHA256_Init(&outer);
  SHA256_Update(&outer, pad, kBlock);

  // The two blocks of a later round: a digest after the one pad block, then
  // SHA-256's padding for a message of 64 + 32 bytes (768 bits).
  unsigned char in_block[kBlock] = {}, out_block[kBlock] = {};
  for (unsigned char* b : {in_block, out_block}) {
    b[kDigest] = 0x80;
    b[kBlock - 2] = 0x03;
  }
  unsigned char sum[kDigest];
  for (uint32_t index = 1; out_len > 0; ++index) {
    // U1 = HMAC(password, salt || INT(index)).
    const unsigned char be[4] = {static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                                 static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
    SHA256_CTX c = inner;
    SHA256_Update(&c, u(salt), salt.size());
    SHA256_Update(&c, be, sizeof be);
    SHA256_Final(out_block, &c);
    c = outer;
    SHA256_Update(&c, out_block, kDigest);
    SHA256_Final(in_block, &c);
    std::memcpy(sum, in_block, kDigest);
    // Uj = HMAC(password, Uj-1), each a block through the pad states.
    for (uint32_t j = 1; j < iterations; ++j) {
      std::memcpy(c.h, inner.h, sizeof c.h);
      transform(&c, in_block);
      PutBigEndian(c, out_block);
      std::memcpy(c.h, outer.h, sizeof c.h);
      transform(&c, out_block);
      PutBigEndian(c, in_block);
      for (size_t k = 0; k < kDigest; ++k) sum[k] ^= in_block[k];
    }
    size_t n = std::min(out_len, kDigest);
    std::memcpy(out, sum, n);
    out += n;
    out_len -= n;
    Wipe(&c, sizeof c);
  }
  Wipe(key, sizeof key);
  Wipe(pad, sizeof pad);
  Wipe(&inner, sizeof inner);
  Wipe(&outer, sizeof outer);
  Wipe(in_block, sizeof in_block);
  Wipe(out_block, sizeof out_block);
  Wipe(sum, sizeof sum);
  return true;
}

}  // namespace cv::crypto
