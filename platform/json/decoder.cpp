#include "platform/json/decoder.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/base/text.h"

namespace cv::json {

namespace {

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A byte as Go's scanner shows it: the byte taken as a rune (U+0000-U+00FF),
// quoted as strconv.Quote does, between single quotes.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  // Not printable to Go; GoQuote leaves it as it is.
  if (c == 0xA0) return "'\\u00a0'";
  std::string rune;
  AppendRune(rune, c);
  std::string q = GoQuote(rune);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// Go's JSON scanner: a state machine fed one byte at a time.
class Scanner {
 public:
  enum Op { kContinue, kBeginLiteral, kBeginObject, kObjectKey, kObjectValue, kEndObject, kBeginArray,
            kArrayValue, kEndArray, kSkipSpace, kEnd, kError };

  // `bytes`: the offset of the first byte stepped.
  explicit Scanner(size_t bytes = 0) : bytes_(bytes) {}

  Op Step(unsigned char c) {
    ++bytes_;
    return StepState(c);
  }

  // The end of the input: whether a value was complete.
  bool AtEOF() {
    if (state_ == kFailed) return false;
    if (end_top_) return true;
    StepState(' ');
    return end_top_;
  }

  size_t Depth() const { return stack_.size(); }
  // The refusal of the last kError (or of text after the value), and Go's
  // offset of it.
  const std::string& Refusal() const { return refusal_; }
  size_t RefusedAt() const { return refused_at_; }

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
      case kT: return Literal(c, 'r', kTr, "true");
      case kTr: return Literal(c, 'u', kTru, "true");
      case kTru: return Literal(c, 'e', kEndValue, "true");
      case kF: return Literal(c, 'a', kFa, "false");
      case kFa: return Literal(c, 'l', kFal, "false");
      case kFal: return Literal(c, 's', kFals, "false");
      case kFals: return Literal(c, 'e', kEndValue, "false");
      case kN: return Literal(c, 'u', kNu, "null");
      case kNu: return Literal(c, 'l', kNul, "null");
      case kNul: return Literal(c, 'l', kEndValue, "null");
      case kFailed: return kError;
    }
    return kError;
  }

  Op Go(State s) {
    state_ = s;
    return kContinue;
  }
  Op Refuse(unsigned char c, std::string_view context) {
    state_ = kFailed;
    refusal_ = fmt::format("invalid character {} {}", QuoteChar(c), context);
    refused_at_ = bytes_;
    return kError;
  }
  Op Push(unsigned char c, Parse p, Op success) {
    stack_.push_back(p);
    if (stack_.size() <= kMaxNestingDepth) return success;
    return Refuse(c, "exceeded max depth");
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
  Op Literal(unsigned char c, char want, State next, std::string_view literal) {
    if (c == static_cast<unsigned char>(want)) return Go(next);
    return Refuse(c, fmt::format("in literal {} (expecting '{}')", literal, want));
  }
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
  size_t refused_at_ = 0;
  State state_ = kBeginValue;
  bool end_top_ = false;
  std::vector<Parse> stack_;
  std::string refusal_;
};

Error SyntaxFailure(std::string message, size_t offset) {
  return Error(std::move(message), std::make_shared<const SyntaxError>(offset));
}

// Go's unquote of a checked string literal (quotes included).
std::string Unquote(std::string_view lit) {
  std::string_view s = lit.substr(1, lit.size() - 2);
  std::string out;
  out.reserve(s.size());
  auto hex4 = [&](size_t at) -> int32_t {
    if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
    int32_t v = 0;
    for (size_t k = at + 2; k < at + 6; ++k) {
      unsigned char c = s[k];
      if (!IsHex(c)) return -1;
      v = v * 16 + (IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
  };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c == '\\') {
      char e = s[i + 1];
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          int32_t r = hex4(i);
          i += 6;
          if (r >= 0xD800 && r < 0xE000) {
            int32_t lo = hex4(i);
            if (r < 0xDC00 && lo >= 0xDC00 && lo < 0xE000) {
              AppendRune(out, 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00));
              i += 6;
              continue;
            }
            r = 0xFFFD;
          }
          AppendRune(out, r);
          continue;
        }
        default: out += e; break;  // '"', '\\', '/'
      }
      i += 2;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    auto [r, n] = DecodeRune(s, i);
    if (r < 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, static_cast<size_t>(n)));
      i += static_cast<size_t>(n);
    }
  }
  return out;
}

// A checked number literal: int64, else uint64, else a double; none beyond
// a double's range.
std::optional<nlohmann::json> Number(std::string_view lit) {
  const char* b = lit.data();
  const char* e = b + lit.size();
  if (lit.find_first_of(".eE") == std::string_view::npos) {
    int64_t i;
    if (auto r = std::from_chars(b, e, i); r.ec == std::errc() && r.ptr == e) return nlohmann::json(i);
    uint64_t u;
    if (auto r = std::from_chars(b, e, u); r.ec == std::errc() && r.ptr == e) return nlohmann::json(u);
  }
  // Go's ParseFloat: an underflow rounds to zero, an overflow is refused.
  std::optional<double> d = ParseDouble(lit);
  if (!d || std::isinf(*d)) return std::nullopt;
  return nlohmann::json(*d);
}

