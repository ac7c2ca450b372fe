#pragma once
// What the discovery client and its caches share. Internal to cv_rest.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/runtime/discovery.h"

namespace cv::rest::internal {

// Limit on one discovery document.
inline constexpr size_t kMaxDocumentBytes = size_t{64} << 20;

// The string at `key`, or "" when absent or of another type.
std::string Str(const nlohmann::json& j, const char* key);

// A record as discovery keeps it: its lists present, the preferred version
// set, and what the disk cache does not hold left out.
void Keep(runtime::APIResourceList& l);
void Keep(runtime::APIGroup& g);

// The error of the group versions that failed (a GroupDiscoveryFailed);
// nullopt when none did.
std::optional<cv::Error> PartialError(std::vector<std::pair<std::string, cv::Error>> groups);

}  // namespace cv::rest::internal
