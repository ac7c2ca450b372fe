/*
 * Checks the forwarded libcrypto calls and the project's own PBKDF2 against known answers. The
 * first tests send digests, key derivation and AES-GCM through the forwarding definitions. The
 * later ones run the same inputs through OurPbkdf2 and OpenSslPbkdf2 and compare the bytes, so
 * OpenSSL serves as the reference wherever no published answer is listed.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <random>
#include <string>

#include "platform/crypto/pbkdf2.h"

namespace {

// High half first: 0xa9 gives 10 and 9, hence "a9".
std::string Hex(const unsigned char* p, size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 15];
  }
  return out;
}

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// Known answers: each value passes through the forwarding definitions intact.
TEST(CryptoShim, DigestAndKeyDerivation) {
  unsigned char md[SHA_DIGEST_LENGTH];
  // SHA1 returns the buffer it was given, so this also checks that the pointer result is
  // forwarded.
  ASSERT_EQ(SHA1(U("abc"), 3, md), md);
  EXPECT_EQ(Hex(md, sizeof md), "a9993e364706816aba3e25717850c26c9cd0d89d");

  unsigned char key[32];
  ASSERT_EQ(PKCS5_PBKDF2_HMAC("password", 8, U("salt"), 4, 2, EVP_sha256(), sizeof key, key), 1);
  EXPECT_EQ(Hex(key, sizeof key), "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69");
}

// AES-256-GCM with the all-zero key and IV over 16 zero bytes (the
// published GCM test case 2): ciphertext and tag, then the way back, and a
// forged tag refused.
TEST(CryptoShim, GcmSealAndOpen) {
  // One array serves as the 32-byte key, as the IV (GCM reads 12 bytes by default) and as the 16
  // bytes of plaintext.
  const unsigned char zero[32] = {};
  unsigned char cipher[16], tag[16], plain[16];
  int n = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, zero, zero), 1);
  ASSERT_EQ(EVP_EncryptUpdate(c, cipher, &n, zero, 16), 1);
  ASSERT_EQ(EVP_EncryptFinal_ex(c, cipher + n, &n), 1);
  // The tag exists only once the final step has run.
  ASSERT_EQ(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag), 1);
  EVP_CIPHER_CTX_free(c);
  EXPECT_EQ(Hex(cipher, 16), "cea7403d4d606b6e074ec5d3baf39d18");
  EXPECT_EQ(Hex(tag, 16), "d0d1c8a799996bf0265b98b5d48ab919");

  for (bool forged : {false, true}) {
    // The first pass leaves the tag alone; the second flips its lowest bit, d0 to d1, which must
    // be enough for refusal.
    tag[0] ^= forged ? 1 : 0;
    c = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, zero, zero), 1);
    ASSERT_EQ(EVP_DecryptUpdate(c, plain, &n, cipher, 16), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag), 1);
    // The tag is compared in this step, so it has to be set before it. The Update above has
    // already written plaintext by then, and a caller may use that only after a 1 here.
    EXPECT_EQ(EVP_DecryptFinal_ex(c, plain + n, &n), forged ? 0 : 1) << forged;
    EVP_CIPHER_CTX_free(c);
  }
  EXPECT_EQ(Hex(plain, 16), Hex(zero, 16));
}

// EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a function
// that returns a string.
std::string OpenSslPbkdf2(const std::string& password, const std::string& salt, int iterations, size_t n) {
  std::string out(n, '\0');
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), U(salt.c_str()),
                              static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(n),
                              reinterpret_cast<unsigned char*>(out.data())),
            1);
  return out;
}

std::string OurPbkdf2(const std::string& password, const std::string& salt, uint32_t iterations, size_t n) {
  std::string out(n, '\0');
  EXPECT_TRUE(cv::crypto::Pbkdf2HmacSha256(password, salt, iterations,
                                           reinterpret_cast<unsigned char*>(out.data()), n));
  return out;
}

// The published PBKDF2-HMAC-SHA256 answers (two blocks of output each), the
// store's own parameters, and the edges: empty password and salt, keys of
// a block and just over, NUL bytes, partial last blocks. Each also matches
// OpenSSL.
TEST(Pbkdf2HmacSha256, KnownAnswersAndEdges) {
  struct Case {
    std::string password, salt;
    uint32_t iterations;
    size_t length;
    std::string want;  // hex, when published
  };
  // The explicit length, 18 + 1 + 16 = 35, keeps the bytes after the NUL, where a plain literal
  // would end.
  const std::string nul_salt("PBES2-HS256+A128KW\0p2s-of-the-store", 35);
  // Passwords of 64 and 65 bytes sit on either side of the point where the key is hashed first.
  // Output is made in 32-byte blocks, so 33 takes one byte from a second block and 97 one byte
  // from a fourth.
  const Case cases[] = {
      {"passwd", "salt", 1, 64,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000, 64,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
      {"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
      {"store passphrase", nul_salt, 600000, 16, ""},
      {"", "", 3, 32, ""},
      {"", "salt", 1, 1, ""},
      {"pw", "", 7, 33, ""},
      {std::string(64, 'k'), "salt", 5, 32, ""},
      {std::string(65, 'k'), "salt", 5, 32, ""},
      {std::string(300, '\xff'), std::string(200, 's'), 4, 97, ""},
      {std::string("a\0b", 3), std::string("\0", 1), 2, 31, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.password.size() << "-byte password, " << c.iterations << " rounds");
    std::string ours = OurPbkdf2(c.password, c.salt, c.iterations, c.length);
    EXPECT_EQ(Hex(U(ours.c_str()), ours.size()),
              Hex(U(OpenSslPbkdf2(c.password, c.salt, static_cast<int>(c.iterations), c.length).c_str()),
                  c.length));
    if (!c.want.empty()) {
      EXPECT_EQ(Hex(U(ours.c_str()), ours.size()), c.want);
    }
  }
  unsigned char out[4];
  // Zero rounds must be refused.
  EXPECT_FALSE(cv::crypto::Pbkdf2HmacSha256("pw", "salt", 0, out, sizeof out));
}

// Random passwords, salts, round counts and lengths, byte for byte against
// OpenSSL.
TEST(Pbkdf2HmacSha256, RandomInputsMatchOpenSsl) {
  // The fixed seed makes a failing case repeat on the same standard library.
  std::mt19937 rng(20240601);
  auto bytes = [&](size_t max) {
    std::string s(std::uniform_int_distribution<size_t>(0, max)(rng), '\0');
    for (char& ch : s) ch = static_cast<char>(rng());
    return s;
  };
  for (int i = 0; i < 200; ++i) {
    // The ranges cross the edges: passwords fall on both sides of 64 bytes, a single round skips
    // the inner loop, and 130 bytes need a fifth, partial block.
    std::string password = bytes(160), salt = bytes(100);
    uint32_t iterations = std::uniform_int_distribution<uint32_t>(1, 40)(rng);
    size_t length = std::uniform_int_distribution<size_t>(1, 130)(rng);
    ASSERT_EQ(OurPbkdf2(password, salt, iterations, length),
              OpenSslPbkdf2(password, salt, static_cast<int>(iterations), length))
        << "case " << i << ": " << password.size() << "-byte password, " << salt.size() << "-byte salt, "
        << iterations << " rounds, " << length << " bytes";
  }
}

}  // namespace
