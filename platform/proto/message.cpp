/*
 * Builds the codec's error values and measures fields that a decoder does not know. The decoders
 * in message.h call SkipField through SkipUnknown, which passes the form's own error values, and
 * then move the reader by the returned count. SkipField calls itself for fields inside a group,
 * handing the same error values down and raising the depth by one.
 */
#include "platform/proto/message.h"

#include <fmt/format.h>

#include <limits>

namespace cv::proto {

const ErrorId kErrShortBuffer{"proto: buffer too short for the encoding"};

Error ShortBufferError(size_t have, size_t need) {
  return Error(fmt::format("proto: buffer of {} bytes is too short for an encoding of {} bytes", have, need),
               &kErrShortBuffer);
}

const ErrorId kErrMarshalBuffer{"proto: the encoding hook needs an empty buffer of exactly the encoding's capacity"};

Error MarshalBufferError(size_t length, size_t capacity, size_t need) {
  return Error(fmt::format("proto: buffer of length {} and capacity {} is not an empty buffer of capacity {}",
                           length, capacity, need),
               &kErrMarshalBuffer);
}

const ErrorId kErrUnexpectedEOF{"unexpected EOF"};
const ErrorId kErrGroupDepth{"proto: exceeded maximum group nesting depth"};

Error EndGroupError(std::string_view message) {
  return Error(fmt::format("proto: {}: wiretype end group for non-group", message));
}

// The number comes from the tag cut to 32 signed bits, so it can be negative: tag >> 3 =
// 0xFFFFFFFF prints as -1.
Error IllegalTagError(std::string_view message, int32_t number, uint32_t wire_type) {
  return Error(fmt::format("proto: {}: illegal tag {} (wire type {})", message, number, wire_type));
}

Error WrongWireTypeError(uint32_t wire_type, std::string_view field) {
  return Error(fmt::format("proto: wrong wireType = {} for field {}", wire_type, field));
}

namespace {

// Returns false in every case, so a caller can set the error and leave in one statement.
bool VarintError(VarintStatus s, const ErrorId& overflow, Error& err) {
  err = Error::Of(s == VarintStatus::kEof ? kErrUnexpectedEOF : overflow);
  return false;
}

constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

}  // namespace

// Offsets count from `p`, in unsigned numbers, and are compared with the bytes
// left before a pointer is formed from them.
bool SkipField(const uint8_t* p, const uint8_t* end, const ErrorId& negative_length, const ErrorId& overflow,
               uint64_t& count, Error& err, int depth) {
  const uint8_t* q = p;
  uint64_t tag;
  if (VarintStatus s = ReadVarint(q, end, tag); s != VarintStatus::kOk) return VarintError(s, overflow, err);
  const auto off = static_cast<uint64_t>(q - p);
  switch (tag & 7) {
    case 0: {
      uint64_t v;
      if (VarintStatus s = ReadVarint(q, end, v); s != VarintStatus::kOk) return VarintError(s, overflow, err);
      count = static_cast<uint64_t>(q - p);
      return true;
    }
    case 1:
      // Not compared with `end`: the count may pass it, and the caller must check before moving.
      // SkipUnknown does so, and the group loop does at its top.
      count = off + 8;
      return true;
    case 5:
      count = off + 4;
      return true;
    case 4:
      count = off;
      return true;
    case 2: {
      uint64_t n;
      if (VarintStatus s = ReadVarint(q, end, n); s != VarintStatus::kOk) return VarintError(s, overflow, err);
      const auto at = static_cast<uint64_t>(q - p);
      // Subtracting on the right keeps the test from wrapping, which at + n could do for a huge n.
      if (n > kMaxOffset - at) {
        err = Error::Of(negative_length);
        return false;
      }
      count = at + n;
      return true;
    }
    case 3: {
      if (depth >= kMaxGroupDepth) {
        err = Error::Of(kErrGroupDepth);
        return false;
      }
      // Example: 0b 10 01 0c opens a group (at = 1), skips a two-byte varint field (at = 3), then
      // meets the end key, giving count = 4.
      const auto size = static_cast<uint64_t>(end - p);
      uint64_t at = off;
      for (;;) {
        // Also catches an inner field that claimed more bytes than are left, before p + at is
        // formed.
        if (at >= size) {
          err = Error::Of(kErrUnexpectedEOF);
          return false;
        }
        const uint8_t* start = p + at;
        const uint8_t* r = start;
        uint64_t inner_tag;
        if (VarintStatus s = ReadVarint(r, end, inner_tag); s != VarintStatus::kOk) {
          return VarintError(s, overflow, err);
        }
        if ((inner_tag & 7) == 4) {
          count = static_cast<uint64_t>(r - p);
          return true;
        }
        uint64_t inner;
        // Restarts at the inner key, since the count includes the key's own bytes.
        if (!SkipField(start, end, negative_length, overflow, inner, err, depth + 1)) return false;
        if (inner > kMaxOffset - at) {
          err = Error::Of(negative_length);
          return false;
        }
        at += inner;
      }
    }
    default:
      err = Error(fmt::format("proto: illegal wireType {}", tag & 7));
      return false;
  }
}

namespace detail {

// Keeps fmt out of message.h, whose ScalarText widens both integer kinds to int64_t for this call.
void AppendInt(std::string& out, int64_t v) { fmt::format_to(std::back_inserter(out), "{}", v); }

}  // namespace detail
}  // namespace cv::proto
