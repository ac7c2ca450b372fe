#pragma once
// JSON output byte-compatible with Go's encoding/json: HTML-safe escapes,
// U+2028/U+2029 escaped, invalid UTF-8 replaced by U+FFFD, shortest float
// forms, and MarshalIndent's layout (empty containers stay "{}" / "[]").

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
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
  // A complete JSON value written verbatim (compact input is kept compact).
  void Raw(std::string_view json);
  void Value(const nlohmann::json& v);

  bool ok() const { return ok_; }
  std::string& str() { return *out_; }
  std::string Take() { return std::move(*out_); }

 private:
  void BeforeValue();
  void Newline(size_t depth);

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

}  // namespace cv::json
