#pragma once
// Go's JSON scanner: a state machine fed one byte at a time. It makes every
// syntax decision of the JSON readers here (json::Decoder, json::Unmarshal,
// json::Parse, record::JsonDecoder, the watch stream) and words their
// refusals as Go does. Skip steps over runs of bytes that change nothing in
// the current state (plain string bytes, digits, whitespace) at once.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cv::json {

// Nesting deeper than Go's limit is a syntax error ("invalid character '['
// exceeded max depth").
inline constexpr size_t kMaxNestingDepth = 10000;

#if defined(__SSE2__)
// A bit for each of the 16 bytes from `p` that is a quote, a backslash or a
// control character (or, with `high`, from 0x80 up).
inline unsigned Special16(const char* p, bool high) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
  unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(m));
  if (high) hit |= static_cast<unsigned>(_mm_movemask_epi8(v));
  return hit;
}
#endif

// Eight bytes from `p`, the first in the lowest bits.
inline uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
  return w;
}

// The index of the first byte of a word (as Load8 gives it) whose high bit
// is set in `flags`.
inline size_t FirstFlagged(uint64_t flags) { return static_cast<size_t>(std::countr_zero(flags)) / 8; }

// The first byte of text from `i` on that ends a run of plain string bytes
// (a quote, a backslash or a control character; with `kHigh`, a byte from
// 0x80 up too), or the text's size.
template <bool kHigh>
inline size_t RunEnd(std::string_view text, size_t i) {
  const char* p = text.data();
  const size_t n = text.size();
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    if (unsigned hit = Special16(p + i, kHigh)) return i + static_cast<size_t>(std::countr_zero(hit));
  }
#endif
  constexpr uint64_t k01 = 0x0101010101010101u, k80 = 0x8080808080808080u;
  for (; i + 8 <= n; i += 8) {
    uint64_t w = Load8(p + i);
    uint64_t q = w ^ (k01 * '"'), b = w ^ (k01 * '\\');
    // The lowest flag is always at a byte that matches (borrows only go up).
    uint64_t hit = ((q - k01) & ~q) | ((b - k01) & ~b) | ((w - k01 * 0x20) & ~w);
    if (kHigh) hit |= w;
    if (hit & k80) return i + FirstFlagged(hit & k80);
  }
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20 || (kHigh && c >= 0x80)) break;
  }
  return i;
}

inline size_t PlainStringEnd(std::string_view text, size_t i) { return RunEnd<false>(text, i); }
// The first byte from `i` on that is not plain ASCII of a string.
inline size_t PlainAsciiEnd(std::string_view text, size_t i) { return RunEnd<true>(text, i); }

// The closing quote of a checked string literal whose body starts at `i`.
inline size_t StringEnd(std::string_view text, size_t i) {
  while (true) {
    i = PlainStringEnd(text, i);
    if (i >= text.size() || text[i] == '"') return i;
    i += 2;  // an escape; \uXXXX goes on as plain bytes
  }
}

// Appends the body of a checked string literal (without its quotes) as Go
// decodes it: escapes replaced, a surrogate pair joined, and each lone
// surrogate and each byte of invalid UTF-8 as U+FFFD.
void AppendUnquoted(std::string& out, std::string_view body);

class Scanner {
 public:
  enum Op : uint8_t {
    kContinue, kBeginLiteral, kBeginObject, kObjectKey, kObjectValue, kEndObject, kBeginArray,
    kArrayValue, kEndArray, kSkipSpace, kEnd, kError,
  };

  // `bytes`: Go's offset before the first byte stepped. Nesting deeper than
  // `max_depth` is refused ("exceeded max depth").
  explicit Scanner(size_t bytes = 0, size_t max_depth = kMaxNestingDepth)
      : bytes_(bytes), max_depth_(max_depth) {}

  Op Step(unsigned char c) {
    ++bytes_;
    return StepState(c);
  }

  // Steps over the bytes of `text` from `i` that the current state takes
  // without an event of its own; the index of the first byte not taken.
  size_t Skip(std::string_view text, size_t i) {
    const size_t start = i;
    switch (state_) {
      case kInString: i = PlainStringEnd(text, i); break;
      case kOne:
      case kDot0:
      case kE0:
        while (i < text.size() && IsDigit(static_cast<unsigned char>(text[i]))) ++i;
        break;
      case kEndValue:
        if (stack_.empty()) break;
        [[fallthrough]];
      case kBeginValue:
      case kBeginValueOrEmpty:
      case kBeginStringOrEmpty:
      case kBeginString:
        while (i < text.size() && IsSpace(static_cast<unsigned char>(text[i]))) ++i;
        break;
      default: break;
    }
    bytes_ += i - start;
    return i;
  }

  // For a scanner that started at offset 0 of `text`: takes the bytes from
  // `i` on that go the common ways (strings without escapes, punctuation,
  // whitespace, literals, integers, brackets within the depth limit) as
  // Step would, at once; the index of the first byte left to Step.
  size_t Fast(std::string_view text, size_t i);

