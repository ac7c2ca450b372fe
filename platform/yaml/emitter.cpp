// YAML writing of the JSON DOM, as Go's YAML library (a port of libyaml's
// emitter) writes the values that kubectl's printer hands it: the same
// style choices, indentation, quoting and folding at 80 columns.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/stack.h"
#include "platform/base/text.h"
#include "platform/yaml/resolve.h"
#include "platform/yaml/yaml.h"

namespace cv::yaml {
namespace {

// The JSON text of a string carries U+0085 unescaped, and reading it back as
// a YAML double-quoted scalar folds it as a line break: the spaces around a
// run of breaks go, one break becomes a space, n breaks become n-1 newlines.
std::string FoldNextLine(std::string_view s) {
  constexpr std::string_view kNel = "\xC2\x85";
  // A string without U+0085 goes back unchanged. In the others, line feeds are ordinary text here,
  // and a run of spaces is folded only when it touches a U+0085.
  if (s.find(kNel) == std::string_view::npos) return std::string(s);
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s.substr(j, 2) != kNel) ++j;
    out.append(s, i, j - i);
    if (j == s.size()) break;
    size_t spaces_start = j;
    size_t breaks = 0;
    while (j < s.size() && (s[j] == ' ' || s.substr(j, 2) == kNel)) {
      if (s[j] == ' ') {
        ++j;
      } else {
        ++breaks;
        j += 2;
      }
    }
    // A run of spaces alone is copied back as it was. For example, "a", space, U+0085, space, "b"
    // gives "a b", and two U+0085 between the letters give one newline.
    if (breaks == 0) {
      out.append(s, spaces_start, j - spaces_start);
    } else if (breaks == 1) {
      out += ' ';
    } else {
      out.append(breaks - 1, '\n');
    }
    i = j;
  }
  return out;
}

// A DOM string as the YAML encoder receives it.
std::string Prepare(std::string_view s) { return FoldNextLine(ReplaceInvalidUtf8(s)); }

// Byte classes of the emitter, on valid UTF-8.
unsigned char At(std::string_view s, size_t i) {
  // Reading past the end gives 0, so the byte tests below can look ahead at i + 1 and i + 2
  // without checking the length. A real NUL byte looks the same.
  return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}
bool IsSpace(std::string_view s, size_t i) { return At(s, i) == ' '; }
bool IsBlank(std::string_view s, size_t i) { return At(s, i) == ' ' || At(s, i) == '\t'; }
bool IsBreak(std::string_view s, size_t i) {
  unsigned char c = At(s, i);
  return c == '\r' || c == '\n' || (c == 0xC2 && At(s, i + 1) == 0x85) ||
         (c == 0xE2 && At(s, i + 1) == 0x80 && (At(s, i + 2) == 0xA8 || At(s, i + 2) == 0xA9));
}
bool IsBlankz(std::string_view s, size_t i) {
  return IsBlank(s, i) || IsBreak(s, i) || i >= s.size() || At(s, i) == 0;
}
bool IsPrintable(std::string_view s, size_t i) {
  unsigned char c = At(s, i), c1 = At(s, i + 1), c2 = At(s, i + 2);
  // Tab and the other control characters fail this test, and so do lead bytes from 0xF0 up. A
  // value with a tab or an emoji therefore ends in double quotes, where U+1F600 is written
  // \U0001F600.
  return c == 0x0A || (c >= 0x20 && c <= 0x7E) || (c == 0xC2 && c1 >= 0xA0) ||
         (c > 0xC2 && c < 0xED) || (c == 0xED && c1 < 0xA0) || c == 0xEE ||
         (c == 0xEF && !(c1 == 0xBB && c2 == 0xBF) && !(c1 == 0xBF && (c2 == 0xBE || c2 == 0xBF)));
}
// Go's emitter tests for a byte order mark at the start of the value, not at
// the current position: a value that starts with one is escaped whole.
bool IsBom(std::string_view s, size_t /*i*/) {
  return At(s, 0) == 0xEF && At(s, 1) == 0xBB && At(s, 2) == 0xBF;
}
// The length comes from the lead byte alone. A stray continuation byte counts as 1, so a scan that
// steps by this width moves forward on every turn.
size_t Width(unsigned char c) {
  if ((c & 0x80) == 0x00) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;
}

