#include "platform/record/json_decoder.h"

#include <fmt/format.h>

#include <cstring>

#include "platform/base/text.h"

namespace cv::record {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string QuoteChar(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x20 || u >= 0x7f) return fmt::format("'\\x{:02x}'", u);
  return fmt::format("'{}'", c);
}

}  // namespace

JsonDecoder::JsonDecoder(std::string_view text, DecodeLimits limits) : text_(text), limits_(limits) {
  if (text.size() > limits.max_bytes) {
    error_ = fmt::format("json: input of {} bytes exceeds the limit of {} bytes", text.size(),
                         limits.max_bytes);
  }
}

void JsonDecoder::SyntaxError(std::string_view what) {
  if (!error_.empty()) return;
  error_ = fmt::format("json: {} (at offset {})", what, pos_);
}

void JsonDecoder::InvalidChar(std::string_view context) {
  if (pos_ >= text_.size()) {
    SyntaxError("unexpected end of JSON input");
    return;
  }
  SyntaxError(fmt::format("invalid character {} {}", QuoteChar(text_[pos_]), context));
}

JsonDecoder::Kind JsonDecoder::Peek() {
  if (!ok()) return Kind::kInvalid;
  SkipSpace();
  if (pos_ >= text_.size()) return Kind::kEnd;
  switch (text_[pos_]) {
    case 'n': return Kind::kNull;
    case 't': return Kind::kTrue;
    case 'f': return Kind::kFalse;
    case '"': return Kind::kString;
    case '[': return Kind::kArray;
    case '{': return Kind::kObject;
    default:
      if (text_[pos_] == '-' || IsDigit(text_[pos_])) return Kind::kNumber;
      return Kind::kInvalid;
  }
}

bool JsonDecoder::Expect(const char* lit, size_t n) {
  if (text_.size() - pos_ >= n && std::memcmp(text_.data() + pos_, lit, n) == 0) {
    pos_ += n;
    return true;
  }
  // Point at the first character that differs.
  for (size_t i = 0; i < n && pos_ < text_.size() && text_[pos_] == lit[i]; ++i) ++pos_;
  InvalidChar(fmt::format("in literal {} (expecting {})", lit, QuoteChar(lit[0])));
  return false;
}

bool JsonDecoder::ReadNull() {
  SkipSpace();
  return Expect("null", 4);
}

bool JsonDecoder::ReadBool(bool& out) {
  Kind k = Peek();
  if (k == Kind::kTrue && Expect("true", 4)) {
    out = true;
    return true;
  }
  if (k == Kind::kFalse && Expect("false", 5)) {
    out = false;
    return true;
  }
  if (ok()) InvalidChar("looking for beginning of value");
  return false;
}

bool JsonDecoder::ReadNumber(std::string_view& literal) {
  SkipSpace();
  size_t start = pos_;
  size_t n = text_.size();
  if (pos_ < n && text_[pos_] == '-') ++pos_;
  if (pos_ >= n) {
    InvalidChar("in numeric literal");
    return false;
  }
  if (text_[pos_] == '0') {
    ++pos_;
  } else if (IsDigit(text_[pos_])) {
    while (pos_ < n && IsDigit(text_[pos_])) ++pos_;
  } else {
    InvalidChar("in numeric literal");
    return false;
  }
  if (pos_ < n && text_[pos_] == '.') {
    ++pos_;
    if (pos_ >= n || !IsDigit(text_[pos_])) {
      InvalidChar("after decimal point in numeric literal");
      return false;
    }
    while (pos_ < n && IsDigit(text_[pos_])) ++pos_;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= n || !IsDigit(text_[pos_])) {
      InvalidChar("in exponent of numeric literal");
      return false;
    }
    while (pos_ < n && IsDigit(text_[pos_])) ++pos_;
  }
  literal = text_.substr(start, pos_ - start);
  return true;
}

