// The subjectAltName check of a server's leaf certificate, run by OpenSSL in
// libcurl's handshake. The functions are those of the libssl and libcrypto
// that libcurl has loaded already; they are called through tables of their
// own, so that nothing here stands in for an OpenSSL symbol.
#include "platform/crypto/tls.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <dlfcn.h>

#include <string_view>
#include <vector>

#include "platform/base/dynlib.h"
#include "platform/base/text.h"

#define CV_TLS_SSL_FUNCTIONS(X)       \
  X(SSL_CTX_get_verify_mode)          \
  X(SSL_CTX_set_verify)               \
  X(SSL_CTX_get_ex_data)              \
  X(SSL_CTX_set_ex_data)              \
  X(SSL_get_SSL_CTX)                  \
  X(SSL_get_ex_data_X509_STORE_CTX_idx)

#define CV_TLS_CRYPTO_FUNCTIONS(X)  \
  X(CRYPTO_get_ex_new_index)        \
  X(X509_STORE_CTX_get_ex_data)     \
  X(X509_STORE_CTX_get_error_depth) \
  X(X509_STORE_CTX_get_current_cert) \
  X(X509_STORE_CTX_set_error)       \
  X(X509_get_ext_by_NID)            \
  X(X509_get_ext_d2i)               \
  X(GENERAL_NAMES_free)             \
  X(OPENSSL_sk_num)                 \
  X(OPENSSL_sk_value)               \
  X(X509_get_subject_name)          \
  X(X509_NAME_get_index_by_NID)     \
  X(X509_NAME_get_entry)            \
  X(X509_NAME_ENTRY_get_data)       \
  X(ASN1_STRING_get0_data)          \
  X(ASN1_STRING_length)

namespace cv::crypto {

namespace {

struct SslApi {
  CV_DYNLIB_TABLE(CV_TLS_SSL_FUNCTIONS)
};
struct CryptoApi {
  CV_DYNLIB_TABLE(CV_TLS_CRYPTO_FUNCTIONS)
};

const SslApi* Ssl() { return dynlib::LoadOnce<SslApi>({"libssl.so.3"}); }
const CryptoApi* Crypto() { return dynlib::LoadOnce<CryptoApi>({"libcrypto.so.3"}); }

// What a context's check knows; owned by the context, freed with it.
struct LeafCheck {
  std::string host;
  std::shared_ptr<std::string> refused;
};

void FreeCheck(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<LeafCheck*>(ptr); }

// The contexts' slot for their check, -1 when none could be had.
int CheckIndex() {
  static const int index =
      Crypto()->CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL_CTX, 0, nullptr, nullptr, nullptr, &FreeCheck);
  return index;
}

// As Go's matchHostnames: labels compared without case, "*" standing for
// any one first label; a final dot of the host dropped.
bool MatchHostnames(std::string_view pattern, std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  if (pattern.empty() || host.empty()) return false;
  auto labels = [](std::string_view s) {
    std::vector<std::string> out;
    for (size_t start = 0;;) {
      size_t dot = s.find('.', start);
      out.push_back(AsciiLower(s.substr(start, dot - start)));
      if (dot == std::string_view::npos) return out;
      start = dot + 1;
    }
  };
  auto p = labels(pattern), h = labels(host);
  if (p.size() != h.size()) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    if (!(i == 0 && p[i] == "*") && p[i] != h[i]) return false;
  }
  return true;
}

// The last CN of the certificate's subject, as Go keeps it.
std::string CommonName(const CryptoApi& c, X509* cert) {
  X509_NAME* subject = c.X509_get_subject_name(cert);
  int last = -1;
  for (int i = -1; (i = c.X509_NAME_get_index_by_NID(subject, NID_commonName, i)) >= 0;) last = i;
  if (last < 0) return "";
  ASN1_STRING* data = c.X509_NAME_ENTRY_get_data(c.X509_NAME_get_entry(subject, last));
  return std::string(reinterpret_cast<const char*>(c.ASN1_STRING_get0_data(data)),
                     static_cast<size_t>(c.ASN1_STRING_length(data)));
}

// Whether the certificate names a DNS name or an IP address in a
// subjectAltName.
bool NamesAHost(const CryptoApi& c, X509* cert) {
  auto* names = static_cast<GENERAL_NAMES*>(c.X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (names == nullptr) return false;
  bool found = false;
  const auto* stack = reinterpret_cast<const OPENSSL_STACK*>(names);
  for (int i = 0; i < c.OPENSSL_sk_num(stack) && !found; ++i) {
    auto* name = static_cast<const GENERAL_NAME*>(c.OPENSSL_sk_value(stack, i));
    found = name->type == GEN_DNS || name->type == GEN_IPADD;
  }
  c.GENERAL_NAMES_free(names);
  return found;
}

bool IsIPAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Go's x509.HostnameError text for a certificate without subjectAltName names.
std::string RefusalText(const CryptoApi& c, X509* cert, const std::string& host) {
  bool has_extension = c.X509_get_ext_by_NID(cert, NID_subject_alt_name, -1) >= 0;
  if (!has_extension && MatchHostnames(CommonName(c, cert), host)) {
    return "x509: certificate relies on legacy Common Name field, use SANs instead";
  }
  if (IsIPAddress(host)) {
    return "x509: cannot validate certificate for " + host + " because it doesn't contain any IP SANs";
  }
  return "x509: certificate is not valid for any names, but wanted to match " + host;
}

int Verify(int ok, X509_STORE_CTX* store) noexcept {
  const SslApi* s = Ssl();
  const CryptoApi* c = Crypto();
  if (ok == 0 || c->X509_STORE_CTX_get_error_depth(store) != 0) return ok;
  auto* ssl = static_cast<SSL*>(c->X509_STORE_CTX_get_ex_data(store, s->SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* check = ssl == nullptr
                    ? nullptr
                    : static_cast<LeafCheck*>(s->SSL_CTX_get_ex_data(s->SSL_get_SSL_CTX(ssl), CheckIndex()));
  X509* leaf = c->X509_STORE_CTX_get_current_cert(store);
  if (check == nullptr || leaf == nullptr) {
    c->X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  if (NamesAHost(*c, leaf)) return ok;
  try {
    *check->refused = RefusalText(*c, leaf, check->host);
  } catch (...) {
    // The refusal stands without its words.
  }
  c->X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

}  // namespace

bool RefuseLeafWithoutSubjectAltName(void* ssl_ctx, std::string host, std::shared_ptr<std::string> refused) {
  // The context is of the libssl that libcurl loaded, and only that one may
  // be called: where libcurl took another, none is loaded here.
  void* loaded = dlopen("libssl.so.3", RTLD_NOW | RTLD_NOLOAD);
  if (loaded == nullptr) return false;
  dlclose(loaded);
  const SslApi* s = Ssl();
  if (s == nullptr || Crypto() == nullptr || CheckIndex() < 0) return false;
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  auto check = std::make_unique<LeafCheck>(LeafCheck{std::move(host), std::move(refused)});
  auto* old = static_cast<LeafCheck*>(s->SSL_CTX_get_ex_data(ctx, CheckIndex()));
  if (s->SSL_CTX_set_ex_data(ctx, CheckIndex(), check.get()) != 1) return false;
  check.release();
  delete old;
  s->SSL_CTX_set_verify(ctx, s->SSL_CTX_get_verify_mode(ctx), &Verify);
  return true;
}

}  // namespace cv::crypto
