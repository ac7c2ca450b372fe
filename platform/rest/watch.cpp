#include "platform/rest/watch.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "platform/json/reader.h"

namespace cv::rest::watch {

namespace {

bool KnownType(const std::string& t) {
  return t == kAdded || t == kModified || t == kDeleted || t == kBookmark || t == kError;
}

Event DecodeFailure(const std::string& why) {
  std::string msg = "unable to decode an event from the watch stream: " + why;
  auto status = std::make_shared<nlohmann::json>(nlohmann::json{
      {"kind", "Status"},
      {"apiVersion", "v1"},
      {"metadata", nlohmann::json::object()},
      {"status", "Failure"},
      {"message", msg},
      {"reason", "InternalError"},
      {"details", {{"causes", nlohmann::json::array({{{"reason", "ClientWatchDecoding"}, {"message", msg}}})}}},
      {"code", 500},
  });
  return Event{kError, std::move(status)};
}

constexpr size_t kMaxEventBytes = size_t{64} << 20;

class StreamWatcher final : public Interface {
 public:
  explicit StreamWatcher(http::Response resp) : resp_(std::move(resp)) {
    if (!resp_.body_reader) buffer_ = std::move(resp_.body);
  }
  ~StreamWatcher() override { Stop(); }

  std::optional<Event> Next() override {
    if (done_) return std::nullopt;
    for (;;) {
      if (auto frame = TakeFrame()) {
        auto dom = json::Parse(*frame);
        if (!dom) return Final(DecodeFailure(dom.error().message()));
        if (!dom->is_object()) return Final(DecodeFailure("watch event is not an object"));
        std::string type = dom->value("type", "");
        if (!KnownType(type)) return Final(DecodeFailure(fmt::format("got invalid watch event type: {}", type)));
        auto obj = dom->find("object");
        if (obj == dom->end() || !obj->is_object()) {
          return Final(DecodeFailure("watch event has no object"));
        }
        return Event{type, std::make_shared<nlohmann::json>(std::move(*obj))};
      }
      if (stopped_ || !resp_.body_reader) return End();
      char buf[16384];
      auto n = resp_.body_reader->Read(buf, sizeof buf);
      // An end, a closed connection or a time-out ends the stream quietly.
      if (!n || *n == 0) return End();
      buffer_.append(buf, *n);
      if (buffer_.size() - pos_ > kMaxEventBytes) {
        return Final(DecodeFailure(fmt::format("a watch event is longer than {} bytes", kMaxEventBytes)));
      }
    }
  }

  void Stop() override {
    stopped_ = true;
    if (resp_.body_reader) resp_.body_reader->Close();
  }

 private:
  std::optional<Event> Final(Event e) {
    done_ = true;
    Stop();
    return e;
  }
  std::optional<Event> End() {
    done_ = true;
    return std::nullopt;
  }

  // One complete JSON value from the buffer, if there is one.
  std::optional<std::string> TakeFrame() {
    while (pos_ < buffer_.size() && std::isspace(static_cast<unsigned char>(buffer_[pos_]))) ++pos_;
    if (pos_ >= buffer_.size()) {
      buffer_.clear();
      pos_ = scan_ = 0;
      depth_ = 0;
      in_string_ = escape_ = false;
      return std::nullopt;
    }
    if (buffer_[pos_] != '{' && buffer_[pos_] != '[') {
      // Not an object: hand the rest of the line over so it fails to decode.
      auto nl = buffer_.find('\n', std::max(pos_, scan_));
      if (nl == std::string::npos) {
        scan_ = buffer_.size();  // the next search goes on from here
        return std::nullopt;
      }
      std::string f = buffer_.substr(pos_, nl - pos_);
      pos_ = scan_ = nl + 1;
      return f;
    }
    if (scan_ < pos_) scan_ = pos_;
    for (; scan_ < buffer_.size(); ++scan_) {
      char c = buffer_[scan_];
      if (in_string_) {
        if (escape_) escape_ = false;
        else if (c == '\\') escape_ = true;
        else if (c == '"') in_string_ = false;
        continue;
      }
      if (c == '"') in_string_ = true;
      else if (c == '{' || c == '[') ++depth_;
      else if (c == '}' || c == ']') {
        if (--depth_ == 0) {
          std::string f = buffer_.substr(pos_, scan_ + 1 - pos_);
          pos_ = ++scan_;
          if (pos_ > (1 << 20)) {
            buffer_.erase(0, pos_);
            pos_ = scan_ = 0;
          }
          return f;
        }
      }
    }
    return std::nullopt;
  }

  http::Response resp_;
  std::string buffer_;
  size_t pos_ = 0, scan_ = 0;
  int depth_ = 0;
  bool in_string_ = false, escape_ = false;
  bool done_ = false;
  std::atomic<bool> stopped_{false};
};

}  // namespace

std::unique_ptr<Interface> NewStreamWatcher(http::Response response) {
  return std::make_unique<StreamWatcher>(std::move(response));
}

}  // namespace cv::rest::watch
