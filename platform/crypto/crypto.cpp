// Definitions of the libcrypto functions this project calls. Each forwards to
// the real function in libcrypto.so.3, which is loaded on the first call. The
// definitions are hidden, so that a program that also links libcrypto (a test
// with a TLS server) keeps its own calls there. Some callers cannot report a
// failure (a digest has no error return), so a missing library ends the
// process as the dynamic linker would have at start-up.
#define OPENSSL_SUPPRESS_DEPRECATED  // SHA256_Init and the rest of the low-level digest
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/stack.h>
#include <openssl/x509.h>
#include <unistd.h>

#include "platform/base/dynlib.h"
#include "platform/base/exit.h"
#include "platform/crypto/sha256.h"

// One list drives the table below: a name must stand here before Lib().name compiles. A new
// function needs both an entry here and a forwarding definition further down. SHA256_Transform has
// only the entry, because it is handed out as a pointer.
#define CV_CRYPTO_FUNCTIONS(X)  \
  X(BIO_new_mem_buf)            \
  X(BIO_free)                   \
  X(ERR_clear_error)            \
  X(OPENSSL_sk_num)             \
  X(OPENSSL_sk_value)           \
  X(OPENSSL_sk_pop_free)        \
  X(PEM_X509_INFO_read_bio)     \
  X(X509_INFO_free)             \
  X(EVP_CIPHER_CTX_new)         \
  X(EVP_CIPHER_CTX_free)        \
  X(EVP_CIPHER_CTX_set_flags)   \
  X(EVP_CIPHER_CTX_ctrl)        \
  X(EVP_CipherInit_ex)          \
  X(EVP_CipherUpdate)           \
  X(EVP_CipherFinal_ex)         \
  X(EVP_EncryptInit_ex)         \
  X(EVP_EncryptUpdate)          \
  X(EVP_EncryptFinal_ex)        \
  X(EVP_DecryptInit_ex)         \
  X(EVP_DecryptUpdate)          \
  X(EVP_DecryptFinal_ex)        \
  X(EVP_aes_256_gcm)            \
  X(EVP_aes_128_wrap)           \
  X(EVP_sha256)                 \
  X(PKCS5_PBKDF2_HMAC)          \
  X(RAND_bytes)                 \
  X(SHA1)                       \
  X(SHA256)                     \
  X(SHA256_Init)                \
  X(SHA256_Update)              \
  X(SHA256_Final)               \
  X(SHA256_Transform)

namespace {

// Members bear the names of the library functions. The forwarders must therefore go through Lib():
// an unqualified call to the same name inside one would call itself.
struct Api {
  CV_DYNLIB_TABLE(CV_CRYPTO_FUNCTIONS)
};

// Gives the loaded table, or does not return at all, so the forwarders need no check of their own.
// The dereference at the end relies on Exit not coming back.
const Api& Lib() {
  const Api* a = cv::dynlib::LoadOnce<Api>({"libcrypto.so.3"});
  if (a == nullptr) {
    // Written straight to standard error, without the array's closing NUL. The result is dropped
    // on purpose, as the process is about to end either way.
    static constexpr char kMessage[] = "cvctl: libcrypto.so.3 could not be loaded\n";
    (void)!write(2, kMessage, sizeof kMessage - 1);
    cv::Exit(127);
  }
  return *a;
}

}  // namespace

// Gives the library's own address, so calls through it skip Lib(). Pbkdf2HmacSha256 fetches it
// once before its loops; the first fetch may load the library.
cv::crypto::internal::Sha256Transform cv::crypto::internal::Sha256TransformFunction() {
  return Lib().SHA256_Transform;
}

// The definitions below must repeat the signatures in the OpenSSL headers. With C linkage, a
// different parameter list is a conflicting declaration and does not compile.
#define CV_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

// The BIO reads from `buf` without copying it, so the buffer must stay valid until BIO_free. A
// negative `len` makes the library take the length with strlen.
CV_HIDDEN BIO* BIO_new_mem_buf(const void* buf, int len) { return Lib().BIO_new_mem_buf(buf, len); }
CV_HIDDEN int BIO_free(BIO* b) { return Lib().BIO_free(b); }
// Clears the error queue of the calling thread only.
CV_HIDDEN void ERR_clear_error() { Lib().ERR_clear_error(); }

// The typed stack calls in the headers, such as sk_X509_INFO_num, are inline wrappers that end in
// these untyped functions. That is why they need definitions although no caller names them.
CV_HIDDEN int OPENSSL_sk_num(const OPENSSL_STACK* st) { return Lib().OPENSSL_sk_num(st); }
CV_HIDDEN void* OPENSSL_sk_value(const OPENSSL_STACK* st, int i) { return Lib().OPENSSL_sk_value(st, i); }
// Runs `free` on each element and then releases the stack itself.
CV_HIDDEN void OPENSSL_sk_pop_free(OPENSSL_STACK* st, OPENSSL_sk_freefunc free) {
  Lib().OPENSSL_sk_pop_free(st, free);
}

// With a null `sk` the library allocates the stack, and the caller then owns both it and its
// entries.
CV_HIDDEN STACK_OF(X509_INFO) * PEM_X509_INFO_read_bio(BIO* in, STACK_OF(X509_INFO) * sk, pem_password_cb* cb,
                                                      void* u) {
  return Lib().PEM_X509_INFO_read_bio(in, sk, cb, u);
}
// Also used by address: pem.cpp passes it to sk_X509_INFO_pop_free, so the library calls back into
// this definition for each entry.
CV_HIDDEN void X509_INFO_free(X509_INFO* info) { Lib().X509_INFO_free(info); }

