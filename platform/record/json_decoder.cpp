/*
 * Steps through a JSON text on demand, after the constructor has checked the syntax of all of it.
 * A reader peeks at the kind of the next value, then reads it, skips it or enters it; NextKey and
 * NextElement walk an entered container and return false both at its end and on an error, so
 * callers test ok() afterwards. pos_ is the shared cursor, and first_ keeps one flag per open
 * container. The first error recorded is the one kept, and type errors take their place in the
 * record from path_ and record_.
 */
#include "platform/record/json_decoder.h"

#include <fmt/format.h>

#include <cstring>

#include "platform/base/text.h"
#include "platform/json/scanner.h"

namespace cv::record {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the checked number literal at `i`.
size_t NumberEnd(std::string_view text, size_t i) {
  // Takes any run of number characters, since the grammar is already checked: in -1.5e+3, it stops
  // at the comma.
  while (i < text.size()) {
    char c = text[i];
    if (!IsDigit(c) && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') break;
    ++i;
  }
  return i;
}

}  // namespace

// Go checks the whole text before decoding any of it: a syntax error goes
// before any error of the values, and the decoding below reads checked text.
JsonDecoder::JsonDecoder(std::string_view text, DecodeLimits limits) : text_(text), limits_(limits) {
  // Size is tested before the syntax check, so an oversized text is refused without being scanned.
  if (text.size() > limits.max_bytes) {
    error_ = fmt::format("json: input of {} bytes exceeds the limit of {} bytes", text.size(),
                         limits.max_bytes);
    return;
  }
  if (auto fault = json::CheckValid(text, limits.max_depth)) {
    // SyntaxError reports pos_ as the offset, so the cursor moves to the fault first.
    pos_ = fault->at;
    if (fault->too_deep) {
      SyntaxError(fmt::format("exceeded max depth of {}", limits.max_depth));
    } else {
      SyntaxError(fault->message);
    }
  }
}

void JsonDecoder::SyntaxError(std::string_view what) {
  if (!error_.empty()) return;
  error_ = fmt::format("json: {} (at offset {})", what, pos_);
}

// A value of another kind than the one asked for (the text is valid JSON).
void JsonDecoder::InvalidChar(std::string_view context) {
  // With no byte left to quote, the message is about the unexpected end instead.
  if (pos_ >= text_.size()) {
    SyntaxError(json::kUnexpectedEnd);
    return;
  }
  SyntaxError(json::InvalidCharacterText(static_cast<unsigned char>(text_[pos_]), context));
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
    // At the start of a value in checked text, only a digit or a minus sign remains.
    default: return Kind::kNumber;
  }
}

bool JsonDecoder::Expect(const char* lit, size_t n) {
  if (!ok()) return false;
  // The length test comes first so that memcmp stays inside the text; the subtraction is unsigned
  // and needs pos_ to be no greater than the size.
  if (text_.size() - pos_ >= n && std::memcmp(text_.data() + pos_, lit, n) == 0) {
    pos_ += n;
    return true;
  }
  InvalidChar(fmt::format("in literal {} (expecting {})", lit, GoQuoteRune(lit[0], false)));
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
  if (Peek() != Kind::kNumber) {
    if (ok()) InvalidChar("in numeric literal");
    return false;
  }
  size_t start = pos_;
  pos_ = NumberEnd(text_, pos_);
  literal = text_.substr(start, pos_ - start);
  return true;
}

// Reads the string at pos_ (its opening quote). When it has no escapes and is
// ASCII its text is given as a view into the input; else it is decoded into
// *out (and *view points at *out).
bool JsonDecoder::ScanString(std::string* out, std::string_view* view) {
  // Take "ab" with its quote at offset 0: start is 1, plain is 3, the view covers 1 to 3 and pos_
  // becomes 4. With an escape n after the b, plain stops at the backslash (3) and end is the
  // closing quote (5); ab is copied, the rest decoded behind it, and pos_ becomes 6.
  size_t start = pos_ + 1;
  size_t plain = json::PlainAsciiEnd(text_, start);
  if (plain < text_.size() && text_[plain] == '"') {
    *view = text_.substr(start, plain - start);
    pos_ = plain + 1;
    return true;
  }
  size_t end = json::StringEnd(text_, plain);
  out->assign(text_.data() + start, plain - start);
  json::AppendUnquoted(*out, text_.substr(plain, end - plain));
  pos_ = end + 1;
  *view = *out;
  return true;
}

bool JsonDecoder::ReadString(std::string& out) {
  if (Peek() != Kind::kString) {
    if (ok()) InvalidChar("looking for beginning of value");
    return false;
  }
  std::string_view v;
  ScanString(&scratch_, &v);
  // Equal pointers mean the text was decoded into scratch_, so swapping hands it over without a
  // copy and leaves the old buffer of out for the next string. Otherwise the view lies in the
  // input and is copied.
  if (v.data() == scratch_.data()) {
    out.swap(scratch_);
  } else {
    out.assign(v);
  }
  return true;
}

bool JsonDecoder::Enter() {
  // Both callers have peeked, so pos_ is on the opening bracket. The flag 1 says that no element
  // was read yet and no comma is due.
  ++pos_;
  first_.push_back(1);
  return true;
}

bool JsonDecoder::BeginObject() {
  if (Peek() != Kind::kObject) {
    if (ok()) InvalidChar("looking for beginning of object");
    return false;
  }
  return Enter();
}

