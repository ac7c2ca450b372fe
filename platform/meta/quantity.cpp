/*
 * Parses, compares, rounds and prints exact decimal quantities held as a mantissa times a power of
 * ten. Parse works on digit text first, so binary suffixes and rounding are applied exactly before
 * the result is narrowed to 128 bits. It and the From functions strip trailing zeros into the
 * scale, a form that Cmp and String build on. Value and MilliValue share one rounding helper and
 * differ only in the scale they pass.
 */
#include "platform/meta/quantity.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace cv::meta {
namespace {

using i128 = __int128;
constexpr int kMaxDigits = 38;     // what an __int128 mantissa holds for certain
constexpr int32_t kMaxScale = 1000;  // beyond this a quantity is refused
constexpr size_t kMaxText = 256;

const Error& ErrFormatWrong() {
  static const Error e(
      "quantities must match the regular expression "
      "'^([+-]?[0-9.]+)([eEinumkKMGTP]*[-+]?[0-9]*)$'");
  return e;
}

// Negates in unsigned arithmetic, so even the lowest __int128 has a defined magnitude. Digits come
// out lowest first and the sign is added last, then the reversal puts both in order.
std::string ToDecimal(i128 v) {
  if (v == 0) return "0";
  bool neg = v < 0;
  unsigned __int128 u = neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  std::string s;
  while (u > 0) {
    s += static_cast<char>('0' + static_cast<int>(u % 10));
    u /= 10;
  }
  if (neg) s += '-';
  std::reverse(s.begin(), s.end());
  return s;
}

// Multiplies a decimal digit string in place by m (m small).
void MulDigits(std::string& d, unsigned m) {
  unsigned carry = 0;
  for (size_t i = d.size(); i-- > 0;) {
    unsigned x = static_cast<unsigned>(d[i] - '0') * m + carry;
    d[i] = static_cast<char>('0' + x % 10);
    carry = x / 10;
  }
  while (carry > 0) {
    d.insert(d.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
}

// Whether m * 10^scale fits an __int128 and the value when it does.
bool ScaledValue(i128 m, int32_t scale, i128& out) {
  if (scale < 0) return false;
  constexpr i128 kLimit = (static_cast<i128>(1) << 126) / 10;
  for (int32_t i = 0; i < scale; ++i) {
    // Tested before multiplying, so the product stays within 2^126 in magnitude and signed
    // overflow cannot occur.
    if (m > kLimit || m < -kLimit) return false;
    m *= 10;
  }
  out = m;
  return true;
}

}  // namespace

Quantity Quantity::FromInt(int64_t value, Format format) {
  Quantity q;
  q.mantissa_ = value;
  q.scale_ = 0;
  q.format_ = format;
  // Moves trailing zeros into the scale: 1500 becomes 15 with scale 2. Zero is kept out of the
  // loop, which would otherwise not end.
  while (q.mantissa_ != 0 && q.mantissa_ % 10 == 0) {
    q.mantissa_ /= 10;
    ++q.scale_;
  }
  return q;
}

Quantity Quantity::FromMilli(int64_t milli, Format format) {
  Quantity q = FromInt(milli, format);
  // Zero returns early so that it keeps scale 0. Otherwise 1500 milli is 15 with scale 2, lowered
  // to -1, which is 1.5.
  if (q.mantissa_ == 0) return q;
  q.scale_ -= 3;
  return q;
}

Quantity Quantity::MustParse(std::string_view text) {
  auto q = Parse(text);
  return q ? *q : Quantity();
}

// Reads sign, number and suffix in turn, folding the point and any decimal suffix into exp10. The
// sign is kept apart until the end, so rounding acts on the magnitude and goes away from zero for
// negative values too.
Result<Quantity> Quantity::Parse(std::string_view text) {
  if (text.empty()) return Fail("quantities must match the regular expression '^([+-]?[0-9.]+)([eEinumkKMGTP]*[-+]?[0-9]*)$'");
  if (text.size() > kMaxText) return Fail("quantity text is too long");
  std::string_view s = text;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Number: digits with at most one point.
  std::string digits;
  int64_t exp10 = 0;
  size_t i = 0;
  bool any = false, point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      any = true;
      if (!(digits.empty() && c == '0')) digits += c;
      // Runs for skipped zeros as well: "0.05" gives digits "5" and exp10 -2.
      if (point) --exp10;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      // A second point also stops here and falls into the suffix, where it is rejected.
      break;
    }
  }
  if (!any) return std::unexpected(ErrFormatWrong());
  // Leading zeros skipped after the point still count in the exponent; digits
  // kept are the significant ones from the first non-zero digit on.
  std::string_view suffix = s.substr(i);

