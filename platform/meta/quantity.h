#pragma once
// The resource quantity: an exact decimal number with the notation it was
// written in. Parsing accepts every suffix (Ki Mi Gi Ti Pi Ei, n u m k M G T P E)
// and exponent form (1e3, 1E-3); precision below 1n is rounded away from zero.
// String() gives the canonical text (2048Mi -> "2Gi", 0.5 -> "500m") without
// changing the value, so a Quantity may be read from several threads.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv::meta {

class Quantity {
 public:
  enum class Format : uint8_t { kDecimalSI, kBinarySI, kDecimalExponent };

  Quantity() = default;
  // value * 10^scale in the given notation.
  static Quantity FromInt(int64_t value, Format format = Format::kDecimalSI);
  static Quantity FromMilli(int64_t milli, Format format = Format::kDecimalSI);
  static Result<Quantity> Parse(std::string_view text);
  // Parse for constants known to be valid; an invalid text gives zero.
  static Quantity MustParse(std::string_view text);

  std::string String() const;
  Format format() const { return format_; }
  bool IsZero() const { return mantissa_ == 0; }
  int Sign() const { return mantissa_ < 0 ? -1 : (mantissa_ > 0 ? 1 : 0); }
  // The value rounded up to a whole number (saturating at the int64 range).
  int64_t Value() const;
  // The value in thousandths, rounded up (saturating).
  int64_t MilliValue() const;
  // -1, 0 or 1 as this is less than, equal to or greater than `o`.
  int Cmp(const Quantity& o) const;

  // Same value and same canonical text.
  friend bool operator==(const Quantity& a, const Quantity& b) {
    return a.Cmp(b) == 0 && a.String() == b.String();
  }

 private:
  // Value = mantissa_ * 10^scale_, mantissa_ without trailing zeros, scale_ >= -9.
  __int128 mantissa_ = 0;
  int32_t scale_ = 0;
  Format format_ = Format::kDecimalSI;
};

}  // namespace cv::meta