  // The end of the input: whether a value was complete (after it, Refusal
  // tells why not, if a byte was refused).
  bool AtEOF() {
    if (state_ == kFailed) return false;
    if (end_top_) return true;
    StepState(' ');
    return end_top_;
  }

  size_t Depth() const { return stack_.size(); }
  size_t Bytes() const { return bytes_; }
  // The refusal of the last kError (or of text after the value), Go's
  // offset of it, and whether it was of nesting too deep.
  const std::string& Refusal() const { return refusal_; }
  // The refusal without the byte refused ("looking for beginning of value").
  std::string_view Context() const { return context_; }
  size_t RefusedAt() const { return refused_at_; }
  bool TooDeep() const { return too_deep_; }

  static bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
  static bool IsHex(unsigned char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

 private:
  enum State : uint8_t {
    kBeginValueOrEmpty, kBeginValue, kBeginStringOrEmpty, kBeginString, kEndValue, kEndTop,
    kInString, kInStringEsc, kInStringEscU, kInStringEscU1, kInStringEscU12, kInStringEscU123,
    kNeg, kOne, kZero, kDot, kDot0, kE, kESign, kE0,
    kT, kTr, kTru, kF, kFa, kFal, kFals, kN, kNu, kNul, kFailed,
  };
  enum Parse : uint8_t { kObjectKeyNext, kObjectValueNext, kArrayValueNext };

  Op StepState(unsigned char c) {
    switch (state_) {
      case kBeginValueOrEmpty:
        if (IsSpace(c)) return kSkipSpace;
        if (c == ']') return EndValue(c);
        return BeginValue(c);
      case kBeginValue: return BeginValue(c);
      case kBeginStringOrEmpty:
        if (IsSpace(c)) return kSkipSpace;
        if (c == '}') {
          stack_.back() = kObjectValueNext;
          return EndValue(c);
        }
        return BeginString(c);
      case kBeginString: return BeginString(c);
      case kEndValue: return EndValue(c);
      case kEndTop: return EndTop(c);
      case kInString:
        if (c == '"') return Go(kEndValue);
        if (c == '\\') return Go(kInStringEsc);
        if (c < 0x20) return Refuse(c, "in string literal");
        return kContinue;
      case kInStringEsc:
        switch (c) {
          case 'b': case 'f': case 'n': case 'r': case 't': case '\\': case '/': case '"': return Go(kInString);
          case 'u': return Go(kInStringEscU);
          default: return Refuse(c, "in string escape code");
        }
      case kInStringEscU:
      case kInStringEscU1:
      case kInStringEscU12:
      case kInStringEscU123:
        if (!IsHex(c)) return Refuse(c, "in \\u hexadecimal character escape");
        return Go(state_ == kInStringEscU123 ? kInString : static_cast<State>(state_ + 1));
      case kNeg:
        if (c == '0') return Go(kZero);
        if (c >= '1' && c <= '9') return Go(kOne);
        return Refuse(c, "in numeric literal");
      case kOne:
        if (IsDigit(c)) return kContinue;
        return Zero(c);
      case kZero: return Zero(c);
      case kDot:
        if (IsDigit(c)) return Go(kDot0);
        return Refuse(c, "after decimal point in numeric literal");
      case kDot0:
        if (IsDigit(c)) return kContinue;
        if (c == 'e' || c == 'E') return Go(kE);
        return EndValue(c);
      case kE:
        if (c == '+' || c == '-') return Go(kESign);
        return ESign(c);
      case kESign: return ESign(c);
      case kE0:
        if (IsDigit(c)) return kContinue;
        return EndValue(c);
      case kT: return Literal(c, 'r', kTr);
      case kTr: return Literal(c, 'u', kTru);
      case kTru: return Literal(c, 'e', kEndValue);
      case kF: return Literal(c, 'a', kFa);
      case kFa: return Literal(c, 'l', kFal);
      case kFal: return Literal(c, 's', kFals);
      case kFals: return Literal(c, 'e', kEndValue);
      case kN: return Literal(c, 'u', kNu);
      case kNu: return Literal(c, 'l', kNul);
      case kNul: return Literal(c, 'l', kEndValue);
      case kFailed: return kError;
    }
    return kError;
  }

  Op Go(State s) {
    state_ = s;
    return kContinue;
  }
  // Cold: words the refusal of `c`.
  Op Refuse(unsigned char c, std::string_view context);
  Op Push(unsigned char c, Parse p, Op success) {
    if (stack_.size() >= max_depth_) {
      too_deep_ = true;
      return Refuse(c, "exceeded max depth");
    }
    stack_.push_back(p);
    return success;
  }
  void Pop() {
    stack_.pop_back();
    if (stack_.empty()) {
      state_ = kEndTop;
      end_top_ = true;
    } else {
      state_ = kEndValue;
    }
  }
  Op Literal(unsigned char c, char want, State next) {
    if (c == static_cast<unsigned char>(want)) return Go(next);
    return RefuseLiteral(c);
  }
  Op RefuseLiteral(unsigned char c);
  Op BeginValue(unsigned char c) {
    if (IsSpace(c)) return kSkipSpace;
    switch (c) {
      case '{':
        state_ = kBeginStringOrEmpty;
        return Push(c, kObjectKeyNext, kBeginObject);
      case '[':
        state_ = kBeginValueOrEmpty;
        return Push(c, kArrayValueNext, kBeginArray);
      case '"': state_ = kInString; return kBeginLiteral;
      case '-': state_ = kNeg; return kBeginLiteral;
      case '0': state_ = kZero; return kBeginLiteral;
      case 't': state_ = kT; return kBeginLiteral;
      case 'f': state_ = kF; return kBeginLiteral;
      case 'n': state_ = kN; return kBeginLiteral;
      default:
        if (c >= '1' && c <= '9') {
          state_ = kOne;
          return kBeginLiteral;
        }
        return Refuse(c, "looking for beginning of value");
    }
  }
  Op BeginString(unsigned char c) {
    if (IsSpace(c)) return kSkipSpace;
    if (c == '"') {
      state_ = kInString;
      return kBeginLiteral;
    }
    return Refuse(c, "looking for beginning of object key string");
  }
  Op Zero(unsigned char c) {
    if (c == '.') return Go(kDot);
    if (c == 'e' || c == 'E') return Go(kE);
    return EndValue(c);
  }
  Op ESign(unsigned char c) {
    if (IsDigit(c)) return Go(kE0);
    return Refuse(c, "in exponent of numeric literal");
  }
  Op EndValue(unsigned char c) {
    if (stack_.empty()) {
      state_ = kEndTop;
      end_top_ = true;
      return EndTop(c);
    }
    if (IsSpace(c)) {
      state_ = kEndValue;
      return kSkipSpace;
    }
    switch (stack_.back()) {
      case kObjectKeyNext:
        if (c == ':') {
          stack_.back() = kObjectValueNext;
          state_ = kBeginValue;
          return kObjectKey;
        }
        return Refuse(c, "after object key");
      case kObjectValueNext:
        if (c == ',') {
          stack_.back() = kObjectKeyNext;
          state_ = kBeginString;
          return kObjectValue;
        }
        if (c == '}') {
          Pop();
          return kEndObject;
        }
        return Refuse(c, "after object key:value pair");
      case kArrayValueNext:
        if (c == ',') {
          state_ = kBeginValue;
          return kArrayValue;
        }
        if (c == ']') {
          Pop();
          return kEndArray;
        }
        return Refuse(c, "after array element");
    }
    return kError;
  }
  // Text after the top-level value is refused on the next byte.
  Op EndTop(unsigned char c) {
    if (!IsSpace(c)) Refuse(c, "after top-level value");
    return kEnd;
  }

  size_t bytes_;
  size_t max_depth_;
  size_t refused_at_ = 0;
  State state_ = kBeginValue;
  bool end_top_ = false;
  bool too_deep_ = false;
  std::vector<Parse> stack_;
  std::string refusal_;
  std::string_view context_;
};

// Go's texts of JSON decoding, for every reader here.
//
// A text cut short: "unexpected end of JSON input".
inline constexpr std::string_view kUnexpectedEnd = "unexpected end of JSON input";
// A byte refused: "invalid character 'x' after top-level value" (the byte as
// a rune, as Go shows it, then `context`).
std::string InvalidCharacterText(unsigned char c, std::string_view context);
// What Go calls the JSON value that starts with `first` when it cannot hold
// it: "string", "number", "bool", "array", "object" ("null" for null).
std::string_view ValueName(unsigned char first);
// A value that its Go type cannot hold (an UnmarshalTypeError): "json:
// cannot unmarshal <value> into Go value of type <type>", or with a field
// "... into Go struct field <Struct>.<field> of type <type>", the field being
// the path of keys from the top joined with ".". `value` is a ValueName, or
// "number <literal>", the literal as written, for a number that a numeric
// type cannot take.
std::string UnmarshalTypeText(std::string_view value, std::string_view type);
std::string UnmarshalTypeText(std::string_view value, std::string_view struct_name, std::string_view field,
                              std::string_view type);

// Why a text is not one JSON value (with whitespace around it): Go's text
// and offset; `at` is the index of the byte refused, or the text's size when
// it ends too soon.
struct Fault {
  std::string message;
  // The refusal without the byte refused; empty for a text cut short.
  std::string_view context;
  size_t offset = 0;
  size_t at = 0;
  bool too_deep = false;
};

// Go's check of a text as one value, before decoding it.
std::optional<Fault> CheckValid(std::string_view text, size_t max_depth = kMaxNestingDepth);

}  // namespace cv::json