  Format format = Format::kDecimalSI;
  int binary_pow = 0;  // power of 1024
  // No suffix leaves the decimal SI format and the exponent as read.
  if (suffix.empty()) {
  } else if (suffix.size() == 2 && suffix[1] == 'i') {
    static constexpr std::string_view kBin = "KMGTPE";
    size_t k = kBin.find(suffix[0]);
    if (k == std::string_view::npos) return Fail("unable to parse quantity's suffix");
    format = Format::kBinarySI;
    binary_pow = static_cast<int>(k) + 1;
  } else if (suffix.size() == 1 && std::string_view("numkMGTPE").find(suffix[0]) != std::string_view::npos) {
    switch (suffix[0]) {
      case 'n': exp10 -= 9; break;
      case 'u': exp10 -= 6; break;
      case 'm': exp10 -= 3; break;
      case 'k': exp10 += 3; break;
      case 'M': exp10 += 6; break;
      case 'G': exp10 += 9; break;
      case 'T': exp10 += 12; break;
      case 'P': exp10 += 15; break;
      case 'E': exp10 += 18; break;
    }
  } else if (suffix[0] == 'e' || suffix[0] == 'E') {
    std::string_view e = suffix.substr(1);
    bool eneg = false;
    if (!e.empty() && (e[0] == '+' || e[0] == '-')) {
      eneg = e[0] == '-';
      e.remove_prefix(1);
    }
    if (e.empty()) return Fail("unable to parse quantity's suffix");
    int64_t ev = 0;
    for (char c : e) {
      if (c < '0' || c > '9') return Fail("unable to parse quantity's suffix");
      ev = ev * 10 + (c - '0');
      // Checked at each digit, so a long exponent is refused before ev can overflow.
      if (ev > 1000000) return Fail("quantity exponent is out of range");
    }
    exp10 += eneg ? -ev : ev;
    format = Format::kDecimalExponent;
  } else {
    // Only picks the error: characters outside the suffix alphabet give the general format error,
    // while a bad combination of allowed ones gives the suffix error.
    bool known_chars = std::all_of(suffix.begin(), suffix.end(), [](char c) {
      return std::string_view("eEinumkKMGTP+-0123456789").find(c) != std::string_view::npos;
    });
    if (!known_chars) return std::unexpected(ErrFormatWrong());
    return Fail("unable to parse quantity's suffix");
  }

  Quantity q;
  q.format_ = format;
  // Zero keeps the notation it was written in but loses its sign and exponent.
  if (digits.empty()) return q;  // zero
  // Scaling comes before rounding so that no fraction is lost early: "0.5Ki" is 5 times 1024 with
  // exponent -1, which ends as 512.
  for (int k = 0; k < binary_pow; ++k) MulDigits(digits, 1024);
  // Round to nano precision, away from zero.
  if (exp10 < -9) {
    // cut is the number of digits below nano. For "1.5n" the digits are "15" with exponent -10, so
    // one digit is cut and the non-zero 5 rounds the result up to 2n.
    int64_t cut = -9 - exp10;
    bool round_up = false;
    // The whole value lies below 1n, so it becomes exactly 1n in magnitude.
    if (cut >= static_cast<int64_t>(digits.size())) {
      round_up = true;  // digits are non-zero
      digits.clear();
    } else {
      size_t keep = digits.size() - static_cast<size_t>(cut);
      round_up = digits.find_first_not_of('0', keep) != std::string::npos;
      digits.resize(keep);
    }
    exp10 = -9;
    if (round_up) {
      if (digits.empty()) digits = "0";
      size_t k = digits.size();
      // Carries through trailing nines; if all digits were nines a leading 1 is added, so "99"
      // becomes "100".
      while (k > 0) {
        --k;
        if (digits[k] == '9') {
          digits[k] = '0';
          if (k == 0) digits.insert(digits.begin(), '1');
        } else {
          ++digits[k];
          break;
        }
      }
    }
  }
  // Strip trailing zeros into the exponent.
  size_t last = digits.find_last_not_of('0');
  if (last == std::string::npos) return q;
  exp10 += static_cast<int64_t>(digits.size() - 1 - last);
  digits.resize(last + 1);
  size_t first = digits.find_first_not_of('0');
  digits.erase(0, first);
  // Applied after the zeros are stripped, so only significant digits count. Any 38-digit number
  // fits the mantissa, so the loop below cannot overflow.
  if (static_cast<int>(digits.size()) > kMaxDigits) return Fail("quantity is too large or too precise");
  // Bounds the zeros String may have to append and keeps the cast to int32_t exact.
  if (exp10 > kMaxScale) return Fail("quantity exponent is out of range");
  i128 m = 0;
  for (char c : digits) m = m * 10 + (c - '0');
  q.mantissa_ = neg ? -m : m;
  q.scale_ = static_cast<int32_t>(exp10);
  return q;
}

