#include "platform/meta/watch.h"

#include "platform/record/json.h"

namespace cv::meta {

Result<WatchEvent> ParseWatchEvent(std::string_view json) {
  record::JsonDecoder d(json);
  WatchEvent e;
  bool seen_object = false;
  if (d.ok() && d.BeginObject()) {
    std::string_view key;
    while (d.NextKey(key)) {
      if (key == "type") {
        if (!record::json_detail::ReadStringValue(d, e.Type)) break;
      } else if (key == "object") {
        std::string_view raw;
        if (!d.ReadRaw(raw)) break;
        e.Object.assign(raw);
        seen_object = true;
      } else if (!d.SkipValue()) {
        break;
      }
    }
  }
  if (!d.Finish()) return Fail(record::json_detail::DecodeError(d));
  if (!seen_object || e.Object == "null") e.Object.clear();
  return e;
}

std::string WatchEventToJson(const WatchEvent& e) {
  std::string out = "{\"type\":";
  record::json_detail::AppendString(out, e.Type);
  out += ",\"object\":";
  out += e.Object.empty() ? "null" : e.Object;
  out += '}';
  return out;
}

}  // namespace cv::meta