// Scans the string at pos_ (opening quote). When it has no escapes and is valid
// UTF-8 its text is given as a view into the input; else it is decoded into *out
// (and *view points at *out).
bool JsonDecoder::ScanString(std::string* out, std::string_view* view) {
  size_t n = text_.size();
  ++pos_;  // opening quote
  size_t start = pos_;
  // Fast path: plain ASCII up to the closing quote.
  while (pos_ < n) {
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++pos_;
  }
  if (pos_ < n && text_[pos_] == '"') {
    *view = text_.substr(start, pos_ - start);
    ++pos_;
    return true;
  }
  out->assign(text_.data() + start, pos_ - start);
  while (true) {
    if (pos_ >= n) {
      SyntaxError("unexpected end of JSON input");
      return false;
    }
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      *view = *out;
      return true;
    }
    if (c < 0x20) {
      InvalidChar("in string literal");
      return false;
    }
    if (c == '\\') {
      ++pos_;
      if (pos_ >= n) {
        SyntaxError("unexpected end of JSON input");
        return false;
      }
      char e = text_[pos_];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          auto hex4 = [&](size_t at, uint32_t& v) {
            if (n - at < 4) return false;
            v = 0;
            for (size_t i = 0; i < 4; ++i) {
              int h = HexVal(text_[at + i]);
              if (h < 0) return false;
              v = v * 16 + static_cast<uint32_t>(h);
            }
            return true;
          };
          uint32_t cp;
          if (!hex4(pos_ + 1, cp)) {
            pos_ = std::min(pos_ + 1, n);
            InvalidChar("in \\u hexadecimal character escape");
            return false;
          }
          pos_ += 4;
          if (cp >= 0xD800 && cp < 0xDC00) {
            uint32_t lo;
            if (pos_ + 2 < n && text_[pos_ + 1] == '\\' && text_[pos_ + 2] == 'u' &&
                hex4(pos_ + 3, lo) && lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
              pos_ += 6;
            } else {
              cp = 0xFFFD;
            }
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            cp = 0xFFFD;
          }
          AppendRune(*out, cp);
          break;
        }
        default:
          InvalidChar("in string escape code");
          return false;
      }
      ++pos_;
      continue;
    }
    if (c < 0x80) {
      *out += static_cast<char>(c);
      ++pos_;
      continue;
    }
    size_t len = Utf8Len(text_, pos_);
    if (len == 0) {
      out->append("\xEF\xBF\xBD");
      ++pos_;
    } else {
      out->append(text_.data() + pos_, len);
      pos_ += len;
    }
  }
}

bool JsonDecoder::ReadString(std::string& out) {
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != '"') {
    InvalidChar("looking for beginning of value");
    return false;
  }
  std::string_view v;
  if (!ScanString(&scratch_, &v)) return false;
  if (v.data() == scratch_.data()) {
    out.swap(scratch_);
  } else {
    out.assign(v);
  }
  return true;
}

bool JsonDecoder::Enter() {
  if (first_.size() + 1 > limits_.max_depth) {
    SyntaxError(fmt::format("exceeded max depth of {}", limits_.max_depth));
    return false;
  }
  ++pos_;
  first_.push_back(1);
  return true;
}

bool JsonDecoder::BeginObject() {
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != '{') {
    InvalidChar("looking for beginning of object");
    return false;
  }
  return Enter();
}

bool JsonDecoder::BeginArray() {
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != '[') {
    InvalidChar("looking for beginning of array");
    return false;
  }
  return Enter();
}

