#pragma once
// A pull decoder over JSON text: the generic record decoder asks it for one
// value at a time, so no DOM is built. As Go's json.Unmarshal it checks the
// whole text first (json::CheckValid: Go's syntax errors, texts and offsets);
// depth and size are bounded; the first error (syntax, then type) stops
// decoding and is kept with the field path.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace cv::record {

struct DecodeLimits {
  size_t max_depth = 10000;
  size_t max_bytes = size_t{1} << 30;
  // A value of another JSON kind than its member's is skipped as if absent,
  // and a list element or map entry of another kind (or null) is dropped,
  // instead of failing the decoding. Syntax errors still fail.
  bool lenient = false;
};

class JsonDecoder {
 public:
  enum class Kind : uint8_t { kNull, kTrue, kFalse, kNumber, kString, kArray, kObject, kEnd, kInvalid };

  JsonDecoder(std::string_view text, DecodeLimits limits = {});

  bool ok() const { return error_.empty(); }
  bool lenient() const { return limits_.lenient; }
  const std::string& error() const { return error_; }

  // The kind of the next value (whitespace skipped); kEnd at the end of input.
  Kind Peek();
  bool ReadNull();
  bool ReadBool(bool& out);
  // The literal of a number, checked against the JSON grammar.
  bool ReadNumber(std::string_view& literal);
  // A string value with escapes decoded and invalid UTF-8 replaced by U+FFFD.
  bool ReadString(std::string& out);
  // A value of any kind, checked and dropped.
  bool SkipValue();
  // The text of the next value as it stands in the input (checked).
  bool ReadRaw(std::string_view& raw);

  bool BeginObject();
  // The next key of the current object (its ':' consumed); false at the end of
  // the object or on error.
  bool NextKey(std::string_view& key);
  bool BeginArray();
  // Whether another element follows in the current array.
  bool NextElement();
  // Only whitespace may follow the top-level value.
  bool Finish();

  // Field path for messages: the innermost record's Go name and the keys.
  void PushKey(std::string_view key) { path_.push_back(key); }
  void PopKey() { path_.pop_back(); }
  std::string_view SetRecord(std::string_view name) {
    std::string_view old = record_;
    record_ = name;
    return old;
  }

  // "json: cannot unmarshal <what> into Go struct field <Record>.<path> of type <type>".
  void TypeError(Kind got, std::string_view go_type, std::string_view literal = {});
  // "<path>: message" (or the bare message at the top level).
  void Fail(std::string_view message);
  void SyntaxError(std::string_view what);

  size_t offset() const { return pos_; }

 private:
  void SkipSpace() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++pos_;
    }
  }
  char At() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool ScanString(std::string* out, std::string_view* view);
  bool Enter();
  bool Expect(const char* lit, size_t n);
  void InvalidChar(std::string_view context);

  std::string_view text_;
  size_t pos_ = 0;
  DecodeLimits limits_;
  std::vector<uint8_t> first_;  // per open container: no element read yet
  std::string error_;
  std::vector<std::string_view> path_;
  std::string_view record_;
  std::string scratch_;
  std::deque<std::string> owned_keys_;
};

}  // namespace cv::record