CV_HIDDEN EVP_CIPHER_CTX* EVP_CIPHER_CTX_new() { return Lib().EVP_CIPHER_CTX_new(); }

CV_HIDDEN void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* c) {
  // Freeing null returns before Lib(), so cleaning up a context that was never made neither loads
  // the library nor ends the process.
  if (c != nullptr) Lib().EVP_CIPHER_CTX_free(c);
}

CV_HIDDEN void EVP_CIPHER_CTX_set_flags(EVP_CIPHER_CTX* c, int flags) {
  Lib().EVP_CIPHER_CTX_set_flags(c, flags);
}

// For GCM the order matters: the tag is read after the final encryption step, and the expected tag
// is set before the final decryption step.
CV_HIDDEN int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX* c, int type, int arg, void* ptr) {
  return Lib().EVP_CIPHER_CTX_ctrl(c, type, arg, ptr);
}

// `enc` is 1 to encrypt, 0 to decrypt and -1 to keep the direction already set.
CV_HIDDEN int EVP_CipherInit_ex(EVP_CIPHER_CTX* c, const EVP_CIPHER* cipher, ENGINE* impl,
                                const unsigned char* key, const unsigned char* iv, int enc) {
  return Lib().EVP_CipherInit_ex(c, cipher, impl, key, iv, enc);
}

// `outl` receives the number of bytes written by this call, not a running total.
CV_HIDDEN int EVP_CipherUpdate(EVP_CIPHER_CTX* c, unsigned char* out, int* outl, const unsigned char* in,
                               int inl) {
  return Lib().EVP_CipherUpdate(c, out, outl, in, inl);
}

CV_HIDDEN int EVP_CipherFinal_ex(EVP_CIPHER_CTX* c, unsigned char* out, int* outl) {
  return Lib().EVP_CipherFinal_ex(c, out, outl);
}

// EVP_EncryptInit_ex, EVP_EncryptUpdate, EVP_EncryptFinal_ex and the same
// three for Decrypt: one signature per step in both directions.
#define CV_CIPHER_DIRECTION(Dir)                                                                              \
  CV_HIDDEN int EVP_##Dir##Init_ex(EVP_CIPHER_CTX* c, const EVP_CIPHER* cipher, ENGINE* impl,                 \
                                   const unsigned char* key, const unsigned char* iv) {                       \
    return Lib().EVP_##Dir##Init_ex(c, cipher, impl, key, iv);                                                \
  }                                                                                                           \
  CV_HIDDEN int EVP_##Dir##Update(EVP_CIPHER_CTX* c, unsigned char* out, int* outl, const unsigned char* in, \
                                  int inl) {                                                                  \
    return Lib().EVP_##Dir##Update(c, out, outl, in, inl);                                                    \
  }                                                                                                           \
  CV_HIDDEN int EVP_##Dir##Final_ex(EVP_CIPHER_CTX* c, unsigned char* out, int* outl) {                      \
    return Lib().EVP_##Dir##Final_ex(c, out, outl);                                                           \
  }

// The direction is pasted into both the defined name and the table member, so all six names must
// also stand in the list above.
CV_CIPHER_DIRECTION(Encrypt)
CV_CIPHER_DIRECTION(Decrypt)

CV_HIDDEN const EVP_CIPHER* EVP_aes_256_gcm() { return Lib().EVP_aes_256_gcm(); }
// The cipher and digest getters return objects owned by the library; callers do not free them.
CV_HIDDEN const EVP_CIPHER* EVP_aes_128_wrap() { return Lib().EVP_aes_128_wrap(); }
CV_HIDDEN const EVP_MD* EVP_sha256() { return Lib().EVP_sha256(); }

// Returns 1 on success. Lengths are ints here, so callers convert their sizes first.
CV_HIDDEN int PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
                                const EVP_MD* digest, int keylen, unsigned char* out) {
  return Lib().PKCS5_PBKDF2_HMAC(pass, passlen, salt, saltlen, iter, digest, keylen, out);
}

// Only a result of 1 means that `buf` was filled.
CV_HIDDEN int RAND_bytes(unsigned char* buf, int num) { return Lib().RAND_bytes(buf, num); }

CV_HIDDEN unsigned char* SHA1(const unsigned char* d, size_t n, unsigned char* md) { return Lib().SHA1(d, n, md); }

CV_HIDDEN unsigned char* SHA256(const unsigned char* d, size_t n, unsigned char* md) {
  return Lib().SHA256(d, n, md);
}
// The state lives entirely in the caller's SHA256_CTX, so plain assignment forks a running hash,
// as Pbkdf2HmacSha256 does with its pad states. Init must come before Update, and Final writes 32
// bytes to `md`.
CV_HIDDEN int SHA256_Init(SHA256_CTX* c) { return Lib().SHA256_Init(c); }
CV_HIDDEN int SHA256_Update(SHA256_CTX* c, const void* d, size_t n) { return Lib().SHA256_Update(c, d, n); }
CV_HIDDEN int SHA256_Final(unsigned char* md, SHA256_CTX* c) { return Lib().SHA256_Final(md, c); }

}  // extern "C"
