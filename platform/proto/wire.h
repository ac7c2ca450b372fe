#pragma once
// Wire primitives of the Protocol Buffers encoding: varints, keys and the
// back-to-front writer that every encoder uses.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

}  // namespace cv::proto
