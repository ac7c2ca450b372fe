// Go text/template's lexer.
#include "platform/kubectl/printers/template_lex.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "platform/base/text.h"

namespace cv::kubectl::gotemplate {

namespace {

// Splits Go template source into a flat list of items for a later stage to consume. Lex runs a
// Lexer whose loop alternates between Text, which collects literal text up to the next "{{", and
// InsideAction, which reads one token at a time until "}}"; inside_ selects between them. The
// handlers share a pending token, the bytes from start_ to pos_, which Emit turns into an item and
// Ignore drops. A handler returns false to stop the loop, so the list ends with either kEOF or
// kError.
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Bytes from 0x80 up count as word characters, so UTF-8 names pass through whole without being
// decoded. The -1 that Peek returns at the end of input does not match.
bool IsAlnum(int c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

std::string FormatU(unsigned char c) {
  std::string out = fmt::format("U+{:04X}", c);
  if (c >= 0x20 && c < 0x7F) out += fmt::format(" '{}'", static_cast<char>(c));
  return out;
}

class Lexer {
 public:
  explicit Lexer(std::string_view in) : in_(in) {}

  std::vector<Item> Run() {
    std::vector<Item> items;
    while (true) {
      bool more = inside_ ? InsideAction(items) : Text(items);
      if (!more) break;
    }
    return items;
  }

 private:
  static constexpr std::string_view kLeft = "{{", kRight = "}}";

  // The whitespace after the dash is required: "{{- 3}}" trims, while "{{-3}}" holds the number
  // -3.
  static bool LeftTrim(std::string_view s) { return s.size() >= 2 && s[0] == '-' && IsSpace(s[1]); }
  // Matches only the whitespace and dash; callers must check for "}}" after them.
  static bool RightTrim(std::string_view s) { return s.size() >= 2 && IsSpace(s[0]) && s[1] == '-'; }
  std::string_view Rest() const { return in_.substr(pos_); }

  void Emit(std::vector<Item>& items, It t) {
    items.push_back({t, start_, std::string(in_.substr(start_, pos_ - start_)), line_});
    for (size_t i = start_; i < pos_; ++i) line_ += in_[i] == '\n';
    start_ = pos_;
  }
  // Adds the message as the last item, placed at the start of the pending token, and returns false
  // so that handlers can return it directly and end Run.
  bool Error(std::vector<Item>& items, std::string msg) {
    items.push_back({It::kError, start_, std::move(msg), line_});
    return false;
  }
  void Ignore() {
    // Dropped bytes still have their newlines counted, or later items would carry line numbers
    // that are too low.
    for (size_t i = start_; i < pos_; ++i) line_ += in_[i] == '\n';
    start_ = pos_;
  }
  // The unsigned cast keeps bytes from 0x80 up from turning negative and being confused with the
  // -1 for end of input.
  int Peek() const { return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_]) : -1; }
  int Next() {
    if (pos_ >= in_.size()) {
      width_ = 0;
      return -1;
    }
    width_ = 1;
    return static_cast<unsigned char>(in_[pos_++]);
  }
  // Undoes only the latest Next, and only once. After a Next at the end of input width_ is 0, so
  // nothing moves.
  void Backup() { pos_ -= width_; }

  // The first flag says a closing delimiter is next, the second that it is the trimming form, such
  // as " -}}".
  std::pair<bool, bool> AtRightDelim() const {
    std::string_view r = Rest();
    if (RightTrim(r) && r.substr(2).starts_with(kRight)) return {true, true};
    if (r.starts_with(kRight)) return {true, false};
    return {false, false};
  }
  // Tells whether a word may end here. End of input counts too, so InsideAction gets to report the
  // unclosed action.
  bool AtTerminator() const {
    int r = Peek();
    if (IsSpace(r)) return true;
    switch (r) {
      case -1: case '.': case ',': case '|': case ':': case ')': case '(':
        return true;
    }
    return Rest().starts_with(kRight);
  }

  bool Text(std::vector<Item>& items) {
    auto x = Rest().find(kLeft);
    if (x != std::string_view::npos) {
      if (x > 0) {
        pos_ += x;
        size_t trim = 0;
        // With "a  {{- x}}", pos_ is 3 at the delimiter and trim becomes 2, so the emitted text is
        // "a". Text made only of whitespace yields no item.
        if (LeftTrim(in_.substr(pos_ + 2))) {
          while (trim < pos_ - start_ && IsSpace(in_[pos_ - trim - 1])) ++trim;
        }
        pos_ -= trim;
        if (pos_ > start_) {
          Emit(items, It::kText);
        }
        // Steps back over the trimmed whitespace so that Ignore counts its newlines.
        pos_ += trim;
        Ignore();
      }
      return LeftDelim(items);
    }
    pos_ = in_.size();
    if (pos_ > start_) Emit(items, It::kText);
    Emit(items, It::kEOF);
    return false;
  }

