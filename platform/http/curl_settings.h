#pragma once
// What every libcurl handle of the program is given, whichever transport
// drives it (the API and log transport here, the issuer's client): the
// proxy of the one rule, and no trust in a certificate that names its host
// only in its subject CN.

#include <curl/curl.h>

#include <memory>
#include <string>

#include "platform/base/error.h"
#include "platform/http/http.h"

namespace cv::http {

// The settings of one transfer; the object must outlive it.
class CurlSettings {
 public:
  // Sets on `h` the proxy ProxyFor picks for `url` from the environment, as
  // CURLOPT_PROXY and CURLOPT_NOPROXY ("*" to go direct), so that libcurl
  // reads no proxy variable itself; the roots and verification of `tls`;
  // and, for https where the server's certificate is verified, the refusal
  // of one without subjectAltName names. Fails as ProxyFor, or where
  // libcurl's TLS library takes no such check.
  Result<void> Apply(CURL* h, const URL& url, const TLSConfig& tls);

  // Why a transfer failed with `rc`: a certificate the check refused in
  // kubectl's words ("tls: failed to verify certificate: x509: ..."), else
  // libcurl's own, URL passwords as "***" and control bytes escaped.
  std::string FailureText(CURLcode rc, const char* errbuf) const;

 private:
  static CURLcode OnSSLContext(CURL* h, void* ssl_ctx, void* self);

  std::string host_;
  std::shared_ptr<std::string> refused_ = std::make_shared<std::string>();
};

}  // namespace cv::http
