#pragma once
// A check of a TLS server's certificate that libcurl does not make: libcurl
// trusts a subject CN naming the host where a certificate has no
// subjectAltName names, Go's crypto/x509 (and so kubectl) never does.

#include <memory>
#include <string>

namespace cv::crypto {

// Makes the OpenSSL client context `ssl_ctx` (an SSL_CTX*, as libcurl's
// CURLOPT_SSL_CTX_FUNCTION hands it over) refuse in the handshake a leaf
// certificate that names neither a DNS name nor an IP address in a
// subjectAltName, once its chain has verified. A refusal puts into
// *refused Go's words for `host` (the name or address asked for, without
// brackets): "x509: certificate relies on legacy Common Name field, use
// SANs instead" where the CN names the host, else "x509: cannot validate
// certificate for <ip> because it doesn't contain any IP SANs" or
// "x509: certificate is not valid for any names, but wanted to match
// <name>". The context's verification mode is kept. False when libssl
// cannot be used.
bool RefuseLeafWithoutSubjectAltName(void* ssl_ctx, std::string host, std::shared_ptr<std::string> refused);

}  // namespace cv::crypto
