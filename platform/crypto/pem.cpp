/*
 * Checks CA bundles by letting libcrypto parse the whole text, then looking for a certificate
 * among the entries; the error queue is cleared afterwards.
 */
#include "platform/crypto/pem.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>

namespace cv::crypto {

namespace {

// Supplies an empty passphrase; without a callback, libcrypto would prompt on the terminal.
int NoPassphrase(char*, int, int, void*) { return 0; }

}  // namespace

bool IsCertificateBundle(std::string_view pem) {
  if (pem.size() > INT_MAX) return false;
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (in == nullptr) return false;
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(in, nullptr, NoPassphrase, nullptr);
  BIO_free(in);
  bool certificate = false;
  if (infos != nullptr) {
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
      if (sk_X509_INFO_value(infos, i)->x509 != nullptr) certificate = true;
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
  }
  ERR_clear_error();
  return certificate;
}

}  // namespace cv::crypto