  bool LeftDelim(std::vector<Item>& items) {
    pos_ += 2;
    bool trim = LeftTrim(Rest());
    size_t after = trim ? 2 : 0;
    // A comment must follow the delimiter or its trim marker at once. It yields no item and leaves
    // inside_ false, so Run goes back to Text.
    if (in_.substr(pos_ + after).starts_with("/*")) {
      pos_ += after;
      Ignore();
      pos_ += 2;
      auto x = Rest().find("*/");
      if (x == std::string_view::npos) return Error(items, "unclosed comment");
      pos_ += x + 2;
      auto [delim, trim_space] = AtRightDelim();
      if (!delim) return Error(items, "comment ends before closing delimiter");
      if (trim_space) pos_ += 2;
      pos_ += 2;
      if (trim_space) {
        while (pos_ < in_.size() && IsSpace(in_[pos_])) ++pos_;
      }
      Ignore();
      return true;
    }
    // Emitted before the trim marker is skipped, so the item's text is just "{{".
    Emit(items, It::kLeftDelim);
    pos_ += after;
    Ignore();
    inside_ = true;
    paren_ = 0;
    return true;
  }

  bool RightDelim(std::vector<Item>& items) {
    auto [delim, trim] = AtRightDelim();
    (void)delim;
    // Drops the whitespace and dash first, so the item's text is just "}}". Whitespace after the
    // delimiter is dropped below, before Text can collect it.
    if (trim) {
      pos_ += 2;
      Ignore();
    }
    pos_ += 2;
    Emit(items, It::kRightDelim);
    if (trim) {
      while (pos_ < in_.size() && IsSpace(in_[pos_])) ++pos_;
      Ignore();
    }
    inside_ = false;
    return true;
  }

  bool InsideAction(std::vector<Item>& items) {
    // Checked before any byte is consumed; otherwise " -}}" would be read as a space followed by a
    // number.
    auto [delim, trim] = AtRightDelim();
    (void)trim;
    if (delim) {
      if (paren_ == 0) return RightDelim(items);
      return Error(items, "unclosed left paren");
    }
    int r = Next();
    if (r == -1) return Error(items, "unclosed action");
    if (IsSpace(r)) {
      Backup();
      return Space(items);
    }
    switch (r) {
      case '=': Emit(items, It::kAssign); return true;
      case ':':
        if (Next() != '=') return Error(items, "expected :=");
        Emit(items, It::kDeclare);
        return true;
      case '|': Emit(items, It::kPipe); return true;
      case '"': return Quote(items);
      case '`': return RawQuote(items);
      case '$': return Variable(items);
      case '\'': return CharConst(items);
      case '(': ++paren_; Emit(items, It::kLeftParen); return true;
      case ')':
        if (--paren_ < 0) return Error(items, "unexpected right paren");
        Emit(items, It::kRightParen);
        return true;
      default: break;
    }
    if (r == '.') {
      // The byte after the dot decides: ".5" is a number, ".Name" a field and ". " a bare dot.
      if (pos_ < in_.size() && (in_[pos_] < '0' || in_[pos_] > '9')) return FieldOrVariable(items, It::kField);
      Backup();
      return Number(items);
    }
    if (r == '+' || r == '-' || (r >= '0' && r <= '9')) {
      Backup();
      return Number(items);
    }
    if (IsAlnum(r)) {
      Backup();
      return Identifier(items);
    }
    if (r < 0x7F && r >= 0x20) {
      Emit(items, It::kChar);
      return true;
    }
    return Error(items, "unrecognized character in action: " + FormatU(static_cast<unsigned char>(r)));
  }

  bool Space(std::vector<Item>& items) {
    int n = 0;
    while (IsSpace(Peek())) {
      Next();
      ++n;
    }
    // The last space may belong to a trimming delimiter. For "  -}}" both spaces are read, one is
    // given back, and the emitted item holds one space; the next InsideAction call then sees "
    // -}}".
    if (RightTrim(in_.substr(pos_ - 1)) && in_.substr(pos_ + 1).starts_with(kRight)) {
      Backup();
      if (n == 1) return RightDelim(items);
    }
    Emit(items, It::kSpace);
    return true;
  }

