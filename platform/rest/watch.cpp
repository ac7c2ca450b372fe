/*
 * Turns the body of an HTTP answer into watch events, pulled one at a time through Next. Chunks
 * are appended to buffer_, the decoder finds the next whole JSON value there, and Decode makes an
 * Event of it. A body that arrived without a reader is taken whole at construction and runs
 * through the same loop. End closes the sequence quietly, Final closes it with one last ERROR
 * event, and both set done_, after which Next yields nothing. Only stopped_ is atomic, so Next
 * belongs to one thread while Stop may come from another.
 */
#include "platform/rest/watch.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "platform/json/decoder.h"

namespace cv::rest::watch {

namespace {

// The match is exact and case-sensitive: "added" is refused, as is the empty string Decode gets
// when the field is missing.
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

// 64 << 20 is 67,108,864 bytes.
constexpr size_t kMaxEventBytes = size_t{64} << 20;

class StreamWatcher final : public Interface {
 public:
  explicit StreamWatcher(http::Response resp) : resp_(std::move(resp)) {
    if (!resp_.body_reader) {
      buffer_ = std::move(resp_.body);
      decoder_ = json::Decoder(buffer_);
    } else {
      decoder_.Feed(buffer_);
    }
  }
  ~StreamWatcher() override { Stop(); }

  std::optional<Event> Next() override {
    if (done_) return std::nullopt;
    for (;;) {
      std::string_view raw;
      auto more = decoder_.Next(raw);
      // A value cut short by the end of the body ends the stream quietly.
      if (!more && more.error().As<json::SyntaxError>() == nullptr) return End();
      if (!more) return Final(DecodeFailure(more.error().message()));
      if (*more) {
        consumed_ = decoder_.Offset() + raw.size();
        Event e = Decode(raw);
        Compact();
        return e;
      }
      if (ended_ || stopped_ || !resp_.body_reader) return End();
      char buf[16384];
      auto n = resp_.body_reader->Read(buf, sizeof buf);
      // An end, a closed connection or a time-out ends the stream quietly,
      // after a value that its end completes.
      if (!n || *n == 0) {
        // Closing the decoder and looping once more lets it hand out a value that only the end of
        // input completes; the pass after that finds ended_ set and stops.
        ended_ = true;
        decoder_.Close();
        continue;
      }
      buffer_.append(buf, *n);
      decoder_.Feed(buffer_);
      // Whole events are drained before each read, so the bytes past consumed_ are one unfinished
      // value plus the chunk just read. With consumed_ at 1,000 the buffer may grow to 67,109,864
      // bytes.
      if (buffer_.size() - consumed_ > kMaxEventBytes) {
        return Final(DecodeFailure(fmt::format("a watch event is longer than {} bytes", kMaxEventBytes)));
      }
    }
  }

  void Stop() override {
    // The flag is looked at only when the decoder needs more bytes, so events already buffered are
    // still handed out after a stop. This can run more than once, since Final calls it and the
    // destructor calls it again.
    stopped_ = true;
    if (resp_.body_reader) resp_.body_reader->Close();
  }

 private:
  // `raw` is a value the decoder's scanner has checked.
  Event Decode(std::string_view raw) {
    auto dom = json::UnmarshalChecked(raw);
    if (!dom) return Final(DecodeFailure(dom.error().message()));
    if (!dom->is_object()) return Final(DecodeFailure("watch event is not an object"));
    std::string type = dom->value("type", "");
    if (!KnownType(type)) return Final(DecodeFailure(fmt::format("got invalid watch event type: {}", type)));
    auto obj = dom->find("object");
    if (obj == dom->end() || !obj->is_object()) return Final(DecodeFailure("watch event has no object"));
    return Event{type, std::make_shared<nlohmann::json>(std::move(*obj))};
  }
  Event Final(Event e) {
    done_ = true;
    Stop();
    return e;
  }
  std::optional<Event> End() {
    done_ = true;
    return std::nullopt;
  }
  // Drops the events read from a streamed buffer once they add up.
  void Compact() {
    // Erasing shifts the remaining bytes, so it waits for 1,048,576 consumed bytes instead of
    // running per event. It must follow Decode, because `raw` points into buffer_.
    if (!resp_.body_reader || consumed_ < (size_t{1} << 20)) return;
    buffer_.erase(0, consumed_);
    consumed_ = 0;
    // The old decoder's position counts from bytes now erased, so a new one starts at the front of
    // the shortened buffer.
    decoder_ = json::Decoder(buffer_);
    decoder_.Feed(buffer_);
  }

  http::Response resp_;
  std::string buffer_;
  json::Decoder decoder_{std::string_view()};
  size_t consumed_ = 0;  // the end of the last event in buffer_
  bool done_ = false;
  bool ended_ = false;  // the body has no more bytes
  std::atomic<bool> stopped_{false};
};

}  // namespace

std::unique_ptr<Interface> NewStreamWatcher(http::Response response) {
  return std::make_unique<StreamWatcher>(std::move(response));
}

}  // namespace cv::rest::watch
