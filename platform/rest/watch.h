#pragma once
// Watch streams: events of the Kubernetes API conventions.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/http/http.h"

namespace cv::rest::watch {

inline constexpr const char* kAdded = "ADDED";
inline constexpr const char* kModified = "MODIFIED";
inline constexpr const char* kDeleted = "DELETED";
inline constexpr const char* kBookmark = "BOOKMARK";
inline constexpr const char* kError = "ERROR";

struct Event {
  std::string type;
  // The event's object (a Status for ERROR).
  std::shared_ptr<nlohmann::json> object;
};

class Interface {
 public:
  virtual ~Interface() = default;
  // The next event; none once the stream has ended (server closed, time-out,
  // Stop). An undecodable event is handed on as a final ERROR event whose
  // Status message is "unable to decode an event from the watch stream: ...".
  virtual std::optional<Event> Next() = 0;
  // Ends the stream; safe from another thread.
  virtual void Stop() = 0;
};

// A watch over a streamed answer of newline- or concatenation-separated JSON
// event objects.
std::unique_ptr<Interface> NewStreamWatcher(http::Response response);

}  // namespace cv::rest::watch
