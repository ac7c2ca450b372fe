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
#include <string_view>

#include "platform/base/error.h"

namespace cv::json {

// The detail of a syntax error: Go's offset, the bytes read up to and
// including the one refused. The message is Go's ("invalid character 'x'
// looking for beginning of value").
struct SyntaxError : ErrorDetail {
  explicit SyntaxError(size_t offset) : offset(offset) {}
  size_t offset;
};

// Nesting deeper than Go's limit is a syntax error ("invalid character '['
// exceeded max depth").
inline constexpr size_t kMaxNestingDepth = 10000;

class Decoder {
 public:
  explicit Decoder(std::string_view text) : text_(text) {}

  // The text of the next value (without the whitespace around it); false
  // when only whitespace is left. A syntax error (with its SyntaxError
  // detail), or "unexpected EOF" for a value cut short, ends the stream.
  Result<bool> Next(std::string_view& raw);
  // Where the last value read starts in the text.
  size_t Offset() const { return start_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t start_ = 0;
  std::optional<Error> err_;
};

struct UnmarshalOptions {
  // Called for each key that an earlier key of its object repeats (the
  // later value wins), with the offset of its value in the raw text; after
  // the value's own repeats.
  std::function<void(std::string_view key, size_t value_offset)> repeated_key;
};

// Go's json.Unmarshal of one value (as Next gives it) into an empty
// interface: strings with invalid UTF-8 and lone surrogates take U+FFFD;
// integers stay exact as int64 (and up to 2^64-1, as uint64); other numbers
// are doubles, and one beyond a double's range fails as Go's does
// ("json: cannot unmarshal number 1e400 into Go value of type float64").
// Text that is not one valid value fails with a syntax error.
Result<nlohmann::json> Unmarshal(std::string_view raw, const UnmarshalOptions& options = {});

}  // namespace cv::json