enum class Style { kPlain, kSingle, kDouble, kLiteral };

// What Analyze found out about a value: whether it has line breaks, and which styles can hold it
// without changing what is read back. SelectStyle turns a requested style into a permitted one
// with it.
struct Analysis {
  bool multiline = false;
  bool flow_plain_allowed = true;
  bool block_plain_allowed = true;
  bool single_quoted_allowed = true;
  bool block_allowed = true;
};

Analysis Analyze(std::string_view value) {
  Analysis a;
  // Plain stays allowed for an empty value in block context; SelectStyle adds the rule that an
  // empty simple key is quoted.
  if (value.empty()) {
    a.flow_plain_allowed = false;
    a.block_allowed = false;
    return a;
  }
  bool block_indicators = false, flow_indicators = false, line_breaks = false,
       special_characters = false;
  bool leading_space = false, leading_break = false, trailing_space = false,
       trailing_break = false, break_space = false, space_break = false;
  bool preceded_by_whitespace = true, followed_by_whitespace = false;
  bool previous_space = false, previous_break = false;

  // At the start of a line these mark a document's start or end. The test is on the prefix alone,
  // so "---a" loses the plain style too.
  if (value.size() >= 3 && (value.substr(0, 3) == "---" || value.substr(0, 3) == "...")) {
    block_indicators = true;
    flow_indicators = true;
  }
  for (size_t i = 0, w = 0; i < value.size(); i += w) {
    w = Width(At(value, i));
    // The end of the value counts as whitespace: "a:" would read back as a mapping key and is
    // quoted, while "a:b" can stay plain in block context.
    followed_by_whitespace = i + w >= value.size() || IsBlank(value, i + w);
    char c = value[i];
    if (i == 0) {
      switch (c) {
        case '#': case ',': case '[': case ']': case '{': case '}': case '&': case '*':
        case '!': case '|': case '>': case '\'': case '"': case '%': case '@': case '`':
          flow_indicators = true;
          block_indicators = true;
          break;
        case '?': case ':':
          flow_indicators = true;
          if (followed_by_whitespace) block_indicators = true;
          break;
        // A lone "-" or "- a" would read as a sequence item and is quoted; "-a" stays plain.
        case '-':
          if (followed_by_whitespace) {
            flow_indicators = true;
            block_indicators = true;
          }
          break;
        default:
          break;
      }
    } else {
      switch (c) {
        case ',': case '?': case '[': case ']': case '{': case '}':
          flow_indicators = true;
          break;
        case ':':
          flow_indicators = true;
          if (followed_by_whitespace) block_indicators = true;
          break;
        // A number sign opens a comment only after whitespace, so "a #b" is quoted and "a#b" is
        // not.
        case '#':
          if (preceded_by_whitespace) {
            flow_indicators = true;
            block_indicators = true;
          }
          break;
        default:
          break;
      }
    }
    if (!IsPrintable(value, i)) special_characters = true;
    if (IsSpace(value, i)) {
      if (i == 0) leading_space = true;
      if (i + w == value.size()) trailing_space = true;
      // The two mixed orders are kept apart because they cost different styles. A space after a
      // break ("a\n b") still allows a literal block, while a break after a space ("a \nb") rules
      // it out and leads to double quotes.
      if (previous_break) break_space = true;
      previous_space = true;
      previous_break = false;
    } else if (IsBreak(value, i)) {
      line_breaks = true;
      if (i == 0) leading_break = true;
      if (i + w == value.size()) trailing_break = true;
      if (previous_space) space_break = true;
      previous_space = false;
      previous_break = true;
    } else {
      previous_space = false;
      previous_break = false;
    }
    // This looks at the current character, which is the preceding one on the next turn, so it has
    // to come after the switch that reads the flag.
    preceded_by_whitespace = IsBlankz(value, i);
  }
  a.multiline = line_breaks;
  if (leading_space || leading_break || trailing_space || trailing_break) {
    a.flow_plain_allowed = false;
    a.block_plain_allowed = false;
  }
  // A value that ends in a space cannot be a literal block, so "a\nb " is written in double
  // quotes.
  if (trailing_space) a.block_allowed = false;
  if (break_space) {
    a.flow_plain_allowed = false;
    a.block_plain_allowed = false;
    a.single_quoted_allowed = false;
  }
  if (space_break || special_characters) {
    a.flow_plain_allowed = false;
    a.block_plain_allowed = false;
    a.single_quoted_allowed = false;
    a.block_allowed = false;
  }
  if (line_breaks) {
    a.flow_plain_allowed = false;
    a.block_plain_allowed = false;
  }
  if (flow_indicators) a.flow_plain_allowed = false;
  if (block_indicators) a.block_plain_allowed = false;
  return a;
}

