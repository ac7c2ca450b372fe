#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <string>

namespace {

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
  ASSERT_EQ(SHA1(U("abc"), 3, md), md);
  EXPECT_EQ(Hex(md, sizeof md), "a9993e364706816aba3e25717850c26c9cd0d89d");

  unsigned char key[32];
  ASSERT_EQ(PKCS5_PBKDF2_HMAC("password", 8, U("salt"), 4, 2, EVP_sha256(), sizeof key, key), 1);
  EXPECT_EQ(Hex(key, sizeof key), "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
}

// AES-256-GCM with the all-zero key and IV over 16 zero bytes (the
// published GCM test case 2): ciphertext and tag, then the way back, and a
// forged tag refused.
TEST(CryptoShim, GcmSealAndOpen) {
  const unsigned char zero[32] = {};
  unsigned char cipher[16], tag[16], plain[16];
  int n = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, zero, zero), 1);
  ASSERT_EQ(EVP_EncryptUpdate(c, cipher, &n, zero, 16), 1);
  ASSERT_EQ(EVP_EncryptFinal_ex(c, cipher + n, &n), 1);
  ASSERT_EQ(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag), 1);
  EVP_CIPHER_CTX_free(c);
  EXPECT_EQ(Hex(cipher, 16), "cea7403d4d606b6e074ec5d3baf39d18");
  EXPECT_EQ(Hex(tag, 16), "d0d1c8a799996bf0265b98b5d48ab919");

  for (bool forged : {false, true}) {
    tag[0] ^= forged ? 1 : 0;
    c = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, zero, zero), 1);
    ASSERT_EQ(EVP_DecryptUpdate(c, plain, &n, cipher, 16), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag), 1);
    EXPECT_EQ(EVP_DecryptFinal_ex(c, plain + n, &n), forged ? 0 : 1) << forged;
    EVP_CIPHER_CTX_free(c);
  }
  EXPECT_EQ(Hex(plain, 16), Hex(zero, 16));
}

}  // namespace
