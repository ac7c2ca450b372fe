#pragma once
// SHA-256's block function straight from libcrypto, for loops that call it
// millions of times and should not pay the forwarding definition's check.

#include <openssl/sha.h>

namespace cv::crypto::internal {

using Sha256Transform = void (*)(SHA256_CTX*, const unsigned char*);
Sha256Transform Sha256TransformFunction();

}  // namespace cv::crypto::internal
