#pragma once
// The URI of the --raw flag of get, create and delete, read as kubectl reads
// it: checked as a request URI, then sent to the configured server as its
// path and query only.

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/rest/client.h"

namespace cv::kubectl {

// Go's url.ParseRequestURI check of `raw`: its failure reads
// `parse "x": invalid URI for request`, `parse "/%zz": invalid URL escape
// "%zz"`, ...
Result<void> CheckRequestURI(std::string_view raw);

// A request of `verb` to the path and query of `raw` (as Go's url.Parse
// reads them). A scheme and host in `raw` are dropped: the request and its
// credentials go to the configured server only.
Result<rest::Request> RawRequest(const rest::RESTClient& client, const std::string& verb, std::string_view raw);

}  // namespace cv::kubectl