// The style the encoder asks for a string.
Style RequestedStyle(std::string_view s) {
  // This is only a request: SelectStyle falls back to double quotes when the analysis or the place
  // of the value forbids a literal block.
  if (s.find('\n') != std::string_view::npos) return Style::kLiteral;
  // Text that Resolve takes for another kind than a string asks for quotes, so that the string
  // does not come back as a number, a boolean or null.
  bool can_plain = internal::Resolve(s).kind == internal::Resolved::kStr && !internal::IsBase60Float(s);
  return can_plain ? Style::kPlain : Style::kDouble;
}

// The text of a float as it reaches the YAML encoder: Go's JSON text of the
// float read back as a YAML scalar (so integral values print as integers).
std::string DoubleText(double v) {
  if (std::isnan(v) || std::isinf(v)) return internal::FormatFloatG(v);
  double a = std::fabs(v);
  // Both zeros meet here, so the sign of -0.0 is dropped.
  if (a == 0) return "0";
  // Go's JSON encoder changes to exponent form outside this range, so such values must not reach
  // the zero padding below, integral or not.
  if (a < 1e-6 || a >= 1e21) return internal::FormatFloatG(v);
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double:
  // 1500 becomes 1.5e+03, that is, digits "15" and exponent 3.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  bool neg = sci[0] == '-';
  if (neg) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // An integral value has at least as many places before the point (exp + 1) as it has digits. 1.5
  // has 1 place for 2 digits and stays a float; 1500 has 4 places for 2 digits and gets 2 zeros.
  if (exp < 0 || static_cast<size_t>(exp) + 1 < digits.size()) return internal::FormatFloatG(v);
  // Integral: Go writes the shortest digits padded with zeros.
  std::string text = neg ? "-" : "";
  text += digits;
  text.append(static_cast<size_t>(exp) + 1 - digits.size(), '0');
  // The padded text can have up to 21 digits, more than 64 bits hold. If Resolve does not read it
  // as an integer, the float form is written.
  internal::Resolved res = internal::Resolve(text);
  if (res.kind == internal::Resolved::kInt) return std::to_string(res.i);
  if (res.kind == internal::Resolved::kUint) return std::to_string(res.u);
  return internal::FormatFloatG(v);
}

// Code points of s (valid UTF-8).
std::vector<char32_t> Runes(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = At(s, i);
    size_t n = Utf8Len(s, i);
    // A byte that starts no valid sequence becomes U+FFFD and is stepped over alone, so the loop
    // goes on at the next byte.
    if (n == 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The lead byte gives its low bits and each further byte six more: E2 82 AC goes from 0x2 to
    // 0x82 to 0x20AC.
    char32_t r = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) r = (r << 6) | (At(s, i + k) & 0x3F);
    out.push_back(r);
    i += n;
  }
  return out;
}

