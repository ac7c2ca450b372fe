/*
 * Applies proxy, trust roots and certificate checks to an easy handle, and words its failures.
 * Apply hands libcurl a pointer to the object; when a TLS context is set up, OnSSLContext uses it
 * to install the leaf check, which writes a refusal into refused_, where FailureText looks before
 * it turns to libcurl's own message.
 */
#include "platform/http/curl_settings.h"

#include "platform/base/escape.h"
#include "platform/crypto/tls.h"

namespace cv::http {

Result<void> CurlSettings::Apply(CURL* h, const URL& url, const TLSConfig& tls) {
  CV_ASSIGN_OR_RETURN(const std::string proxy, ProxyFor(ProxyEnvironment::Read(), url));
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, proxy.empty() ? "*" : "");
  if (!tls.ca_data.empty()) {
    // CURL_BLOB_COPY makes libcurl keep its own copy, so tls may go away after this call. CAPATH
    // is cleared so that a default directory adds no roots.
    curl_blob blob{const_cast<char*>(tls.ca_data.data()), tls.ca_data.size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  if (tls.insecure) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    return {};
  }
  if (url.scheme != "https") return {};
  host_ = url.host;
  // "[::1]" becomes "::1", the form the certificate check takes.
  if (host_.size() >= 2 && host_.front() == '[' && host_.back() == ']') host_ = host_.substr(1, host_.size() - 2);
  if (curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &CurlSettings::OnSSLContext) != CURLE_OK ||
      curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this) != CURLE_OK) {
    return Fail("tls: this libcurl cannot check the names of a server's certificate");
  }
  return {};
}

CURLcode CurlSettings::OnSSLContext(CURL*, void* ssl_ctx, void* p) {
  auto* self = static_cast<CurlSettings*>(p);
  try {
    if (crypto::RefuseLeafWithoutSubjectAltName(ssl_ctx, self->host_, self->refused_)) return CURLE_OK;
    *self->refused_ = "cannot check the names of the server's certificate";
  } catch (...) {
    // Refused all the same.
  }
  // Anything but CURLE_OK makes libcurl give up the connection.
  return CURLE_SSL_CERTPROBLEM;
}

std::string CurlSettings::FailureText(CURLcode rc, const char* errbuf) const {
  if (!refused_->empty()) return "tls: failed to verify certificate: " + *refused_;
  // libcurl's words may hold what the server sent, and a proxy URL.
  return EscapeUnprintable(RedactURLsIn(errbuf != nullptr && errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc)));
}

}  // namespace cv::http
