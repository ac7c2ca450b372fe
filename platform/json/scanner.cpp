/*
 * Checks JSON text, words the refusal of a byte that does not fit, and decodes string bodies that
 * have already passed. CheckValid alternates two ways over the same state, nesting stack and byte
 * count: Fast takes common bytes in bulk, then Step takes the one byte at which Fast stopped. A
 * refusal goes through Refuse, which leaves the scanner in a failed state where further steps give
 * kError. AppendUnquoted stands apart and relies on its input having been checked first.
 */
#include "platform/json/scanner.h"

#include <fmt/format.h>

#include "platform/base/text.h"

namespace cv::json {

std::string InvalidCharacterText(unsigned char c, std::string_view context) {
  // Go shows the byte taken as a rune (U+0000-U+00FF).
  return fmt::format("invalid character {} {}", GoQuoteRune(c, false), context);
}

// The default takes '-' and the digits, but also bytes that start no value, so `first` has to come
// from a value already accepted.
std::string_view ValueName(unsigned char first) {
  switch (first) {
    case '{': return "object";
    case '[': return "array";
    case '"': return "string";
    case 't':
    case 'f': return "bool";
    case 'n': return "null";
    default: return "number";
  }
}

std::string UnmarshalTypeText(std::string_view value, std::string_view type) {
  return fmt::format("json: cannot unmarshal {} into Go value of type {}", value, type);
}

std::string UnmarshalTypeText(std::string_view value, std::string_view struct_name, std::string_view field,
                              std::string_view type) {
  return fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type {}", value, struct_name, field,
                     type);
}

// `context` is kept as a view and has to outlive the scanner; the callers pass string literals.
// Step has already counted the byte, so refused_at_ is one past its index.
Scanner::Op Scanner::Refuse(unsigned char c, std::string_view context) {
  state_ = kFailed;
  refusal_ = InvalidCharacterText(c, context);
  context_ = context;
  refused_at_ = bytes_;
  return kError;
}

// state_ still tells how much of the word was matched, so it is read before Refuse overwrites it.
// The default is kNul: "nulx" lacks its second 'l'.
Scanner::Op Scanner::RefuseLiteral(unsigned char c) {
  switch (state_) {
    case kT: return Refuse(c, "in literal true (expecting 'r')");
    case kTr: return Refuse(c, "in literal true (expecting 'u')");
    case kTru: return Refuse(c, "in literal true (expecting 'e')");
    case kF: return Refuse(c, "in literal false (expecting 'a')");
    case kFa: return Refuse(c, "in literal false (expecting 'l')");
    case kFal: return Refuse(c, "in literal false (expecting 's')");
    case kFals: return Refuse(c, "in literal false (expecting 'e')");
    case kN: return Refuse(c, "in literal null (expecting 'u')");
    case kNu: return Refuse(c, "in literal null (expecting 'l')");
    default: return Refuse(c, "in literal null (expecting 'l')");
  }
}