bool JsonDecoder::NextKey(std::string_view& key) {
  if (!ok() || first_.empty()) return false;
  SkipSpace();
  if (pos_ >= text_.size()) {
    SyntaxError("unexpected end of JSON input");
    return false;
  }
  char c = text_[pos_];
  if (first_.back()) {
    if (c == '}') {
      ++pos_;
      first_.pop_back();
      return false;
    }
    first_.back() = 0;
  } else {
    if (c == '}') {
      ++pos_;
      first_.pop_back();
      return false;
    }
    if (c != ',') {
      InvalidChar("after object key:value pair");
      return false;
    }
    ++pos_;
    SkipSpace();
  }
  if (pos_ >= text_.size() || text_[pos_] != '"') {
    InvalidChar("looking for beginning of object key string");
    return false;
  }
  std::string owned;
  if (!ScanString(&owned, &key)) return false;
  if (!owned.empty() && key.data() == owned.data()) {
    owned_keys_.push_back(std::move(owned));
    key = owned_keys_.back();
  }
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != ':') {
    InvalidChar("after object key");
    return false;
  }
  ++pos_;
  return true;
}

bool JsonDecoder::NextElement() {
  if (!ok() || first_.empty()) return false;
  SkipSpace();
  if (pos_ >= text_.size()) {
    SyntaxError("unexpected end of JSON input");
    return false;
  }
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    first_.pop_back();
    return false;
  }
  if (first_.back()) {
    first_.back() = 0;
    return true;
  }
  if (c != ',') {
    InvalidChar("after array element");
    return false;
  }
  ++pos_;
  return true;
}

bool JsonDecoder::SkipValue() {
  switch (Peek()) {
    case Kind::kNull: return ReadNull();
    case Kind::kTrue:
    case Kind::kFalse: {
      bool b;
      return ReadBool(b);
    }
    case Kind::kNumber: {
      std::string_view lit;
      return ReadNumber(lit);
    }
    case Kind::kString: {
      std::string_view v;
      return ScanString(&scratch_, &v);
    }
    case Kind::kArray:
      if (!BeginArray()) return false;
      while (NextElement()) {
        if (!SkipValue()) return false;
      }
      return ok();
    case Kind::kObject: {
      if (!BeginObject()) return false;
      std::string_view key;
      while (NextKey(key)) {
        if (!SkipValue()) return false;
      }
      return ok();
    }
    case Kind::kEnd:
      SyntaxError("unexpected end of JSON input");
      return false;
    case Kind::kInvalid:
      if (ok()) InvalidChar("looking for beginning of value");
      return false;
  }
  return false;
}

bool JsonDecoder::ReadRaw(std::string_view& raw) {
  SkipSpace();
  size_t start = pos_;
  if (!SkipValue()) return false;
  raw = text_.substr(start, pos_ - start);
  return true;
}

bool JsonDecoder::Finish() {
  if (!ok()) return false;
  SkipSpace();
  if (pos_ < text_.size()) {
    InvalidChar("after top-level value");
    return false;
  }
  return true;
}

namespace {
std::string_view KindName(JsonDecoder::Kind k) {
  using K = JsonDecoder::Kind;
  switch (k) {
    case K::kNull: return "null";
    case K::kTrue:
    case K::kFalse: return "bool";
    case K::kNumber: return "number";
    case K::kString: return "string";
    case K::kArray: return "array";
    case K::kObject: return "object";
    default: return "value";
  }
}
}  // namespace

void JsonDecoder::TypeError(Kind got, std::string_view go_type, std::string_view literal) {
  if (!error_.empty()) return;
  if (got == Kind::kEnd) {
    SyntaxError("unexpected end of JSON input");
    return;
  }
  if (got == Kind::kInvalid) {
    InvalidChar("looking for beginning of value");
    return;
  }
  std::string what(KindName(got));
  if (!literal.empty()) {
    what += ' ';
    what += literal;
  }
  if (path_.empty()) {
    error_ = fmt::format("json: cannot unmarshal {} into Go value of type {}", what, go_type);
    return;
  }
  error_ = fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type {}", what,
                       record_, fmt::join(path_, "."), go_type);
}

void JsonDecoder::Fail(std::string_view message) {
  if (!error_.empty()) return;
  if (path_.empty()) {
    error_ = std::string(message);
  } else {
    error_ = fmt::format("{}: {}", fmt::join(path_, "."), message);
  }
}

}  // namespace cv::record