// unicode.IsLetter, exact for ASCII and Latin-1, approximate beyond.
bool IsLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  if (r < 0x100) return r == 0xAA || r == 0xB5 || r == 0xBA || (r >= 0xC0 && r != 0xD7 && r != 0xF7);
  if (r >= 0x300 && r <= 0x36F) return false;    // combining marks
  if (r >= 0x2000 && r <= 0x2BFF) return false;  // punctuation, symbols
  if (r >= 0x3000 && r <= 0x303F) return false;  // CJK punctuation
  if (r >= 0xD800 && r <= 0xF8FF) return false;  // surrogates, private use
  if (r == 0xFEFF || (r >= 0xFFF0 && r <= 0xFFFF)) return false;
  if (r >= 0xFE00 && r <= 0xFE4F) return false;
  if (r >= 0xFF00 && r <= 0xFF20) return false;
  if (r >= 0x1F000) return false;  // emoji and symbols
  return true;
}
bool IsDigitRune(char32_t r) { return r >= '0' && r <= '9'; }

// The order in which Go's YAML library writes map keys (strings).
bool KeyLess(const std::vector<char32_t>& ar, const std::vector<char32_t>& br) {
  // Only the first position where the keys differ decides, together with the digits around it; if
  // there is none, the shorter key goes first.
  for (size_t i = 0; i < ar.size() && i < br.size(); ++i) {
    if (ar[i] == br[i]) continue;
    bool al = IsLetter(ar[i]), bl = IsLetter(br[i]);
    if (al && bl) return ar[i] < br[i];
    // Where just one side is a letter, the other side sorts first, so "a1" goes before "ab".
    if (al || bl) return bl;
    int64_t an = 0, bn = 0;
    // Digits before position i are common to both keys. If one of them is not zero, both numbers
    // start from 1 in its place, so that a zero at i counts as a digit and not as a leading zero.
    // For "a100" and "a12" this compares 100 with 12 and puts "a12" first; without it, 0 would be
    // compared with 2.
    if (ar[i] == '0' || br[i] == '0') {
      for (size_t j = i; j-- > 0 && IsDigitRune(ar[j]);) {
        if (ar[j] != '0') {
          an = 1;
          bn = 1;
          break;
        }
      }
    }
    size_t ai = i, bi = i;
    // Long runs wrap around as Go's int64 arithmetic does.
    auto step = [](int64_t n, auto digit) {
      // The sum is done unsigned because overflow of a signed integer is undefined in C++.
      return static_cast<int64_t>(static_cast<uint64_t>(n) * 10 + static_cast<uint64_t>(digit - '0'));
    };
    for (; ai < ar.size() && IsDigitRune(ar[ai]); ++ai) an = step(an, ar[ai]);
    for (; bi < br.size() && IsDigitRune(br[bi]); ++bi) bn = step(bn, br[bi]);
    if (an != bn) return an < bn;
    // Equal numbers differ in leading zeros, and the shorter run goes first: "a1" before "a01". A
    // character that is no digit has an empty run, so it goes before a zero that would otherwise
    // tie with it.
    if (ai != bi) return ai < bi;
    return ar[i] < br[i];
  }
  return ar.size() < br.size();
}

// Walks a JSON value recursively and appends its YAML text to out_. The layout rests on a few
// fields that every write must keep true: the column, the indentation stack, and whether the line
// so far ends in whitespace or holds nothing but indentation and indicators. An object serves one
// document, as Document moves the text out at the end.
template <class J>
class Emitter {
 public:
  std::string Document(const J& v) {
    EmitNode(v, true, false, false, false);
    // This ends the last line. After a literal block that already ended in a newline, it adds
    // nothing.
    WriteIndent();
    return std::move(out_);
  }

 private:
  static constexpr int kBestWidth = 80;
  static constexpr int kBestIndent = 2;

  void Put(char c) {
    out_ += c;
    ++column_;
  }
  void PutBreak() {
    out_ += '\n';
    column_ = 0;
  }
  // Writes the character at s[i] and advances i.
  void Write(std::string_view s, size_t& i) {
    // The minimum keeps a sequence cut off at the end of the string from being read past it. The
    // column grows by one for each character, not for each byte, so folding counts characters.
    size_t w = std::min(Width(At(s, i)), s.size() - i);
    out_.append(s, i, w);
    i += w;
    ++column_;
  }
  void WriteAll(std::string_view s) {
    for (size_t i = 0; i < s.size();) Write(s, i);
  }
  void WriteBreak(std::string_view s, size_t& i) {
    if (s[i] == '\n') {
      PutBreak();
      ++i;
    } else {
      Write(s, i);
      column_ = 0;
    }
  }

