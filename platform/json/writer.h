#pragma once
// JSON output byte-compatible with Go's encoding/json: HTML-safe escapes,
// U+2028/U+2029 escaped, invalid UTF-8 replaced by U+FFFD, shortest float
// forms, and MarshalIndent's layout (empty containers stay "{}" / "[]").

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace cv::json {

class Writer {
 public:
  // indent: the string repeated per level ("" = compact form).
  explicit Writer(std::string_view indent = "", std::string* out = nullptr);

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view k);
  void String(std::string_view s);
  void Int(int64_t v);
  void Uint(uint64_t v);
  void Double(double v);  // NaN and infinities are written as null and flag !ok()
  void Bool(bool b);
  void Null();
  void Value(const nlohmann::json& v);

  // From now on, Value hands what it wrote to `sink` in blocks of about
  // `block` bytes (and str() holds only the part not yet handed over).
  void SpillTo(std::ostream* sink, size_t block = 64 * 1024);
  // Hands the rest to the sink.
  void Flush();

  bool ok() const { return ok_; }
  std::string& str() { return *out_; }
  std::string Take() { return std::move(*out_); }

 private:
  void BeforeValue();
  void Newline(size_t depth);
  void MaybeSpill() {
    if (sink_ != nullptr && out_->size() >= block_) Flush();
  }

  struct Frame {
    bool array;
    bool empty;
  };
  std::string own_;
  std::string* out_;
  std::string indent_;
  std::vector<Frame> stack_;
  bool after_key_ = false;
  bool ok_ = true;
  std::ostream* sink_ = nullptr;
  size_t block_ = 0;
};

// Appends `s` as a quoted JSON string.
void AppendQuoted(std::string& out, std::string_view s);
// Appends Go's text for a float64.
void AppendDouble(std::string& out, double v);
// Go's %g (shortest) text of a finite float64, e.g. "1e+20", "0.0001", "-0".
std::string FormatFloatG(double v);

// Marshal / MarshalIndent of a DOM value.
std::string Marshal(const nlohmann::json& v);
std::string MarshalIndent(const nlohmann::json& v, std::string_view indent);
// MarshalIndent written to `out` in blocks, never held whole.
void WriteIndent(std::ostream& out, const nlohmann::json& v, std::string_view indent);

}  // namespace cv::json