// Builds the DOM of a checked value without recursion.
class Builder {
 public:
  Builder(std::string_view s, const UnmarshalOptions& o) : s_(s), o_(o) {}

  Result<nlohmann::json> Run() {
    while (true) {
      Space();
      nlohmann::json v;
      unsigned char c = s_[p_];
      if (c == '{' || c == '[') {
        ++p_;
        Space();
        if (s_[p_] == '}' || s_[p_] == ']') {
          ++p_;
          v = c == '{' ? nlohmann::json::object() : nlohmann::json::array();
        } else {
          stack_.push_back({c == '{' ? nlohmann::json::object() : nlohmann::json::array(), {}, 0});
          if (c == '{') Key();
          continue;
        }
      } else if (c == '"') {
        v = Unquote(Literal());
      } else if (c == 't' || c == 'f' || c == 'n') {
        Literal();
        if (c != 'n') v = c == 't';
      } else {
        std::string_view lit = Literal();
        auto n = Number(lit);
        if (n) {
          v = std::move(*n);
        } else if (!type_error_) {
          type_error_ = fmt::format("json: cannot unmarshal number {} into Go value of type float64", lit);
        }
      }
      // Hand the value to its containers, closing those that end after it.
      while (true) {
        if (stack_.empty()) {
          if (type_error_) return Fail(*type_error_);
          return v;
        }
        Frame& f = stack_.back();
        if (f.value.is_object()) {
          auto it = f.value.find(f.key);
          if (it != f.value.end()) {
            if (o_.repeated_key) o_.repeated_key(f.key, f.value_offset);
            *it = std::move(v);
          } else {
            f.value.emplace(f.key, std::move(v));
          }
        } else {
          f.value.push_back(std::move(v));
        }
        Space();
        if (s_[p_++] == ',') {
          if (f.value.is_object()) Key();
          break;
        }
        v = std::move(f.value);
        stack_.pop_back();
      }
    }
  }

 private:
  struct Frame {
    nlohmann::json value;
    std::string key;  // of the value being read, in an object
    size_t value_offset;
  };

  void Space() {
    while (p_ < s_.size() && IsSpace(s_[p_])) ++p_;
  }
  // The literal at p_: a string (quotes included), a number, or a word.
  std::string_view Literal() {
    size_t start = p_++;
    if (s_[start] == '"') {
      while (s_[p_] != '"') p_ += s_[p_] == '\\' ? 2 : 1;
      ++p_;
    } else {
      while (p_ < s_.size() && !IsSpace(s_[p_]) && s_[p_] != ',' && s_[p_] != '}' && s_[p_] != ']') ++p_;
    }
    return s_.substr(start, p_ - start);
  }
  // The key of the next entry, up to the start of its value.
  void Key() {
    Space();
    stack_.back().key = Unquote(Literal());
    Space();
    ++p_;  // ':'
    Space();
    stack_.back().value_offset = p_;
  }

  std::string_view s_;
  const UnmarshalOptions& o_;
  size_t p_ = 0;
  std::vector<Frame> stack_;
  std::optional<std::string> type_error_;
};

}  // namespace

Result<bool> Decoder::Next(std::string_view& raw) {
  if (err_) return Fail(*err_);
  Scanner scan(pos_);
  size_t begin = std::string_view::npos, end = std::string_view::npos;
  for (size_t i = pos_; i < text_.size(); ++i) {
    Scanner::Op op = scan.Step(static_cast<unsigned char>(text_[i]));
    if (op == Scanner::kError) {
      err_ = SyntaxFailure(scan.Refusal(), scan.RefusedAt());
      return Fail(*err_);
    }
    if (op == Scanner::kEnd) {
      end = i;
      break;
    }
    if (begin == std::string_view::npos && op != Scanner::kSkipSpace) begin = i;
    if ((op == Scanner::kEndObject || op == Scanner::kEndArray) && scan.Depth() == 0) {
      end = i + 1;
      break;
    }
  }
  if (end == std::string_view::npos) {
    if (begin == std::string_view::npos) {
      pos_ = text_.size();
      return false;
    }
    if (!scan.AtEOF()) {
      err_ = Error("unexpected EOF");
      return Fail(*err_);
    }
    end = text_.size();
  }
  raw = text_.substr(begin, end - begin);
  start_ = begin;
  pos_ = end;
  return true;
}

Result<nlohmann::json> Unmarshal(std::string_view raw, const UnmarshalOptions& options) {
  Scanner scan;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (scan.Step(static_cast<unsigned char>(raw[i])) == Scanner::kError) {
      return Fail(SyntaxFailure(scan.Refusal(), scan.RefusedAt()));
    }
  }
  if (!scan.AtEOF()) {
    if (!scan.Refusal().empty()) return Fail(SyntaxFailure(scan.Refusal(), scan.RefusedAt()));
    return Fail(SyntaxFailure("unexpected end of JSON input", raw.size()));
  }
  return Builder(raw, options).Run();
}

}  // namespace cv::json