  void IncreaseIndent(bool flow, bool indentless) {
    // Each call needs a matching PopIndent. From the starting level of -1, a block collection goes
    // to 0 and a scalar to 2; an indentless sequence keeps its parent's level but still saves it.
    indents_.push_back(indent_);
    if (indent_ < 0) {
      indent_ = flow ? kBestIndent : 0;
    } else if (!indentless) {
      indent_ += kBestIndent;
    }
  }
  void PopIndent() {
    indent_ = indents_.back();
    indents_.pop_back();
  }
  void WriteIndent() {
    int indent = indent_ < 0 ? 0 : indent_;
    // A new line is started only if something other than indentation stands on this one. That lets
    // a nested collection begin on the line of its "-" or "?".
    if (!indention_ || column_ > indent || (column_ == indent && !whitespace_)) PutBreak();
    while (column_ < indent) Put(' ');
    whitespace_ = true;
    indention_ = true;
  }
  void WriteIndicator(std::string_view indicator, bool need_whitespace, bool is_whitespace,
                      bool is_indention) {
    if (need_whitespace && !whitespace_) Put(' ');
    WriteAll(indicator);
    whitespace_ = is_whitespace;
    // The flag can only be lowered here: once other text is on the line, a later indicator does
    // not make the line count as indentation again.
    indention_ = indention_ && is_indention;
  }

  void SetContext(bool root, bool sequence, bool mapping, bool simple_key) {
    root_context_ = root;
    sequence_context_ = sequence;
    mapping_context_ = mapping;
    simple_key_context_ = simple_key;
  }

  void EmitNode(const J& v, bool root, bool sequence, bool mapping, bool simple_key) {
    SetContext(root, sequence, mapping, simple_key);
    if (v.is_object()) {
      if (v.empty()) {
        EmitEmpty("{", "}");
      } else {
        // Collections with content are the only nodes that recurse, so only they go through
        // EnsureStack.
        EnsureStack([&] { EmitBlockMapping(v); });
      }
    } else if (v.is_array()) {
      if (v.empty()) {
        EmitEmpty("[", "]");
      } else {
        EnsureStack([&] { EmitBlockSequence(v); });
      }
    } else if (v.is_string()) {
      std::string s = Prepare(v.template get_ref<const std::string&>());
      EmitScalar(s, RequestedStyle(s));
    } else if (v.is_boolean()) {
      EmitScalar(v.template get<bool>() ? "true" : "false", Style::kPlain);
    } else if (v.is_number_unsigned()) {
      // Numbers beyond int64 are floats once decoded into an unstructured object.
      uint64_t u = v.template get<uint64_t>();
      // The unsigned test has to come before the integer one, because nlohmann::json counts
      // unsigned numbers as integers too. 9223372036854775807 is printed as it is; one more goes
      // through a double, whose shortest digits DoubleText pads to 9223372036854776000.
      EmitScalar(u <= static_cast<uint64_t>(INT64_MAX) ? std::to_string(u) : DoubleText(static_cast<double>(u)),
                 Style::kPlain);
    } else if (v.is_number_integer()) {
      EmitScalar(std::to_string(v.template get<int64_t>()), Style::kPlain);
    } else if (v.is_number_float()) {
      EmitScalar(DoubleText(v.template get<double>()), Style::kPlain);
    } else {
      EmitScalar("null", Style::kPlain);
    }
  }

  void EmitEmpty(std::string_view open, std::string_view close) {
    WriteIndicator(open, true, true, false);
    IncreaseIndent(true, false);
    PopIndent();
    WriteIndicator(close, false, false, false);
  }

  void EmitBlockSequence(const J& v) {
    // The context flags still describe this sequence, so they are read before any item overwrites
    // them. As the value of a simple key it is not indented further: its dashes stand in the
    // column of the key. After "? " or an explicit ":" it is indented as usual.
    IncreaseIndent(false, mapping_context_ && !indention_);
    for (const J& item : v) {
      WriteIndent();
      // The dash keeps indention_ true, which gives the compact form "- key: v". With the dash at
      // column 0, the mapping inside has indent 2, and its WriteIndent finds column 1 and adds one
      // space instead of a line.
      WriteIndicator("-", true, false, true);
      EmitNode(item, false, true, false, false);
    }
    PopIndent();
  }

