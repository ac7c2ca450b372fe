#pragma once
// One HTTP request to a sandbox party, sent from the test process itself (no
// helper process per call). TLS certificates are not checked.

#include <string>

namespace cv::e2e {

// The answer's body; throws std::runtime_error on a transport failure or a
// status of 400 or more.
std::string HttpCall(const std::string& method, const std::string& url, const std::string& body = "");

}  // namespace cv::e2e
