#pragma once
// Reading PEM text with libcrypto.

#include <string_view>

namespace cv::crypto {

// Whether `pem` holds at least one certificate and every PEM block in it
// parses, as a CA bundle is read from memory for TLS. Nothing asks for a
// passphrase.
bool IsCertificateBundle(std::string_view pem);

}  // namespace cv::crypto