  bool Identifier(std::vector<Item>& items) {
    while (IsAlnum(Peek())) Next();
    std::string_view word = in_.substr(start_, pos_ - start_);
    if (!AtTerminator()) {
      // Next cannot run off the end here, since AtTerminator accepts end of input, so in_[pos_ -
      // 1] is the offending byte.
      Next();
      return Error(items, "bad character " + FormatU(static_cast<unsigned char>(in_[pos_ - 1])));
    }
    static const std::map<std::string_view, It> kKeys = {
        {"block", It::kBlock}, {"break", It::kBreak}, {"continue", It::kContinue}, {"define", It::kDefine},
        {"else", It::kElse}, {"end", It::kEnd}, {"if", It::kIf}, {"range", It::kRange}, {"nil", It::kNil},
        {"template", It::kTemplate}, {"with", It::kWith}};
    if (auto k = kKeys.find(word); k != kKeys.end()) {
      Emit(items, k->second);
    } else if (word == "true" || word == "false") {
      Emit(items, It::kBool);
    } else {
      Emit(items, It::kIdentifier);
    }
    return true;
  }

  // The leading '.' or '$' is already consumed. A name stops at the next dot, so "$x.Name" becomes
  // the variable "$x" and then the field ".Name".
  bool FieldOrVariable(std::vector<Item>& items, It t) {
    if (AtTerminator()) {
      Emit(items, t == It::kVariable ? It::kVariable : It::kDot);
      return true;
    }
    while (IsAlnum(Peek())) Next();
    if (!AtTerminator()) {
      Next();
      return Error(items, "bad character " + FormatU(static_cast<unsigned char>(in_[pos_ - 1])));
    }
    Emit(items, t);
    return true;
  }

  bool Variable(std::vector<Item>& items) {
    if (AtTerminator()) {
      Emit(items, It::kVariable);
      return true;
    }
    return FieldOrVariable(items, It::kVariable);
  }

  bool Quote(std::vector<Item>& items) {
    while (true) {
      int r = Next();
      // A backslash shields the next byte, so \" does not close the string. A newline or end of
      // input after it still falls through to the error. The item keeps its quotes and escapes
      // undecoded.
      if (r == '\\') {
        r = Next();
        if (r != -1 && r != '\n') continue;
      }
      if (r == -1 || r == '\n') return Error(items, "unterminated quoted string");
      if (r == '"') break;
    }
    Emit(items, It::kString);
    return true;
  }

  // Backslashes mean nothing here and newlines are allowed; Emit counts them.
  bool RawQuote(std::vector<Item>& items) {
    while (true) {
      int r = Next();
      if (r == -1) return Error(items, "unterminated raw quoted string");
      if (r == '`') break;
    }
    Emit(items, It::kRawString);
    return true;
  }

  // Looks only for the closing quote, so the length and escapes of the constant are not checked
  // here.
  bool CharConst(std::vector<Item>& items) {
    while (true) {
      int r = Next();
      if (r == '\\') {
        r = Next();
        if (r != -1 && r != '\n') continue;
      }
      if (r == -1 || r == '\n') return Error(items, "unterminated character constant");
      if (r == '\'') break;
    }
    Emit(items, It::kCharConstant);
    return true;
  }

  // Moves pos_ without setting width_, so Backup must not be used to undo it.
  bool Accept(std::string_view set) {
    if (pos_ < in_.size() && set.find(in_[pos_]) != std::string_view::npos) {
      ++pos_;
      return true;
    }
    return false;
  }
  void AcceptRun(std::string_view set) {
    while (Accept(set)) {
    }
  }

  // Checks the rough shape only and computes no value. A prefix such as "0x" swaps the digit set,
  // while "0755" keeps the decimal one.
  bool Number(std::vector<Item>& items) {
    Accept("+-");
    std::string_view digits = "0123456789_";
    if (Accept("0")) {
      if (Accept("xX")) {
        digits = "0123456789abcdefABCDEF_";
      } else if (Accept("oO")) {
        digits = "01234567_";
      } else if (Accept("bB")) {
        digits = "01_";
      }
    }
    AcceptRun(digits);
    if (Accept(".")) AcceptRun(digits);
    // Size 11 identifies the decimal set, ten digits plus the underscore; the others have 23, 9
    // and 3. In hex, 'e' is a digit, not an exponent.
    if (digits.size() == 11 && Accept("eE")) {
      Accept("+-");
      AcceptRun("0123456789_");
    }
    if (IsAlnum(Peek())) {
      // Takes in the offending byte so the message shows it: "12ab" is reported as "12a".
      Next();
      return Error(items, "bad number syntax: " + GoQuote(in_.substr(start_, pos_ - start_)));
    }
    Emit(items, It::kNumber);
    return true;
  }

  // A view, so the source text must outlive the Lexer.
  std::string_view in_;
  size_t pos_ = 0;
  size_t start_ = 0;
  // Line of start_, not of pos_; it advances only in Emit and Ignore.
  int line_ = 1;
  size_t width_ = 0;
  bool inside_ = false;
  // Parentheses open in the current action; LeftDelim resets it, and it must be 0 when
  // InsideAction meets the closing delimiter.
  int paren_ = 0;
};

}  // namespace

std::vector<Item> Lex(std::string_view text) { return Lexer(text).Run(); }

}  // namespace cv::kubectl::gotemplate