  void EmitBlockMapping(const J& v) {
    IncreaseIndent(false, false);
    auto emit_entry = [&](const std::string& raw_key, const J& value) {
      std::string key = Prepare(raw_key);
      WriteIndent();
      Analysis a = Analyze(key);
      // A key with line breaks, or longer than 128 bytes before quoting, is written in the
      // explicit form, "? key" and then ": value" on a line of its own.
      bool simple = !a.multiline && key.size() <= 128;
      // As a string node the key goes through the same choice of style as a value, so a key that
      // looks like a number is quoted as well.
      J key_node = key;
      if (simple) {
        EmitNode(key_node, false, false, true, true);
        WriteIndicator(":", false, false, false);
      } else {
        WriteIndicator("?", true, false, true);
        EmitNode(key_node, false, false, true, false);
        WriteIndent();
        WriteIndicator(":", true, false, true);
      }
      EmitNode(value, false, false, true, false);
    };
    // nlohmann::json holds its keys in byte order, so they are sorted again with KeyLess. The code
    // points are worked out once for each key rather than at each comparison, and the iterators
    // stay valid because v is not changed. Any other type is written in its own order.
    if constexpr (std::is_same_v<J, nlohmann::json>) {
      std::vector<std::pair<std::vector<char32_t>, typename J::const_iterator>> keys;
      keys.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) keys.emplace_back(Runes(it.key()), it);
      std::stable_sort(keys.begin(), keys.end(),
                       [](const auto& a, const auto& b) { return KeyLess(a.first, b.first); });
      for (const auto& [runes, it] : keys) emit_entry(it.key(), it.value());
    } else {
      for (auto it = v.begin(); it != v.end(); ++it) emit_entry(it.key(), it.value());
    }
    PopIndent();
  }

  Style SelectStyle(Style style, const Analysis& a, bool empty) {
    if (simple_key_context_ && a.multiline) style = Style::kDouble;
    if (style == Style::kPlain) {
      if ((flow_level_ > 0 && !a.flow_plain_allowed) || (flow_level_ == 0 && !a.block_plain_allowed)) {
        style = Style::kSingle;
      }
      if (empty && (flow_level_ > 0 || simple_key_context_)) style = Style::kSingle;
    }
    // The order of these tests matters: plain can fall to single and from there to double, which
    // can hold any text through escapes. "a\tb" takes both steps.
    if (style == Style::kSingle && !a.single_quoted_allowed) style = Style::kDouble;
    if (style == Style::kLiteral && (!a.block_allowed || flow_level_ > 0 || simple_key_context_)) {
      style = Style::kDouble;
    }
    return style;
  }

  void EmitScalar(std::string_view value, Style requested) {
    Analysis a = Analyze(value);
    Style style = SelectStyle(requested, a, value.empty());
    // A plain "<<" key reads back as a merge: the key is quoted.
    if (style == Style::kPlain && simple_key_context_ && value == "<<") style = Style::kSingle;
    // Continuation lines stand one level deeper than the parent. At the root, passing flow as true
    // gives them indent 2 instead of 0.
    IncreaseIndent(true, false);
    // A simple key has to stay on one line with its colon, so it is not folded however long it is.
    bool allow_breaks = !simple_key_context_;
    switch (style) {
      case Style::kPlain: WritePlain(value, allow_breaks); break;
      case Style::kSingle: WriteSingleQuoted(value, allow_breaks); break;
      case Style::kDouble: WriteDoubleQuoted(value, allow_breaks); break;
      case Style::kLiteral: WriteLiteral(value); break;
    }
    PopIndent();
  }

  void WritePlain(std::string_view value, bool allow_breaks) {
    if (!whitespace_) Put(' ');
    bool spaces = false, breaks = false;
    for (size_t i = 0; i < value.size();) {
      if (IsSpace(value, i)) {
        // The fold comes at the first single space after column 80 has been passed, so a line can
        // run over the limit. The break replaces the space and reads back as one; beside another
        // space it would lose it, so such spaces are kept.
        if (allow_breaks && !spaces && column_ > kBestWidth && !IsSpace(value, i + 1)) {
          WriteIndent();
          i += Width(At(value, i));
        } else {
          Write(value, i);
        }
        spaces = true;
      } else if (IsBreak(value, i)) {
        if (!breaks && value[i] == '\n') PutBreak();
        WriteBreak(value, i);
        indention_ = true;
        breaks = true;
      } else {
        if (breaks) WriteIndent();
        Write(value, i);
        indention_ = false;
        spaces = false;
        breaks = false;
      }
    }
    whitespace_ = false;
    indention_ = false;
  }

  void WriteSingleQuoted(std::string_view value, bool allow_breaks) {
    WriteIndicator("'", true, false, false);
    bool spaces = false, breaks = false;
    for (size_t i = 0; i < value.size();) {
      if (IsSpace(value, i)) {
        // The first and the last character are left out, so that no fold falls next to a quote
        // mark.
        if (allow_breaks && !spaces && column_ > kBestWidth && i > 0 && i < value.size() - 1 &&
            !IsSpace(value, i + 1)) {
          WriteIndent();
          i += Width(At(value, i));
        } else {
          Write(value, i);
        }
        spaces = true;
      } else if (IsBreak(value, i)) {
        if (!breaks && value[i] == '\n') PutBreak();
        WriteBreak(value, i);
        indention_ = true;
        breaks = true;
      } else {
        if (breaks) WriteIndent();
        // A quote mark inside is doubled: it's becomes 'it''s'.
        if (value[i] == '\'') Put('\'');
        Write(value, i);
        indention_ = false;
        spaces = false;
        breaks = false;
      }
    }
    WriteIndicator("'", false, false, false);
    whitespace_ = false;
    indention_ = false;
  }

  void WriteDoubleQuoted(std::string_view value, bool allow_breaks) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    WriteIndicator("\"", true, false, false);
    bool spaces = false;
    for (size_t i = 0; i < value.size();) {
      if (!IsPrintable(value, i) || IsBom(value, i) || IsBreak(value, i) || value[i] == '"' ||
          value[i] == '\\') {
        unsigned char octet = At(value, i);
        size_t w;
        char32_t v;
        if ((octet & 0x80) == 0) {
          w = 1;
          v = octet & 0x7F;
        } else if ((octet & 0xE0) == 0xC0) {
          w = 2;
          v = octet & 0x1F;
        } else if ((octet & 0xF0) == 0xE0) {
          w = 3;
          v = octet & 0x0F;
        } else {
          w = 4;
          v = octet & 0x07;
        }
        // The whole character is decoded before anything is written, because the escape names the
        // code point and not its bytes.
        for (size_t k = 1; k < w; ++k) v = (v << 6) + (At(value, i + k) & 0x3F);
        i += w;
        Put('\\');
        switch (v) {
          case 0x00: Put('0'); break;
          case 0x07: Put('a'); break;
          case 0x08: Put('b'); break;
          case 0x09: Put('t'); break;
          case 0x0A: Put('n'); break;
          case 0x0B: Put('v'); break;
          case 0x0C: Put('f'); break;
          case 0x0D: Put('r'); break;
          case 0x1B: Put('e'); break;
          case 0x22: Put('"'); break;
          case 0x5C: Put('\\'); break;
          case 0x85: Put('N'); break;
          case 0xA0: Put('_'); break;
          case 0x2028: Put('L'); break;
          case 0x2029: Put('P'); break;
          default: {
            int digits;
            if (v <= 0xFF) {
              Put('x');
              digits = 2;
            } else if (v <= 0xFFFF) {
              Put('u');
              digits = 4;
            } else {
              Put('U');
              digits = 8;
            }
            for (int k = (digits - 1) * 4; k >= 0; k -= 4) Put(kHex[(v >> k) & 0x0F]);
          }
        }
        spaces = false;
      } else if (IsSpace(value, i)) {
        if (allow_breaks && !spaces && column_ > kBestWidth && i > 0 && i < value.size() - 1) {
          WriteIndent();
          // A reader drops plain spaces at the start of a continued line. The backslash joins with
          // the space that the next turn writes, so "a  b" folded at its first space still reads
          // back with both.
          if (IsSpace(value, i + 1)) Put('\\');
          i += Width(At(value, i));
        } else {
          Write(value, i);
        }
        spaces = true;
      } else {
        Write(value, i);
        spaces = false;
      }
    }
    WriteIndicator("\"", false, false, false);
    whitespace_ = false;
    indention_ = false;
  }

  void WriteBlockScalarHints(std::string_view value) {
    // A reader takes the indentation of a literal block from its first line with text. If the
    // value starts with a space or a break, that guess could go wrong, so the indentation is given
    // as the digit 2.
    if (IsSpace(value, 0) || IsBreak(value, 0)) {
      char hint[2] = {static_cast<char>('0' + kBestIndent), 0};
      WriteIndicator(hint, false, false, false);
    }
    // The sign tells the reader what to do with the final breaks: "a\nb" has none and gets "|-",
    // "a\n" has one and gets "|", "a\n\n" gets "|+". A value that is one newline gets "|2+".
    std::string_view chomp;
    if (value.empty()) {
      chomp = "-";
    } else {
      // Continuation bytes are stepped over backwards to reach the start of the last character,
      // since some line breaks take two or three bytes.
      size_t i = value.size() - 1;
      while (i > 0 && (At(value, i) & 0xC0) == 0x80) --i;
      if (!IsBreak(value, i)) {
        chomp = "-";
      } else if (i == 0) {
        chomp = "+";
      } else {
        --i;
        while (i > 0 && (At(value, i) & 0xC0) == 0x80) --i;
        if (IsBreak(value, i)) chomp = "+";
      }
    }
    if (!chomp.empty()) WriteIndicator(chomp, false, false, false);
  }

  void WriteLiteral(std::string_view value) {
    WriteIndicator("|", true, false, false);
    WriteBlockScalarHints(value);
    PutBreak();
    indention_ = true;
    whitespace_ = true;
    // Starting as if after a break gives the first line its indentation. Empty lines are written
    // without any, since only a character that is no break calls WriteIndent.
    bool breaks = true;
    for (size_t i = 0; i < value.size();) {
      if (IsBreak(value, i)) {
        WriteBreak(value, i);
        indention_ = true;
        breaks = true;
      } else {
        if (breaks) WriteIndent();
        Write(value, i);
        indention_ = false;
        breaks = false;
      }
    }
  }

  std::string out_;
  // Characters written since the last line break; folding and WriteIndent both go by it.
  int column_ = 0;
  // Whether a token can follow without a space before it. It starts true, so that nothing is put
  // before the first one.
  bool whitespace_ = true;
  // Whether the current line holds only indentation and indicators such as "-". If it is false,
  // WriteIndent starts a new line.
  bool indention_ = true;
  // -1 means that no collection or scalar has been entered yet; WriteIndent treats it as 0.
  int indent_ = -1;
  std::vector<int> indents_;
  int flow_level_ = 0;
  bool root_context_ = false;
  bool sequence_context_ = false;
  bool mapping_context_ = false;
  bool simple_key_context_ = false;
};

template <class J>
std::string Emit(const J& v) {
  // Each call takes a new Emitter, so no column or indentation is carried over from an earlier
  // document.
  return Emitter<J>().Document(v);
}

}  // namespace

// Keys of this type come out in KeyLess order, while those of the ordered type below keep the
// order in which the object holds them.
std::string Marshal(const nlohmann::json& v) { return Emit(v); }
std::string Marshal(const nlohmann::ordered_json& v) { return Emit(v); }

// The same order that Marshal gives the keys of an nlohmann::json object, for callers that have to
// match it. Both strings are decoded on each call, which costs time in a large sort.
bool MapKeyLess(std::string_view a, std::string_view b) { return KeyLess(Runes(a), Runes(b)); }

}  // namespace cv::yaml