bool JsonDecoder::BeginArray() {
  if (Peek() != Kind::kArray) {
    if (ok()) InvalidChar("looking for beginning of array");
    return false;
  }
  return Enter();
}

// The text is checked: the guards only keep a caller that reads another
// structure than the text's within it.
bool JsonDecoder::NextKey(std::string_view& key) {
  if (!ok() || first_.empty()) return false;
  SkipSpace();
  if (At() == '}') {
    ++pos_;
    // Uncovers the flag of the enclosing container, which goes on from where it was.
    first_.pop_back();
    return false;
  }
  if (first_.back()) {
    first_.back() = 0;
  } else {
    // The comma is stepped over unseen; if the cursor was elsewhere, the quote test below is what
    // can notice it.
    ++pos_;  // ','
    SkipSpace();
  }
  if (At() != '"') {
    InvalidChar("looking for beginning of object key string");
    return false;
  }
  std::string owned;
  ScanString(&owned, &key);
  // A key that had to be decoded lives in the local string, so it moves to owned_keys_ to outlast
  // this call. The view is taken again afterwards because moving a short string changes where its
  // characters are.
  if (!owned.empty() && key.data() == owned.data()) {
    owned_keys_.push_back(std::move(owned));
    key = owned_keys_.back();
  }
  SkipSpace();
  if (At() != ':') {
    InvalidChar("after object key");
    return false;
  }
  ++pos_;
  return true;
}

bool JsonDecoder::NextElement() {
  if (!ok() || first_.empty()) return false;
  SkipSpace();
  if (At() == ']') {
    ++pos_;
    first_.pop_back();
    return false;
  }
  if (first_.back()) {
    first_.back() = 0;
  } else if (At() == ',') {
    ++pos_;
  } else {
    // Reached when the caller did not consume exactly the previous element, as the text itself is
    // valid.
    InvalidChar("after array element");
    return false;
  }
  return true;
}

// Without recursion: containers are skipped by counting their brackets
// outside strings.
bool JsonDecoder::SkipValue() {
  Kind k = Peek();
  if (k == Kind::kEnd) {
    SyntaxError(json::kUnexpectedEnd);
    return false;
  }
  if (k == Kind::kInvalid) return false;
  const size_t n = text_.size();
  if (k == Kind::kString) {
    pos_ = json::StringEnd(text_, pos_ + 1) + 1;
  } else if (k == Kind::kArray || k == Kind::kObject) {
    size_t depth = 0;
    // Bracket types need no matching in checked text. For [1,{"a":"]"}] depth goes 1, 2, past the
    // quoted bracket, then 1 and 0, and pos_ ends just after the last bracket.
    for (size_t i = pos_; i < n; ++i) {
      char c = text_[i];
      if (c == '"') {
        i = json::StringEnd(text_, i + 1);
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        pos_ = i + 1;
        break;
      }
    }
  } else {
    // Numbers and literals run up to a delimiter, which stays unread for NextKey or NextElement.
    while (pos_ < n) {
      char c = text_[pos_];
      if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\n' || c == '\r' || c == '\t') break;
      ++pos_;
    }
  }
  return true;
}

bool JsonDecoder::ReadRaw(std::string_view& raw) {
  // Space is skipped before start is taken, so raw begins at the value itself; whitespace inside a
  // container is kept.
  SkipSpace();
  size_t start = pos_;
  if (!SkipValue()) return false;
  raw = text_.substr(start, pos_ - start);
  return true;
}

bool JsonDecoder::Finish() {
  if (!ok()) return false;
  // Trailing whitespace is allowed, but anything else means that the reader stopped before the end
  // of the text.
  SkipSpace();
  if (pos_ < text_.size()) {
    InvalidChar("after top-level value");
    return false;
  }
  return true;
}

namespace {
// Go's name of a value of kind `k`, from a byte that starts one.
std::string_view KindName(JsonDecoder::Kind k) {
  // Indexed by the numeric value of Kind, so the order here must follow its enumerators; a kind
  // beyond the table is called just "value".
  static constexpr char kFirst[] = {'n', 't', 'f', '0', '"', '[', '{'};
  size_t i = static_cast<size_t>(k);
  return i < sizeof kFirst ? json::ValueName(kFirst[i]) : "value";
}
}  // namespace

void JsonDecoder::TypeError(Kind got, std::string_view go_type, std::string_view literal) {
  if (!error_.empty()) return;
  // The end of input and an invalid state are not values of a wrong type, so they are reported as
  // syntax errors.
  if (got == Kind::kEnd) {
    SyntaxError(json::kUnexpectedEnd);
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
    error_ = json::UnmarshalTypeText(what, go_type);
    return;
  }
  // The text is built at once because ReadRecord pops its keys while returning. Lists and maps
  // push no index or key, so a bad element of spec.items is reported as spec.items.
  error_ = json::UnmarshalTypeText(what, record_, fmt::format("{}", fmt::join(path_, ".")), go_type);
}

void JsonDecoder::Fail(std::string_view message) {
  if (!error_.empty()) return;
  if (path_.empty()) {
    error_ = std::string(message);
  } else {
    // Gives, for instance, "spec.data: illegal base64 data" when Bytes fails under those two keys.
    error_ = fmt::format("{}: {}", fmt::join(path_, "."), message);
  }
}

}  // namespace cv::record