void AppendUnquoted(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size());
  auto hex4 = [&](size_t at) -> int32_t {
    if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
    int32_t v = 0;
    for (size_t k = at + 2; k < at + 6; ++k) {
      unsigned char c = s[k];
      if (!Scanner::IsHex(c)) return -1;
      v = v * 16 + (Scanner::IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
  };
  for (size_t i = 0; i < s.size();) {
    if (size_t j = PlainAsciiEnd(s, i); j > i) {
      out.append(s.substr(i, j - i));
      i = j;
      continue;
    }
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
}


// In the switch, `continue` means the byte was taken, while `break` leaves the loop and hands the
// byte to Step.
size_t Scanner::Fast(std::string_view text, size_t i) {
  const char* p = text.data();
  const size_t n = text.size();
  auto literal = [&](std::string_view word) {
    if (n - i < word.size() || std::memcmp(p + i, word.data(), word.size()) != 0) return false;
    i += word.size();
    state_ = kEndValue;
    return true;
  };
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    switch (state_) {
      case kInString:
        i = PlainStringEnd(text, i);
        if (i < n && p[i] == '"') {
          ++i;
          state_ = kEndValue;
          continue;
        }
        break;
      case kEndValue:
        // The top-level value is complete; Step moves on to kEndTop and judges what follows.
        if (stack_.empty()) break;
        if (IsSpace(c)) {
          ++i;
          continue;
        }
        if (c == ',' && stack_.back() == kObjectValueNext) {
          stack_.back() = kObjectKeyNext;
          state_ = kBeginString;
        } else if (c == ',' && stack_.back() == kArrayValueNext) {
          state_ = kBeginValue;
        } else if (c == ':' && stack_.back() == kObjectKeyNext) {
          stack_.back() = kObjectValueNext;
          state_ = kBeginValue;
        } else if ((c == '}' && stack_.back() == kObjectValueNext) || (c == ']' && stack_.back() == kArrayValueNext)) {
          Pop();
        } else {
          break;
        }
        ++i;
        continue;
      case kBeginStringOrEmpty:
        if (c == '}') {
          Pop();
          ++i;
          continue;
        }
        [[fallthrough]];
      case kBeginString:
        if (IsSpace(c)) {
          ++i;
          continue;
        }
        if (c != '"') break;
        state_ = kInString;
        ++i;
        continue;
      case kBeginValueOrEmpty:
        if (c == ']') {
          Pop();
          ++i;
          continue;
        }
        [[fallthrough]];
      case kBeginValue:
        if (IsSpace(c)) {
          ++i;
          continue;
        }
        if (c == '"') {
          state_ = kInString;
          ++i;
          continue;
        }
        if (c == '{' || c == '[') {
          // Left to Step, whose Push refuses the bracket and sets too_deep_.
          if (stack_.size() >= max_depth_) break;
          stack_.push_back(c == '{' ? kObjectKeyNext : kArrayValueNext);
          state_ = c == '{' ? kBeginStringOrEmpty : kBeginValueOrEmpty;
          ++i;
          continue;
        }
        if (c >= '0' && c <= '9') {
          // After the integer part, a byte other than '.', 'e' and 'E' is
          // stepped as after any value (and a digit after a leading 0 too).
          ++i;
          if (c != '0') {
            while (i < n && IsDigit(static_cast<unsigned char>(p[i]))) ++i;
          }
          state_ = c == '0' ? kZero : kOne;
          // "12]" goes to kEndValue at the ']', while "12.5" stays in kOne so that Step can take
          // the '.'. A number that ends the text stays open until AtEOF.
          if (i < n && p[i] != '.' && p[i] != 'e' && p[i] != 'E') state_ = kEndValue;
          continue;
        }
        if ((c == 't' && literal("true")) || (c == 'f' && literal("false")) || (c == 'n' && literal("null"))) continue;
        break;
      default: break;
    }
    break;
  }
  // Set, not added to: `i` counts from the start of the text, hence the need for a scanner that
  // began at offset 0.
  bytes_ = i;
  return i;
}

std::optional<Fault> CheckValid(std::string_view text, size_t max_depth) {
  Scanner scan(0, max_depth);
  const size_t n = text.size();
  for (size_t i = scan.Fast(text, 0); i < n; i = scan.Fast(text, i + 1)) {
    if (scan.Step(static_cast<unsigned char>(text[i])) == Scanner::kError) {
      return Fault{scan.Refusal(), scan.Context(), scan.RefusedAt(), scan.RefusedAt() - 1, scan.TooDeep()};
    }
  }
  // A byte after the value is refused when the next one is stepped.
  if (!scan.Refusal().empty()) {
    // In "1 x" the 'x' is the last byte, so no later Step returns kError; the fault has offset 3
    // and `at` 2.
    return Fault{scan.Refusal(), scan.Context(), scan.RefusedAt(), scan.RefusedAt() - 1, false};
  }
  if (scan.AtEOF()) return std::nullopt;
  // AtEOF steps a space without counting it: "tru" is refused here with offset 3, while "[1,"
  // accepts the space and falls through to kUnexpectedEnd.
  if (!scan.Refusal().empty()) return Fault{scan.Refusal(), scan.Context(), scan.RefusedAt(), n, false};
  return Fault{std::string(kUnexpectedEnd), {}, n, n, false};
}

}  // namespace cv::json
