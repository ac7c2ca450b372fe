#pragma once
// Wire primitives of the Protocol Buffers encoding: varints, keys, the
// back-to-front writer that every encoder uses and the front-to-back reader
// that every decoder uses.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/base/error.h"

namespace cv::proto {

enum class WireType : uint8_t { kVarint = 0, kFixed64 = 1, kLen = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

// Length in bytes of the varint of `v`, 1 to 10, without a loop.
constexpr size_t SizeVarint(uint64_t v) {
  return (static_cast<size_t>(std::bit_width(v | 1)) + 6) / 7;
}

// The key of a field: its number times 8 plus the wire type.
constexpr uint64_t MakeKey(uint32_t number, WireType wt) {
  return (static_cast<uint64_t>(number) << 3) | static_cast<uint64_t>(wt);
}

// Writes a message back to front into [begin, end): the position only moves
// down, and every write ends where the previous one began. The writer checks
// each write against `begin`; a write that does not fit sets the error and
// leaves the buffer below the position untouched.
class Writer {
 public:
  Writer(uint8_t* begin, uint8_t* end) : begin_(begin), p_(end) {}

  uint8_t* pos() const { return p_; }
  size_t room() const { return static_cast<size_t>(p_ - begin_); }
  bool failed() const { return failed_; }
  const Error& error() const { return error_; }

  // Records a failure of a nested codec; the whole encoding stops.
  bool Fail(Error e) {
    failed_ = true;
    error_ = std::move(e);
    return false;
  }

  bool PutVarint(uint64_t v) {
    size_t n = SizeVarint(v);
    if (n > room()) return Short();
    p_ -= n;
    uint8_t* q = p_;
    while (v >= 0x80) {
      *q++ = static_cast<uint8_t>(v) | 0x80;
      v >>= 7;
    }
    *q = static_cast<uint8_t>(v);
    return true;
  }

  bool PutByte(uint8_t b) {
    if (room() < 1) return Short();
    *--p_ = b;
    return true;
  }

  bool PutBytes(const void* data, size_t n) {
    if (n > room()) return Short();
    p_ -= n;
    if (n != 0) std::memcpy(p_, data, n);
    return true;
  }

  // A key of one byte (field numbers up to 15) or more.
  bool PutKey(uint64_t key) {
    if (key < 0x80) return PutByte(static_cast<uint8_t>(key));
    return PutVarint(key);
  }

  // A length-delimited string field: bytes, length, key.
  bool PutString(uint64_t key, std::string_view s) {
    return PutBytes(s.data(), s.size()) && PutVarint(s.size()) && PutKey(key);
  }

  // Writes the length prefix and key in front of a nested encoding that began
  // at `end` (the position before the nested encoder ran).
  bool CloseNested(uint64_t key, const uint8_t* end) {
    return PutVarint(static_cast<uint64_t>(end - p_)) && PutKey(key);
  }

 private:
  bool Short();

  uint8_t* begin_;
  uint8_t* p_;
  bool failed_ = false;
  Error error_;
};

// The error of a buffer that is too short for an encoding.
extern const ErrorId kErrShortBuffer;

inline bool Writer::Short() { return Fail(Error::Of(kErrShortBuffer)); }

// The platform's end-of-input error, "unexpected EOF".
extern const ErrorId kErrUnexpectedEOF;
// Groups nested deeper than this are refused when skipped.
inline constexpr int kMaxGroupDepth = 100;
// "proto: exceeded maximum group nesting depth".
extern const ErrorId kErrGroupDepth;

enum class VarintStatus : uint8_t { kOk, kEof, kOverflow };

// Reads a varint at `p`, never at or past `end`. On success `p` moves past it;
// on failure `v` holds the groups read so far. Ten bytes at most: of the tenth
// only the lowest bit counts, and an eleventh byte is an overflow, reported
// before the end of input is.
inline VarintStatus ReadVarint(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
  const uint8_t* q = p;
  v = 0;
  for (unsigned shift = 0;; shift += 7) {
    if (shift >= 64) return VarintStatus::kOverflow;
    if (q == end) return VarintStatus::kEof;
    const uint8_t b = *q++;
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (b < 0x80) break;
  }
  p = q;
  return VarintStatus::kOk;
}

// The position of a decoder over the bytes of exactly one message, [begin,
// end): it only moves forward and never passes `end`. A failure is recorded
// in `error`, and the decoding stops.
struct Reader {
  Reader(const uint8_t* b, const uint8_t* e) : begin(b), pos(b), end(e) {}

  bool Fail(Error e) {
    error = std::move(e);
    return false;
  }

  const uint8_t* begin;
  const uint8_t* pos;
  const uint8_t* end;
  Error error;
};

// The byte count of the field whose key starts at `p` (key included), reading
// nothing at or past `end`: the count of a field of wire type 1, 2 or 5 may
// lie beyond `end`, for the caller to compare with its own bound. Groups are
// followed one level at a time, at most kMaxGroupDepth deep. A length (or a
// count) past 2^63 - 1 fails with `negative_length`, a varint of more than ten
// bytes with `overflow`.
bool SkipField(const uint8_t* p, const uint8_t* end, const ErrorId& negative_length, const ErrorId& overflow,
               uint64_t& count, Error& err, int depth = 0);

}  // namespace cv::proto