int Quantity::Cmp(const Quantity& o) const {
  if (Sign() != o.Sign()) return Sign() < o.Sign() ? -1 : 1;
  if (mantissa_ == 0) return 0;
  // Same sign: compare magnitudes by digit count + exponent, then digits.
  std::string a = ToDecimal(mantissa_ < 0 ? -mantissa_ : mantissa_);
  std::string b = ToDecimal(o.mantissa_ < 0 ? -o.mantissa_ : o.mantissa_);
  // Digit count plus scale gives the place of the leading digit, so values are compared without
  // multiplying them out. 1500 (15, scale 2) and 2000 (2, scale 3) both give 4; the digits are
  // then padded to "15" and "20" and compared as text.
  int64_t ma = static_cast<int64_t>(a.size()) + scale_;
  int64_t mb = static_cast<int64_t>(b.size()) + o.scale_;
  int c;
  if (ma != mb) {
    c = ma < mb ? -1 : 1;
  } else {
    size_t n = std::max(a.size(), b.size());
    a.resize(n, '0');
    b.resize(n, '0');
    c = a < b ? -1 : (a > b ? 1 : 0);
  }
  // The comparison was of magnitudes, so it is reversed for negative values.
  return mantissa_ < 0 ? -c : c;
}

namespace {
int64_t Saturate(i128 v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// m * 10^scale rounded away from zero to an integer, saturating.
int64_t RoundedAt(i128 m, int32_t scale) {
  if (m == 0) return 0;
  if (scale >= 0) {
    i128 v;
    // A product too large for ScaledValue is far beyond int64_t, so the sign alone picks the
    // limit.
    if (!ScaledValue(m, scale, v)) return m < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return Saturate(v);
  }
  i128 div = 1;
  for (int32_t i = 0; i < -scale; ++i) div *= 10;
  i128 q = m / div;
  // Division truncates toward zero, so any remainder moves the result one step outward: 1.5 gives
  // 2 and -1.5 gives -2.
  if (m % div != 0) q += m < 0 ? -1 : 1;
  return Saturate(q);
}
}  // namespace

int64_t Quantity::Value() const { return RoundedAt(mantissa_, scale_); }
// Raising the scale by 3 multiplies by 1000: 1.5 is 15 with scale -1, read here as 15 with scale
// 2, or 1500.
int64_t Quantity::MilliValue() const { return RoundedAt(mantissa_, scale_ + 3); }

std::string Quantity::String() const {
  if (mantissa_ == 0) return "0";
  Format format = format_;
  i128 whole = 0;
  if (format == Format::kBinarySI) {
    // Binary notation needs a whole number of at least 1024 in magnitude; anything else is printed
    // in decimal SI, so "0.5Ki" prints as "512".
    if (scale_ < 0 || !ScaledValue(mantissa_, scale_, whole) || (whole < 1024 && whole > -1024)) {
      format = Format::kDecimalSI;
    }
  }
  if (format == Format::kBinarySI) {
    int pow = 0;
    // Divides only while the result stays exact: 1.5Gi stops at "1536Mi". The limit of 6 matches
    // the last suffix, so larger values keep a larger number before "Ei".
    while (pow < 6 && whole % 1024 == 0) {
      whole /= 1024;
      ++pow;
    }
    static const char* kSuffix[] = {"", "Ki", "Mi", "Gi", "Ti", "Pi", "Ei"};
    return ToDecimal(whole) + kSuffix[pow];
  }
  // Decimal: exponent a multiple of 3.
  std::string digits = ToDecimal(mantissa_);
  int32_t e = scale_;
  // The second remainder is needed because % keeps the sign of e. For 0.5, e is -1 and r is 2, so
  // "5" becomes "500" with exponent -3, printed as "500m".
  int32_t r = ((e % 3) + 3) % 3;
  digits.append(static_cast<size_t>(r), '0');
  e -= r;
  if (format == Format::kDecimalExponent) {
    return e == 0 ? digits : fmt::format("{}e{}", digits, e);
  }
  // There is no suffix above E, so the excess goes into zeros: 10^21 prints as "1000E".
  if (e > 18) {
    digits.append(static_cast<size_t>(e - 18), '0');
    e = 18;
  }
  switch (e) {
    case -9: return digits + "n";
    case -6: return digits + "u";
    case -3: return digits + "m";
    case 0: return digits;
    case 3: return digits + "k";
    case 6: return digits + "M";
    case 9: return digits + "G";
    case 12: return digits + "T";
    case 15: return digits + "P";
    // e is now a multiple of 3 from -9 to 18, so only 18 arrives here.
    default: return digits + "E";
  }
}

}  // namespace cv::meta
