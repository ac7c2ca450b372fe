#pragma once
// libcurl's process-wide initialisation, run once for every transport.

namespace cv::curl {

// Calls curl_global_init(CURL_GLOBAL_DEFAULT) the first time; safe from any
// thread.
void GlobalInit();

}  // namespace cv::curl
