#pragma once
// Go's json.Decoder over a text that holds a stream of JSON values, one after
// another (whitespace between them optional), with Go's syntax checks, texts
// and offsets; and Go's decoding of a value into an empty interface.
//
//   json::Decoder d(text);
//   std::string_view raw;
//   while (true) {
//     CV_ASSIGN_OR_RETURN(bool more, d.Next(raw));
//     if (!more) break;
//     CV_ASSIGN_OR_RETURN(auto value, json::Unmarshal(raw));
//   }

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/json/scanner.h"

namespace cv::json {

// The detail of a syntax error: Go's offset, the bytes read up to and
// including the one refused. The message is Go's ("invalid character 'x'
// looking for beginning of value").
struct SyntaxError : ErrorDetail {
  explicit SyntaxError(size_t offset, bool too_deep = false) : offset(offset), too_deep(too_deep) {}
  size_t offset;
  // Refused for nesting deeper than the limit ("exceeded max depth").
  bool too_deep;
};

// The detail of a value that its Go type cannot hold (a number beyond a
// double's range): what it is ("number"), the Go type ("float64") and Go's offset of its end.
struct UnmarshalTypeError : ErrorDetail {
  UnmarshalTypeError(std::string value, std::string type, size_t offset)
      : value(std::move(value)), type(std::move(type)), offset(offset) {}
  std::string value, type;
  size_t offset;
};

class Decoder {
 public:
  explicit Decoder(std::string_view text) : text_(text) {}

  // The text of the next value (without the whitespace around it); false
  // when only whitespace is left. A syntax error (with its SyntaxError
  // detail), or "unexpected EOF" for a value cut short, ends the stream.
  Result<bool> Next(std::string_view& raw);
  // Where the last value read starts in the text.
  size_t Offset() const { return start_; }

  // A stream that comes in parts: `text` is the stream so far (the text
  // given before, unchanged, then the bytes that came since). From then on
  // the end of the text is not the end of the stream: Next gives false
  // there, keeping what it read of a value that is not complete yet, and
  // goes on from it once more text is fed.
  void Feed(std::string_view text) {
    text_ = text;
    more_ = true;
  }
  // The stream has ended: what is left is read as the end of a whole text.
  void Close() { more_ = false; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t start_ = 0;
  bool more_ = false;
  // The value being read, while more text may complete it.
  std::optional<Scanner> scan_;
  size_t begin_ = 0;
  std::optional<Error> err_;
};

struct UnmarshalOptions {
  // Called for each key that an earlier key of its object repeats (the
  // later value wins), with the offset of its value in the raw text; after
  // the value's own repeats.
  std::function<void(std::string_view key, size_t value_offset)> repeated_key;
  // Nesting deeper than this is refused as Go refuses it beyond its limit.
  size_t max_depth = kMaxNestingDepth;
};

// Go's json.Unmarshal of one value (as Next gives it) into an empty
// interface: strings with invalid UTF-8 and lone surrogates take U+FFFD;
// integers stay exact as int64 (and up to 2^64-1, as uint64); other numbers
// are doubles, and one beyond a double's range fails as Go's does
// ("json: cannot unmarshal number 1e400 into Go value of type float64").
// Text that is not one valid value fails with a syntax error.
Result<nlohmann::json> Unmarshal(std::string_view raw, const UnmarshalOptions& options = {});
// Unmarshal of a text that CheckValid has found to be one value (it is not
// checked again).
Result<nlohmann::json> UnmarshalChecked(std::string_view raw, const UnmarshalOptions& options = {});

}  // namespace cv::json
