/*
 * Cuts a stream of JSON text into single values and builds a DOM from checked text. Next steps
 * bytes through a scanner that outlives the call while a value is incomplete, and gives slices of
 * the text it was fed. Unmarshal checks the whole text first and then runs the builder, whose
 * helpers index without bounds tests and so depend on that check.
 */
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

using Scanner = json::Scanner;
bool IsSpace(unsigned char c) { return Scanner::IsSpace(c); }

Error SyntaxFailure(std::string message, size_t offset, bool too_deep) {
  return Error(std::move(message), std::make_shared<const SyntaxError>(offset, too_deep));
}

// Go's unquote of a checked string literal (quotes included).
std::string Unquote(std::string_view lit) {
  std::string_view body = lit.substr(1, lit.size() - 2);
  if (PlainAsciiEnd(body, 0) == body.size()) return std::string(body);
  std::string out;
  AppendUnquoted(out, body);
  return out;
}

// A checked number literal: int64, else uint64, else a double; none beyond
// a double's range.
std::optional<nlohmann::json> Number(std::string_view lit) {
  const char* b = lit.data();
  const char* e = b + lit.size();
  // 18446744073709551615 fails as int64 and fits uint64; 18446744073709551616 fits neither and
  // goes on to be a double. A literal -0 becomes the integer 0.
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

  // In [1,[2]] the outer array is pushed, 1 is added to it, then the inner array is pushed and
  // gets 2; its bracket makes it the value handed to the outer one, whose own bracket leaves the
  // stack empty and ends the run.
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
          // The value stays null and reading goes on, so the repeated-key callback still sees the
          // rest; the first such error is returned once the outermost value closes.
          type_error_ = Error(UnmarshalTypeText(fmt::format("number {}", lit), "float64"),
                              std::make_shared<const UnmarshalTypeError>("number", "float64", p_));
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
          auto& object = f.value.get_ref<nlohmann::json::object_t&>();
          // try_emplace moves from neither argument when the key exists, so f.key and v are still
          // whole for the callback and the overwrite.
          if (auto [it, added] = object.try_emplace(std::move(f.key), std::move(v)); !added) {
            if (o_.repeated_key) o_.repeated_key(f.key, f.value_offset);
            it->second = std::move(v);
          }
        } else {
          f.value.push_back(std::move(v));
        }
        Space();
        if (s_[p_++] == ',') {
          if (f.value.is_object()) Key();
          break;
        }
        // Moved out first, since pop_back destroys the frame that f refers to.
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
      p_ = StringEnd(s_, p_) + 1;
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
  std::optional<Error> type_error_;
};

}  // namespace

Result<bool> Decoder::Next(std::string_view& raw) {
  constexpr size_t npos = std::string_view::npos;
  if (err_) return Fail(*err_);
  // A scanner kept from an earlier call holds a half-read value, and begin_ still marks its start.
  if (!scan_) {
    scan_.emplace(pos_);
    begin_ = npos;
  }
  Scanner& scan = *scan_;
  size_t end = npos;
  size_t i = pos_;
  while (i < text_.size()) {
    Scanner::Op op = scan.Step(static_cast<unsigned char>(text_[i]));
    if (op == Scanner::kError) {
      err_ = SyntaxFailure(scan.Refusal(), scan.RefusedAt(), scan.TooDeep());
      return Fail(*err_);
    }
    // The byte after a value is stepped again by the next one.
    if (op == Scanner::kEnd) {
      end = i;
      break;
    }
    if (begin_ == npos && op != Scanner::kSkipSpace) begin_ = i;
    // A closing bracket at depth 0 completes the value at once, so {"a":1}{"b":2} gives its first
    // value with end 7, without a look at the next brace.
    if ((op == Scanner::kEndObject || op == Scanner::kEndArray) && scan.Depth() == 0) {
      end = i + 1;
      break;
    }
    i = scan.Skip(text_, i + 1);
  }
  if (end == npos) {
    pos_ = text_.size();
    // pos_ now sits at the end of the old text, so after Feed the loop resumes at the first new
    // byte. A number such as 12 also waits here, as more digits may follow.
    if (more_) return false;
    if (begin_ == npos) {
      scan_.reset();
      return false;
    }
    // A bare number at the end of the text is complete only now; an object still open is not.
    if (!scan.AtEOF()) {
      err_ = Error("unexpected EOF");
      return Fail(*err_);
    }
    end = text_.size();
  }
  raw = text_.substr(begin_, end - begin_);
  start_ = begin_;
  pos_ = end;
  scan_.reset();
  return true;
}

Result<nlohmann::json> Unmarshal(std::string_view raw, const UnmarshalOptions& options) {
  if (auto fault = CheckValid(raw, options.max_depth)) {
    return Fail(SyntaxFailure(std::move(fault->message), fault->offset, fault->too_deep));
  }
  return UnmarshalChecked(raw, options);
}

// options.max_depth has no effect here, as nesting is limited only by the earlier check.
Result<nlohmann::json> UnmarshalChecked(std::string_view raw, const UnmarshalOptions& options) {
  return Builder(raw, options).Run();
}

}  // namespace cv::json
