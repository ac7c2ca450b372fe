#pragma once
// One event of a watch stream: {"type": ..., "object": ...}.

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv::meta {

inline constexpr std::string_view kWatchAdded = "ADDED";
inline constexpr std::string_view kWatchModified = "MODIFIED";
inline constexpr std::string_view kWatchDeleted = "DELETED";
inline constexpr std::string_view kWatchBookmark = "BOOKMARK";
inline constexpr std::string_view kWatchError = "ERROR";

struct WatchEvent {
  std::string Type;
  std::string Object;  // the object's JSON text, kept verbatim
  friend bool operator==(const WatchEvent&, const WatchEvent&) = default;
};

Result<WatchEvent> ParseWatchEvent(std::string_view json);
std::string WatchEventToJson(const WatchEvent& e);

}  // namespace cv::meta
