#pragma once
// The disk cache of discovery (cache/discovery/<host>: one file per answer,
// with a lifetime) and the HTTP cache beneath it (answers of GET requests
// revalidated with ETag / Last-Modified).

#include <chrono>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/http/http.h"
#include "platform/rest/config.h"
#include "platform/rest/discovery.h"

namespace cv::rest {

// Discovery with a disk cache in `discovery_dir` (files 0600, directories
// 0700) whose entries live `ttl`, over an HTTP cache in `http_cache_dir`.
// Both are best-effort: what cannot be written is asked of the server again.
Result<DiscoveryPtr> NewCachedDiscoveryClientForConfig(const Config& config,
                                                       const std::string& discovery_dir,
                                                       const std::string& http_cache_dir,
                                                       std::chrono::nanoseconds ttl,
                                                       Clock& clock = SystemClock());

// A round tripper that keeps answers of GET requests in `dir` and revalidates
// them with If-None-Match / If-Modified-Since.
http::RoundTripperPtr NewHTTPCacheRoundTripper(std::string dir, http::RoundTripperPtr rt);

}  // namespace cv::rest
