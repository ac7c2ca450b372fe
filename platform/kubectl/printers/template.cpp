// Go text/template over the JSON DOM.
#include "platform/kubectl/printers/template.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "platform/base/base64.h"
#include "platform/base/text.h"
#include "platform/json/writer.h"
#include "platform/kubectl/printers/template_internal.h"

namespace cv::kubectl {

using nlohmann::json;

namespace {

// ---- lexer -------------------------------------------------------------------

enum class It {
  // Order matters: ItemString shows every kind from kBlock on as a word in angle brackets, so a
  // new keyword goes after kBlock and any other new kind before it.
  kError, kBool, kChar, kCharConstant, kAssign, kDeclare, kEOF, kField, kIdentifier, kLeftDelim,
  kLeftParen, kNumber, kPipe, kRawString, kRightDelim, kRightParen, kSpace, kString, kText, kVariable,
  // keywords
  kBlock, kBreak, kContinue, kDot, kDefine, kElse, kEnd, kIf, kNil, kRange, kTemplate, kWith,
};

// One token. The value is the source text as written, quotes included, except for kError, where it
// is the message. Position is a byte offset into the whole template, and the line is the one the
// token starts on.
struct Item {
  It type;
  size_t pos;
  std::string val;
  int line;
};

// Takes an int so that the -1 of Peek at the end of input can be passed and is simply not a space.
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Bytes from 0x80 up count as letters, which keeps UTF-8 names in one piece without decoding them.
bool IsAlnum(int c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// Names a byte for error texts: '%' becomes U+0025 '%', while a control byte gets only its number.
std::string FormatU(unsigned char c) {
  std::string out = fmt::format("U+{:04X}", c);
  if (c >= 0x20 && c < 0x7F) out += fmt::format(" '{}'", static_cast<char>(c));
  return out;
}

// Cuts the template into a flat list of items. The bytes between start_ and pos_ are the token
// being read; Emit and Ignore both close it by moving start_ up. The flag inside_ chooses between
// plain text and the inside of an action. The input is only viewed and must outlive the lexer, but
// items hold copies.
class Lexer {
 public:
  explicit Lexer(std::string_view in) : in_(in) {}

  // Each step adds items and returns whether to go on. It stops after kEOF or kError, so the list
  // is never empty and ends in one of the two, which TreeParser counts on when it stays on the
  // last item.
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

  // The blank after the dash is required: {{- 3}} trims, while {{-3}} is the number minus three.
  static bool LeftTrim(std::string_view s) { return s.size() >= 2 && s[0] == '-' && IsSpace(s[1]); }
  static bool RightTrim(std::string_view s) { return s.size() >= 2 && IsSpace(s[0]) && s[1] == '-'; }
  std::string_view Rest() const { return in_.substr(pos_); }

  // The item gets the line of its first byte; only then are its newlines counted. A raw string
  // over three lines is thus reported where it begins.
  void Emit(std::vector<Item>& items, It t) {
    items.push_back({t, start_, std::string(in_.substr(start_, pos_ - start_)), line_});
    for (size_t i = start_; i < pos_; ++i) line_ += in_[i] == '\n';
    start_ = pos_;
  }
  // Puts the message where the text would be and returns false, which ends Run. The parser raises
  // it when it gets to this item.
  bool Error(std::vector<Item>& items, std::string msg) {
    items.push_back({It::kError, start_, std::move(msg), line_});
    return false;
  }
  // Drops the pending bytes but still counts their newlines, or later error lines would be too low
  // after comments and trimmed blanks.
  void Ignore() {
    for (size_t i = start_; i < pos_; ++i) line_ += in_[i] == '\n';
    start_ = pos_;
  }
  // The cast to unsigned char keeps bytes from 0x80 up positive, so they can't be mistaken for the
  // -1 that marks the end.
  int Peek() const { return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_]) : -1; }
  // Sets width_ to 0 at the end of input, so that a Backup after a failed read moves nothing.
  int Next() {
    if (pos_ >= in_.size()) {
      width_ = 0;
      return -1;
    }
    width_ = 1;
    return static_cast<unsigned char>(in_[pos_++]);
  }
  // Undoes one Next only; a second call in a row would step back by the same width again.
  void Backup() { pos_ -= width_; }

  // Returns whether a closing delimiter stands here and whether it trims. The trimming form is
  // tested first because it begins with a blank, which would otherwise be read as a plain space.
  std::pair<bool, bool> AtRightDelim() const {
    std::string_view r = Rest();
    if (RightTrim(r) && r.substr(2).starts_with(kRight)) return {true, true};
    if (r.starts_with(kRight)) return {true, false};
    return {false, false};
  }
  // Tells what may follow a word, field or variable. The dot is in the list, so .a.b is read as
  // two fields, .a and .b, which Operand joins again.
  bool AtTerminator() const {
    int r = Peek();
    if (IsSpace(r)) return true;
    switch (r) {
      case -1: case '.': case ',': case '|': case ':': case ')': case '(':
        return true;
    }
    return Rest().starts_with(kRight);
  }

  // Reads up to the next opening delimiter, or to the end of input, where it emits the last text
  // and kEOF.
  bool Text(std::vector<Item>& items) {
    auto x = Rest().find(kLeft);
    if (x != std::string_view::npos) {
      if (x > 0) {
        pos_ += x;
        size_t trim = 0;
        // A trimming delimiter takes the blanks before it out of the text. The count is bounded by
        // start_, so it can't reach into an earlier token.
        if (LeftTrim(in_.substr(pos_ + 2))) {
          while (trim < pos_ - start_ && IsSpace(in_[pos_ - trim - 1])) ++trim;
        }
        // Steps back over the blanks to emit the text without them, then forward again to drop
        // them. For "ab  {{- .x}}" the trim is 2: the text item is "ab" and the lexer stands at
        // the delimiter again. Text of nothing but blanks gives no item.
        pos_ -= trim;
        if (pos_ > start_) {
          Emit(items, It::kText);
        }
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
    // Comments are handled before anything is emitted, so they leave no trace in the item list and
    // inside_ stays false.
    if (in_.substr(pos_ + after).starts_with("/*")) {
      pos_ += after;
      Ignore();
      pos_ += 2;
      auto x = Rest().find("*/");
      if (x == std::string_view::npos) return Error(items, "unclosed comment");
      pos_ += x + 2;
      // The closing delimiter must follow the end of the comment at once, with or without the trim
      // marker; a comment can't share its action with a command.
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
    Emit(items, It::kLeftDelim);
    // Skips the dash and its blank after the delimiter was emitted, so the item's text is the bare
    // delimiter in both forms.
    pos_ += after;
    Ignore();
    inside_ = true;
    paren_ = 0;
    return true;
  }

  // Needs AtRightDelim to hold at pos_. With trimming it drops the blank and dash, emits the
  // delimiter, then swallows all whitespace that follows, newlines included.
  bool RightDelim(std::vector<Item>& items) {
    auto [delim, trim] = AtRightDelim();
    (void)delim;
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

  // Reads one token of an action. The closing delimiter comes first, because its trimming form
  // starts with a blank and a dash that the cases below would take for a space and a number.
  bool InsideAction(std::vector<Item>& items) {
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
    // A dot followed by a digit starts a number such as .5; before another character it is a field
    // or the lone dot.
    if (r == '.') {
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
    // Other printable characters become items of their own and are left to the parser, which has a
    // use for the comma in range declarations.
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
    // The last blank of the run may belong to a trimming delimiter, so it is looked at again
    // together with what follows.
    if (RightTrim(in_.substr(pos_ - 1)) && in_.substr(pos_ + 1).starts_with(kRight)) {
      Backup();
      // With more than one blank, all but the last become the space item and the next step finds
      // the delimiter: in "{{.x  -}}" one blank is emitted and the other starts the trim marker. A
      // single blank would leave an empty item, so it goes straight to the delimiter.
      if (n == 1) return RightDelim(items);
    }
    Emit(items, It::kSpace);
    return true;
  }

  bool Identifier(std::vector<Item>& items) {
    while (IsAlnum(Peek())) Next();
    std::string_view word = in_.substr(start_, pos_ - start_);
    // Tested before the keyword lookup, so a word running into a wrong character, as in if%, is an
    // error rather than a keyword.
    if (!AtTerminator()) {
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

  // Called with the dot or dollar sign already read. If nothing follows, the item is the lone dot
  // or the variable $; otherwise it covers the sign and the name.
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

  // Only finds the end of the string; the quotes and escapes stay in the item, and Unquote decodes
  // them in the parser.
  bool Quote(std::vector<Item>& items) {
    while (true) {
      int r = Next();
      if (r == '\\') {
        r = Next();
        // The character after a backslash is skipped, so \" does not end the string. A newline or
        // the end of input falls through to the error even after a backslash.
        if (r != -1 && r != '\n') continue;
      }
      if (r == -1 || r == '\n') return Error(items, "unterminated quoted string");
      if (r == '"') break;
    }
    Emit(items, It::kString);
    return true;
  }

  // Backslashes mean nothing here and newlines are allowed; only the next backquote ends the
  // string.
  bool RawQuote(std::vector<Item>& items) {
    while (true) {
      int r = Next();
      if (r == -1) return Error(items, "unterminated raw quoted string");
      if (r == '`') break;
    }
    Emit(items, It::kRawString);
    return true;
  }

  // Accepts any number of characters between the quotes; NumberNode refuses all but one.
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

  // Checks the rough shape only. The value, its base and its range are worked out from the text in
  // NumberNode, so a lone sign passes here and fails there.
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
    // Eleven is the size of the decimal digit set with its underscore, so this admits an exponent
    // for decimal numbers only; in a hexadecimal number the e was already taken as a digit.
    if (digits.size() == 11 && Accept("eE")) {
      Accept("+-");
      AcceptRun("0123456789_");
    }
    // Includes the offending character in the message, so 3k is reported as "3k".
    if (IsAlnum(Peek())) {
      Next();
      return Error(items, "bad number syntax: " + GoQuote(in_.substr(start_, pos_ - start_)));
    }
    Emit(items, It::kNumber);
    return true;
  }

  std::string_view in_;
  size_t pos_ = 0;
  // Start of the token being read; everything before it is already emitted or dropped.
  size_t start_ = 0;
  // Line of start_, from 1. It is moved only by Emit and Ignore.
  int line_ = 1;
  size_t width_ = 0;
  bool inside_ = false;
  // Open parentheses in the current action. It must be back at 0 at the closing delimiter and is
  // reset at each opening one.
  int paren_ = 0;
};

// ---- tree ---------------------------------------------------------------------

enum class NT {
  kList, kText, kAction, kIf, kRange, kWith, kTemplate, kBreak, kContinue, kElse, kEnd, kPipe, kCommand,
  kField, kChain, kIdentifier, kVariable, kDot, kNil, kBool, kNumber, kString
};

struct TNode;
using NodePtr = std::unique_ptr<TNode>;

// One struct serves all node types, and the type decides which fields mean something. A node owns
// its children, so dropping the root frees the tree. Position is the byte offset from which
// State::Errorf works out line and column.
struct TNode {
  NT type;
  size_t pos = 0;
  int line = 0;
  std::string text;                // text, identifier, template name, number text, string value
  std::string quoted;              // string token as written
  std::vector<std::string> ident;  // field, variable, chain fields
  std::vector<NodePtr> nodes;      // list items, command args, pipe commands
  std::vector<NodePtr> decl;       // pipe declarations
  bool is_assign = false;
  // The pipe of an action or control, its body, its else body, and the operand whose fields a
  // chain reads.
  NodePtr pipe, list, else_list, node;
  bool bool_value = false;
  // A number may be several at once: 1 is both int and float, 'a' is all three. IdealConstant
  // picks one by how the number was written.
  bool is_int = false, is_float = false, is_char = false;
  int64_t int_value = 0;
  double float_value = 0;

  std::string String() const;
};

NodePtr NewNode(NT t, size_t pos, int line = 0) {
  auto n = std::make_unique<TNode>();
  n->type = t;
  n->pos = pos;
  n->line = line;
  return n;
}

// Rebuilds source-like text for error messages. Spacing is normalized, and if, range and with show
// only their opening action, not the body.
std::string TNode::String() const {
  auto join = [](const std::vector<std::string>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out += '.';
      out += v[i];
    }
    return out;
  };
  switch (type) {
    case NT::kField: return "." + join(ident);
    case NT::kVariable: return join(ident);
    case NT::kChain: {
      // The parentheses are not stored in the tree, so they are put back around a nested pipe here
      // and in the command case.
      std::string s = node->type == NT::kPipe ? "(" + node->String() + ")" : node->String();
      for (const auto& f : ident) s += "." + f;
      return s;
    }
    case NT::kIdentifier: return text;
    case NT::kDot: return ".";
    case NT::kNil: return "nil";
    case NT::kBool: return bool_value ? "true" : "false";
    case NT::kNumber: return text;
    case NT::kString: return quoted;
    case NT::kText: return text;
    case NT::kCommand: {
      std::string s;
      for (size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0) s += ' ';
        if (nodes[i]->type == NT::kPipe) {
          s += "(" + nodes[i]->String() + ")";
        } else {
          s += nodes[i]->String();
        }
      }
      return s;
    }
    case NT::kPipe: {
      std::string s;
      if (!decl.empty()) {
        for (size_t i = 0; i < decl.size(); ++i) {
          if (i > 0) s += ", ";
          s += decl[i]->String();
        }
        s += is_assign ? " = " : " := ";
      }
      for (size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0) s += " | ";
        s += nodes[i]->String();
      }
      return s;
    }
    case NT::kAction: return "{{" + pipe->String() + "}}";
    case NT::kIf: return "{{if " + pipe->String() + "}}";
    case NT::kRange: return "{{range " + pipe->String() + "}}";
    case NT::kWith: return "{{with " + pipe->String() + "}}";
    case NT::kTemplate: return "{{template " + GoQuote(text) + (pipe ? " " + pipe->String() : "") + "}}";
    case NT::kBreak: return "{{break}}";
    case NT::kContinue: return "{{continue}}";
    case NT::kElse: return "{{else}}";
    case NT::kEnd: return "{{end}}";
    case NT::kList: {
      std::string s;
      for (const auto& n : nodes) s += n->String();
      return s;
    }
  }
  return "";
}

// Thrown by TreeParser::Errorf from any depth of the descent and turned into a failed Result in
// GoTemplate::Parse.
struct ParseError {
  std::string msg;
};

// The names Term accepts; any other is refused when the template is parsed. A name added here also
// needs its branch in State, where "and" and "or" are in EvalFunction and the rest in Call. The
// last two are additions to the standard functions of Go templates.
const std::set<std::string_view>& Builtins() {
  static const std::set<std::string_view> kFuncs = {
      "and", "or", "not", "len", "index", "slice", "print", "printf", "println", "html", "js", "urlquery",
      "eq", "ne", "lt", "le", "gt", "ge", "call", "exists", "base64decode"};
  return kFuncs;
}

// Recursive descent over the lexer's items. Parse returns the body of the main template, while
// bodies of define and block go straight into set_. Variables are checked against vars_, a stack
// of names that each control structure cuts back when it ends.
class TreeParser {
 public:
  TreeParser(std::string name, std::vector<Item> items, std::map<std::string, NodePtr>& set)
      : name_(std::move(name)), items_(std::move(items)), set_(set) {}

  NodePtr Parse() {
    vars_ = {"$"};
    auto root = NewNode(NT::kList, Peek().pos);
    while (Peek().type != It::kEOF) {
      if (Peek().type == It::kLeftDelim) {
        // Telling a define from another action takes two items of lookahead, so the position is
        // saved and restored when the action turns out to be something else. Definitions are
        // recognized at this level only.
        size_t save = i_;
        NextTok();
        if (NextNonSpace().type == It::kDefine) {
          ParseDefinition();
          continue;
        }
        i_ = save;
      }
      NodePtr n = TextOrAction();
      // At the top level nothing is open that an end or else could belong to.
      if (n->type == NT::kEnd || n->type == NT::kElse) Errorf("unexpected " + n->String());
      root->nodes.push_back(std::move(n));
    }
    return root;
  }

 private:
  // Reports the line of the last item taken, not the one being looked at, so an error at a peeked
  // token names the line the parser had reached.
  [[noreturn]] void Errorf(const std::string& msg) {
    int line = cur_ < items_.size() ? items_[cur_].line : (items_.empty() ? 1 : items_.back().line);
    throw ParseError{fmt::format("template: {}:{}: {}", name_, line, msg)};
  }

  // An error of the lexer surfaces only when the parser gets to its item; a syntax error earlier
  // in the text is reported first.
  const Item& Peek() {
    if (items_[i_].type == It::kError) {
      cur_ = i_;
      Errorf(items_[i_].val);
    }
    return items_[i_];
  }
  // Never moves beyond the last item, so Peek always has one to look at. The returned reference
  // stays good after later calls because the list does not change during parsing.
  const Item& NextTok() {
    const Item& it = Peek();
    cur_ = i_;
    if (i_ + 1 < items_.size()) ++i_;
    return it;
  }
  void Backup() {
    if (i_ > 0) --i_;
  }
  const Item& NextNonSpace() {
    while (Peek().type == It::kSpace) NextTok();
    return NextTok();
  }
  const Item& PeekNonSpace() {
    while (Peek().type == It::kSpace) NextTok();
    return Peek();
  }

  // Shortens tokens of more than ten bytes, so a long text does not fill the error message.
  static std::string ItemString(const Item& it) {
    switch (it.type) {
      case It::kEOF: return "EOF";
      case It::kError: return it.val;
      default: break;
    }
    if (it.type >= It::kBlock) return "<" + it.val + ">";
    if (it.val.size() > 10) return GoQuote(it.val.substr(0, 10)) + "...";
    return GoQuote(it.val);
  }
  [[noreturn]] void Unexpected(const Item& it, std::string_view context) {
    if (it.type == It::kError) {
      std::string extra;
      if (it.val == "unclosed action" || it.val.starts_with("unterminated")) extra = "";
      Errorf(it.val);
    }
    Errorf("unexpected " + ItemString(it) + " in " + std::string(context));
  }
  const Item& Expect(It t, std::string_view context) {
    const Item& it = NextNonSpace();
    if (it.type != t) Unexpected(it, context);
    return it;
  }

  NodePtr TextOrAction() {
    const Item& it = NextNonSpace();
    switch (it.type) {
      case It::kText: {
        auto n = NewNode(NT::kText, it.pos, it.line);
        n->text = it.val;
        return n;
      }
      case It::kLeftDelim:
        return Action();
      default:
        Unexpected(it, "input");
    }
  }

  // Starts after the opening delimiter. Keywords go to their own parsers; anything else is a
  // pipeline whose value is printed.
  NodePtr Action() {
    const Item& tok = NextNonSpace();
    switch (tok.type) {
      case It::kBlock: return BlockControl();
      case It::kBreak:
      case It::kContinue: {
        bool brk = tok.type == It::kBreak;
        // The depth is raised only while the body of a range is read, so a break in an if inside a
        // range is accepted.
        if (range_depth_ == 0) Errorf(brk ? "{{break}} outside {{range}}" : "{{continue}} outside {{range}}");
        auto n = NewNode(brk ? NT::kBreak : NT::kContinue, tok.pos, tok.line);
        Expect(It::kRightDelim, brk ? "{{break}}" : "{{continue}}");
        return n;
      }
      case It::kElse: {
        const Item& p = PeekNonSpace();
        // The if or with is left unread, which is how Control recognizes an else-if chain.
        if (p.type == It::kIf || p.type == It::kWith) return NewNode(NT::kElse, p.pos, p.line);
        const Item& t = Expect(It::kRightDelim, "else");
        return NewNode(NT::kElse, t.pos, t.line);
      }
      case It::kEnd: {
        const Item& t = Expect(It::kRightDelim, "end");
        return NewNode(NT::kEnd, t.pos, t.line);
      }
      case It::kIf: return Control(NT::kIf, "if");
      case It::kRange: return Control(NT::kRange, "range");
      case It::kWith: return Control(NT::kWith, "with");
      case It::kTemplate: return TemplateControl();
      default: break;
    }
    // The token already belongs to the pipeline, so it is put back for Pipeline to read.
    Backup();
    const Item& t = Peek();
    auto n = NewNode(NT::kAction, t.pos, t.line);
    n->pipe = Pipeline("command", It::kRightDelim);
    return n;
  }

  // Template names are string literals fixed at parse time; a variable or field in their place is
  // an error.
  std::string TemplateName(const Item& tok, std::string_view context) {
    if (tok.type == It::kString || tok.type == It::kRawString) {
      auto s = Unquote(tok.val);
      if (!s) Errorf("invalid syntax");
      return *s;
    }
    Unexpected(tok, context);
  }

  NodePtr TemplateControl() {
    const Item& tok = NextNonSpace();
    auto n = NewNode(NT::kTemplate, tok.pos, tok.line);
    n->text = TemplateName(tok, "template clause");
    // The argument is optional. Without it the pipe stays null and the called template runs with
    // no data.
    if (NextNonSpace().type != It::kRightDelim) {
      Backup();
      n->pipe = Pipeline("template clause", It::kRightDelim);
    }
    return n;
  }

  // A block is a definition and a call in one: the body is stored under its name, and the node
  // returned calls it with the pipeline's value.
  NodePtr BlockControl() {
    const Item& tok = NextNonSpace();
    std::string name = TemplateName(tok, "block clause");
    auto n = NewNode(NT::kTemplate, tok.pos, tok.line);
    n->text = name;
    n->pipe = Pipeline("block clause", It::kRightDelim);
    // The body runs as a template of its own, where only $ exists. Hiding the outer variables here
    // makes their use a parse error instead of a failure during execution.
    auto saved = vars_;
    vars_ = {"$"};
    auto [list, end] = ItemList();
    if (end->type != NT::kEnd) Errorf("unexpected " + end->String() + " in block clause");
    vars_ = saved;
    set_[name] = std::move(list);
    return n;
  }

  // Takes the rest of a definition after its keyword. A later definition of the same name replaces
  // the earlier one.
  void ParseDefinition() {
    const Item& tok = NextNonSpace();
    std::string name = TemplateName(tok, "define clause");
    Expect(It::kRightDelim, "define clause");
    auto saved = vars_;
    vars_ = {"$"};
    auto [list, end] = ItemList();
    if (end->type != NT::kEnd) Errorf("unexpected " + end->String() + " in define clause");
    vars_ = saved;
    set_[name] = std::move(list);
  }

  // Reads until an end or else and returns it beside the list, because only the caller knows which
  // of the two is allowed. Running out of items means that a structure was never closed.
  std::pair<NodePtr, NodePtr> ItemList() {
    auto list = NewNode(NT::kList, PeekNonSpace().pos);
    while (PeekNonSpace().type != It::kEOF) {
      NodePtr n = TextOrAction();
      if (n->type == NT::kEnd || n->type == NT::kElse) return {std::move(list), std::move(n)};
      list->nodes.push_back(std::move(n));
    }
    Errorf("unexpected EOF");
  }

  // Shared by if, range and with. Pipeline, body and else body are parsed in turn, and the node
  // takes its position from the pipeline.
  NodePtr Control(NT type, std::string_view context) {
    // Taken before the pipeline is parsed, so the cut at the end also removes variables declared
    // in it, such as $i and $v of a range.
    size_t mark = vars_.size();
    auto n = NewNode(type, 0);
    n->pipe = Pipeline(context, It::kRightDelim);
    n->pos = n->pipe->pos;
    n->line = n->pipe->line;
    if (type == NT::kRange) ++range_depth_;
    auto [list, next] = ItemList();
    // Lowered before the else body, which runs when there were no elements: a break there needs
    // another range around it.
    if (type == NT::kRange) --range_depth_;
    n->list = std::move(list);
    if (next->type == NT::kElse) {
      // In an else-if chain the inner control becomes the only item of the else list and consumes
      // the single end that closes them all. The same goes for else-with.
      if ((type == NT::kIf && Peek().type == It::kIf) || (type == NT::kWith && Peek().type == It::kWith)) {
        NextTok();
        auto else_list = NewNode(NT::kList, next->pos);
        else_list->nodes.push_back(Control(type, context));
        n->else_list = std::move(else_list);
      } else {
        auto [else_list, end] = ItemList();
        if (end->type != NT::kEnd) Errorf("expected end; found " + end->String());
        n->else_list = std::move(else_list);
      }
    }
    vars_.resize(mark);
    return n;
  }

  // Parses optional declarations and then commands joined by "|", up to the given end token: the
  // closing delimiter, or a right parenthesis for a nested pipeline.
  NodePtr Pipeline(std::string_view context, It end) {
    const Item& tok = PeekNonSpace();
    auto pipe = NewNode(NT::kPipe, tok.pos, tok.line);
  decls:
    if (PeekNonSpace().type == It::kVariable) {
      Item v = NextTok();
      // Remembered because looking for := may skip a space item, after which one Backup would not
      // lead back to the variable.
      size_t after_var = i_;
      const Item& token_after = Peek();
      bool space_after = token_after.type == It::kSpace;
      const Item& next = PeekNonSpace();
      if (next.type == It::kAssign || next.type == It::kDeclare) {
        pipe->is_assign = next.type == It::kAssign;
        NextNonSpace();
        auto var = NewNode(NT::kVariable, v.pos, v.line);
        var->ident = {v.val};
        pipe->decl.push_back(std::move(var));
        // The name is in scope before the commands are read, for = as well as for :=. Whether an
        // assigned variable exists is settled in SetVar during execution.
        vars_.push_back(v.val);
      } else if (next.type == It::kChar && next.val == ",") {
        NextNonSpace();
        auto var = NewNode(NT::kVariable, v.pos, v.line);
        var->ident = {v.val};
        pipe->decl.push_back(std::move(var));
        vars_.push_back(v.val);
        // Only range takes two variables. After the first comma the declaration is read once more
        // from the top, so "$i, $v :=" ends in the branch above with both in decl.
        if (context == "range" && pipe->decl.size() < 2) {
          It t = PeekNonSpace().type;
          if (t == It::kVariable || t == It::kRightDelim || t == It::kRightParen) goto decls;
          Errorf("range can only initialize variables");
        }
        Errorf("too many declarations in " + std::string(context));
      } else {
        (void)space_after;
        i_ = after_var - 1;  // back before the variable
      }
    }
    while (true) {
      const Item& tok2 = NextNonSpace();
      if (tok2.type == end) {
        if (pipe->nodes.empty()) Errorf("missing value for " + std::string(context));
        // Every stage after the first receives the previous value as an argument, which a literal
        // can't take: {{1 | 2}} fails for stage 2.
        for (size_t k = 1; k < pipe->nodes.size(); ++k) {
          NT t = pipe->nodes[k]->nodes[0]->type;
          if (t == NT::kBool || t == NT::kDot || t == NT::kNil || t == NT::kNumber || t == NT::kString) {
            Errorf(fmt::format("non executable command in pipeline stage {}", k + 1));
          }
        }
        return pipe;
      }
      switch (tok2.type) {
        case It::kBool: case It::kCharConstant: case It::kDot: case It::kField: case It::kIdentifier:
        case It::kNumber: case It::kNil: case It::kRawString: case It::kString: case It::kVariable:
        case It::kLeftParen:
          Backup();
          pipe->nodes.push_back(Command());
          break;
        default:
          Unexpected(tok2, context);
      }
    }
  }

  // Collects operands separated by spaces. A pipe sign is consumed, but an end token is put back,
  // since Pipeline must see it to finish.
  NodePtr Command() {
    auto cmd = NewNode(NT::kCommand, PeekNonSpace().pos);
    while (true) {
      PeekNonSpace();
      NodePtr operand = Operand();
      // There is no operand when blanks stand before the end token, as in {{ .x }}; the loop then
      // goes on to read that token.
      if (operand) cmd->nodes.push_back(std::move(operand));
      const Item& tok = NextTok();
      if (tok.type == It::kSpace) continue;
      if (tok.type == It::kRightDelim || tok.type == It::kRightParen) {
        Backup();
      } else if (tok.type != It::kPipe) {
        Unexpected(tok, "operand");
      }
      break;
    }
    if (cmd->nodes.empty()) Errorf("empty command");
    return cmd;
  }

  // A term and the fields written directly after it. The lexer delivers .a.b as two items; they
  // become one field node with the names a and b, and $x.a one variable node with $x and a.
  NodePtr Operand() {
    NodePtr node = Term();
    if (!node) return nullptr;
    if (Peek().type == It::kField) {
      auto chain = NewNode(NT::kChain, Peek().pos);
      while (Peek().type == It::kField) chain->ident.push_back(NextTok().val.substr(1));
      switch (node->type) {
        case NT::kField: {
          auto f = NewNode(NT::kField, chain->pos);
          f->ident = node->ident;
          f->ident.insert(f->ident.end(), chain->ident.begin(), chain->ident.end());
          return f;
        }
        case NT::kVariable: {
          auto v = NewNode(NT::kVariable, chain->pos);
          v->ident = node->ident;
          v->ident.insert(v->ident.end(), chain->ident.begin(), chain->ident.end());
          return v;
        }
        case NT::kBool: case NT::kString: case NT::kNumber: case NT::kNil: case NT::kDot:
          Errorf("unexpected . after term " + GoQuote(node->String()));
        // Anything else, such as a parenthesized pipeline, is wrapped in a chain node that owns it
        // and lists the fields to read from its result.
        default:
          chain->node = std::move(node);
          return chain;
      }
    }
    return node;
  }

  // Reads one operand without trailing fields. A token that can't start one is put back and null
  // returned, which leaves the complaint to the caller.
  NodePtr Term() {
    const Item& tok = NextNonSpace();
    switch (tok.type) {
      case It::kIdentifier: {
        if (!Builtins().contains(tok.val)) Errorf("function " + GoQuote(tok.val) + " not defined");
        auto n = NewNode(NT::kIdentifier, tok.pos, tok.line);
        n->text = tok.val;
        return n;
      }
      case It::kDot: return NewNode(NT::kDot, tok.pos, tok.line);
      case It::kNil: return NewNode(NT::kNil, tok.pos, tok.line);
      case It::kVariable: {
        auto n = NewNode(NT::kVariable, tok.pos, tok.line);
        n->ident = {tok.val};
        // Only the first name is a variable; the fields after it depend on the data and are looked
        // up during execution.
        if (std::find(vars_.begin(), vars_.end(), tok.val) == vars_.end()) {
          Errorf("undefined variable " + GoQuote(tok.val));
        }
        return n;
      }
      case It::kField: {
        auto n = NewNode(NT::kField, tok.pos, tok.line);
        n->ident = {tok.val.substr(1)};
        return n;
      }
      case It::kBool: {
        auto n = NewNode(NT::kBool, tok.pos, tok.line);
        n->bool_value = tok.val == "true";
        return n;
      }
      case It::kCharConstant: case It::kNumber: return NumberNode(tok);
      case It::kLeftParen: return Pipeline("parenthesized pipeline", It::kRightParen);
      case It::kString: case It::kRawString: {
        auto n = NewNode(NT::kString, tok.pos, tok.line);
        n->quoted = tok.val;
        auto s = Unquote(tok.val);
        if (!s) Errorf("invalid syntax");
        n->text = *s;
        return n;
      }
      default:
        Backup();
        return nullptr;
    }
  }

  // Works out the value of a number or character constant and records which kinds can represent it
  // exactly enough to be used.
  NodePtr NumberNode(const Item& tok) {
    auto n = NewNode(NT::kNumber, tok.pos, tok.line);
    n->text = tok.val;
    if (tok.type == It::kCharConstant) {
      std::string out;
      // Skips the opening quote; the closing one was cut from the body.
      size_t i = 1;
      std::string_view body(tok.val);
      body = body.substr(0, body.size() - 1);
      if (i >= body.size() || !UnquoteChar(body, i, '\'', out)) Errorf("invalid syntax");
      // Text left over after one character means the constant holds more than one.
      if (i != body.size()) Errorf("malformed character constant: " + tok.val);
      // decode the UTF-8 of `out` into a rune
      int64_t r = static_cast<unsigned char>(out[0]);
      if (r >= 0x80 && out.size() > 1) {
        int len = out.size();
        // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. For é, bytes C3 A9, that is 3, then 3 * 64 + 0x29 = 233. A single byte from 0x80
        // up keeps its own value.
        r &= (0x7F >> len);
        for (int k = 1; k < len; ++k) r = (r << 6) | (static_cast<unsigned char>(out[k]) & 0x3F);
      }
      n->is_int = n->is_char = true;
      n->int_value = r;
      n->float_value = static_cast<double>(r);
      n->is_float = true;
      return n;
    }
    std::string digits;
    for (char c : tok.val) {
      if (c != '_') digits += c;
    }
    std::string_view d = digits;
    bool neg = false;
    if (!d.empty() && (d[0] == '+' || d[0] == '-')) {
      neg = d[0] == '-';
      d.remove_prefix(1);
    }
    int base = 10;
    // The prefix picks the base and is removed, since from_chars does not accept it. A bare
    // leading zero means octal, so 010 is 8, unless a dot or exponent makes the number decimal as
    // in 0.5.
    if (d.size() > 1 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X')) base = 16, d.remove_prefix(2);
    else if (d.size() > 1 && d[0] == '0' && (d[1] == 'o' || d[1] == 'O')) base = 8, d.remove_prefix(2);
    else if (d.size() > 1 && d[0] == '0' && (d[1] == 'b' || d[1] == 'B')) base = 2, d.remove_prefix(2);
    else if (d.size() > 1 && d[0] == '0' && d.find_first_of(".eE") == std::string_view::npos) base = 8, d.remove_prefix(1);
    uint64_t u;
    auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), u, base);
    // Accepts only if the whole text was used; a number like 1.5 stops at the dot and goes on to
    // the float branch.
    if (ec == std::errc() && p == d.data() + d.size() && !d.empty()) {
      if (!neg && u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        n->is_int = true;
        n->int_value = static_cast<int64_t>(u);
      } else if (neg && u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
        n->is_int = true;
        n->int_value = static_cast<int64_t>(0 - u);
      }
      n->is_float = true;
      n->float_value = neg ? -static_cast<double>(u) : static_cast<double>(u);
      return n;
    }
    double f;
    std::string_view fd = digits;
    // Unlike Go, from_chars refuses a leading plus sign.
    if (!fd.empty() && fd[0] == '+') fd.remove_prefix(1);
    auto [p2, ec2] = std::from_chars(fd.data(), fd.data() + fd.size(), f);
    if (base == 10 && ec2 == std::errc() && p2 == fd.data() + fd.size()) {
      n->is_float = true;
      n->float_value = f;
      // A whole float such as 1e3 is also usable as an int. The bound keeps the cast within the
      // range of int64, whose maximum is about 9.22e18.
      if (f == std::trunc(f) && std::fabs(f) < 9.2e18) {
        n->is_int = true;
        n->int_value = static_cast<int64_t>(f);
      }
      return n;
    }
    Errorf("illegal number syntax: " + GoQuote(tok.val));
  }

  // Decodes a string token by its quotes. Raw strings are taken as written except that carriage
  // returns are dropped, as in Go; in the others each step decodes one character or escape and
  // moves i on.
  static Result<std::string> Unquote(std::string_view s) {
    if (s.size() >= 2 && s.front() == '`' && s.back() == '`') {
      std::string out;
      for (char c : s.substr(1, s.size() - 2)) {
        if (c != '\r') out += c;
      }
      return out;
    }
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return Fail("invalid syntax");
    s = s.substr(1, s.size() - 2);
    std::string out;
    for (size_t i = 0; i < s.size();) {
      if (!UnquoteChar(s, i, '"', out)) return Fail("invalid syntax");
    }
    return out;
  }

  std::string name_;
  std::vector<Item> items_;
  // Owned by the template being built; definitions are stored there while parsing is still going
  // on.
  std::map<std::string, NodePtr>& set_;
  size_t i_ = 0;
  // Index of the last item taken; it supplies the line for error messages.
  size_t cur_ = 0;
  // Names of the variables in scope, innermost last, always starting with $.
  std::vector<std::string> vars_;
  int range_depth_ = 0;
};

// ---- values ---------------------------------------------------------------------

enum class VK { kInvalid, kNil, kBool, kInt, kFloat, kString, kMap, kSlice };

// A value during execution, cheap to copy: maps, slices and strings of the data are referred to,
// not copied. If the JSON was made during execution, own must be carried along to every element
// taken from it, or ref would dangle.
struct Val {
  VK k = VK::kInvalid;
  bool iface = false;     // static type interface{} (an element of the data)
  bool b = false;
  int64_t i = 0;
  double f = 0;
  std::string s;
  const json* ref = nullptr;           // data value
  std::shared_ptr<const json> own;     // made value (keeps ref alive)
  std::string type;                    // Go type of a constant ("int", "int32")

  // A string lives either in the data or in s; all readers go through here. The view is valid only
  // as long as its owner, which for a made string is this Val.
  std::string_view Str() const {
    if (ref != nullptr && ref->is_string()) return ref->get_ref<const std::string&>();
    return s;
  }
  std::string TypeName() const {
    switch (k) {
      case VK::kInvalid: case VK::kNil: return "<nil>";
      case VK::kBool: return "bool";
      // Integers of the data are int64, while constants and results carry their own name, such as
      // int for len or uint8 for an indexed string.
      case VK::kInt: return type.empty() ? "int64" : type;
      case VK::kFloat: return "float64";
      case VK::kString: return "string";
      case VK::kMap: return "map[string]interface {}";
      case VK::kSlice: return "[]interface {}";
    }
    return "";
  }
  // The static type as Go's error texts name it.
  std::string StaticType() const { return iface ? "interface {}" : TypeName(); }
};

// Points at j instead of copying it, so j must outlive the value. With iface set, the value counts
// as held in an interface, which matters for null and for the type named in errors.
Val FromData(const json& j, bool iface) {
  Val v;
  v.iface = iface;
  v.ref = &j;
  switch (j.type()) {
    case json::value_t::null: v.k = VK::kNil; break;
    case json::value_t::boolean: v.k = VK::kBool; v.b = j.get<bool>(); break;
    case json::value_t::number_integer: v.k = VK::kInt; v.i = j.get<int64_t>(); break;
    case json::value_t::number_unsigned:
      // The JSON library stores non-negative integers as unsigned. Those above the int64 maximum,
      // 9223372036854775807, become floats and may lose their last digits.
      if (j.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        v.k = VK::kInt;
        v.i = static_cast<int64_t>(j.get<uint64_t>());
      } else {
        v.k = VK::kFloat;
        v.f = j.get<double>();
      }
      break;
    case json::value_t::number_float: v.k = VK::kFloat; v.f = j.get<double>(); break;
    case json::value_t::string: v.k = VK::kString; break;
    case json::value_t::array: v.k = VK::kSlice; break;
    case json::value_t::object: v.k = VK::kMap; break;
    default: v.k = VK::kNil; break;
  }
  return v;
}

Val OwnData(json j) {
  // The document is moved to its final place first, so that ref points into the shared copy that
  // own keeps alive.
  auto p = std::make_shared<const json>(std::move(j));
  Val v = FromData(*p, false);
  v.own = p;
  return v;
}

Val MakeString(std::string s) {
  Val v;
  v.k = VK::kString;
  v.s = std::move(s);
  return v;
}
Val MakeBool(bool b) {
  Val v;
  v.k = VK::kBool;
  v.b = b;
  return v;
}
Val MakeInt(int64_t i, std::string type = "int") {
  Val v;
  v.k = VK::kInt;
  v.i = i;
  v.type = std::move(type);
  return v;
}
Val MakeFloat(double f) {
  Val v;
  v.k = VK::kFloat;
  v.f = f;
  return v;
}

// The concrete value inside an interface (a nil interface becomes invalid).
Val Unwrap(Val v) {
  if (v.iface) {
    v.iface = false;
    if (v.k == VK::kNil) v.k = VK::kInvalid;
  }
  return v;
}

// %v of a value.
std::string Sprint(const Val& v) {
  switch (v.k) {
    case VK::kInvalid: case VK::kNil: return "<nil>";
    case VK::kBool: return v.b ? "true" : "false";
    case VK::kInt: return std::to_string(v.i);
    case VK::kFloat: return GoFormatFloat(v.f);
    case VK::kString: return std::string(v.Str());
    case VK::kMap: case VK::kSlice: return GoSprint(*v.ref);
  }
  return "";
}

// Returns the truth and whether the value has one. False are null, an absent value, zero, and the
// empty string, map or slice.
std::pair<bool, bool> IsTrue(const Val& v) {
  switch (v.k) {
    case VK::kInvalid: return {false, true};
    case VK::kNil: return {false, true};
    case VK::kBool: return {v.b, true};
    case VK::kInt: return {v.i != 0, true};
    case VK::kFloat: return {v.f != 0, true};
    case VK::kString: return {!v.Str().empty(), true};
    case VK::kMap: case VK::kSlice: return {!v.ref->empty(), true};
  }
  return {false, false};
}

// ---- printf ---------------------------------------------------------------------

struct Spec {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  // -1 stands for not given; a precision of 0 is a real one and cuts a string to nothing.
  int width = -1, prec = -1;
};

// Fills to the width in characters, not bytes.
std::string Pad(std::string s, const Spec& sp, bool number) {
  int n = 0;
  // Counts every byte but the UTF-8 continuation bytes, so é is one column although it has two
  // bytes.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  if (sp.width < 0 || n >= sp.width) return s;
  size_t fill = sp.width - n;
  if (sp.minus) return s + std::string(fill, ' ');
  if (sp.zero && number) {
    // Zeros go between sign and digits: -5 in width 4 is -005, not 00-5.
    size_t sign = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    return s.substr(0, sign) + std::string(fill, '0') + s.substr(sign);
  }
  if (sp.zero) return std::string(fill, '0') + s;
  return std::string(fill, ' ') + s;
}

std::string FormatInt(int64_t v, char verb, const Spec& sp) {
  bool neg = v < 0;
  // Negates in unsigned arithmetic, because the smallest int64 has no positive counterpart and
  // negating it as signed would overflow.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string digits;
  int base = verb == 'x' || verb == 'X' ? 16 : verb == 'o' || verb == 'O' ? 8 : verb == 'b' ? 2 : 10;
  const char* set = verb == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  if (u == 0) digits = "0";
  while (u > 0) {
    digits.insert(digits.begin(), set[u % base]);
    u /= base;
  }
  // Precision is a minimum number of digits, applied before prefix and sign: 7 with %+.3d gives
  // +007.
  if (sp.prec >= 0 && static_cast<int>(digits.size()) < sp.prec) digits.insert(0, sp.prec - digits.size(), '0');
  if (sp.sharp) {
    if (base == 16) digits.insert(0, verb == 'X' ? "0X" : "0x");
    if (base == 8 && digits[0] != '0') digits.insert(0, "0");
    if (base == 2) digits.insert(0, "0b");
  }
  if (verb == 'O') digits.insert(0, "0o");
  std::string sign = neg ? "-" : sp.plus ? "+" : sp.space ? " " : "";
  Spec s2 = sp;
  // As in Go, an explicit precision switches off zero padding, and the width is filled with
  // blanks.
  if (sp.prec >= 0) s2.zero = false;
  return Pad(sign + digits, s2, true);
}

std::string FormatFloat(double v, char verb, const Spec& sp) {
  std::string out;
  // Without a precision these verbs print the shortest form GoFormatFloat gives; all other cases
  // go through snprintf.
  if ((verb == 'v' || verb == 'g' || verb == 'G') && sp.prec < 0) {
    out = GoFormatFloat(v);
    if (verb == 'G') {
      out = AsciiUpper(out);
    }
    if (sp.plus && v >= 0) out = "+" + out;
  } else {
    // The C function has no %v and Go treats F like f, so both are mapped first. A missing
    // precision means 6.
    char f = verb == 'v' ? 'g' : verb == 'F' ? 'f' : verb;
    std::string fmtspec = "%";
    if (sp.plus) fmtspec += '+';
    if (sp.sharp) fmtspec += '#';
    fmtspec += '.';
    fmtspec += std::to_string(sp.prec < 0 ? 6 : sp.prec);
    fmtspec += f;
    char buf[512];
    std::snprintf(buf, sizeof buf, fmtspec.c_str(), v);
    out = buf;
    if (std::isinf(v)) out = v > 0 ? (sp.plus ? "+Inf" : "+Inf") : "-Inf";
    if (std::isnan(v)) out = "NaN";
  }
  return Pad(out, sp, true);
}

// With the space flag the bytes are set apart: "hi" gives 6869, or 68 69 with it.
std::string Hex(std::string_view s, bool upper, bool space) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (space && i > 0) out += ' ';
    unsigned char c = s[i];
    out += set[c >> 4];
    out += set[c & 15];
  }
  return out;
}

std::string EncodeRune(int64_t r) {
  std::string out;
  AppendRune(out, r);
  return out;
}

// Takes the double-quoted form and changes the quotes. Inside single quotes a double quote needs
// no backslash and a single quote does, so those two are swapped by hand.
std::string QuoteRune(int64_t r) {
  std::string q = GoQuote(EncodeRune(r));
  std::string inner = q.substr(1, q.size() - 2);
  if (inner == "\\\"") inner = "\"";
  if (inner == "'") inner = "\\'";
  return "'" + inner + "'";
}

std::string FormatOne(const Val& v, char verb, const Spec& sp);

// Go's notation for a verb that does not suit the value: %d with the string hi gives
// %!d(string=hi). The value itself is formatted with v, which every kind accepts, so this can't
// call itself again.
std::string BadVerb(const Val& v, char verb, const Spec& sp) {
  if (v.k == VK::kInvalid || v.k == VK::kNil) return std::string("%!") + verb + "(<nil>)";
  return std::string("%!") + verb + "(" + v.TypeName() + "=" + FormatOne(v, 'v', sp) + ")";
}

// Elements of containers format with the same verb.
std::string FormatJSON(const json& j, char verb, const Spec& sp, bool top) {
  Val v = FromData(j, false);
  if (v.k == VK::kMap) {
    std::string out = "map[";
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!first) out += ' ';
      first = false;
      out += FormatOne(MakeString(it.key()), verb, Spec{});
      out += ':';
      out += FormatJSON(it.value(), verb, Spec{}, false);
    }
    out += ']';
    return top ? Pad(out, sp, false) : out;
  }
  if (v.k == VK::kSlice) {
    std::string out = "[";
    bool first = true;
    for (const json& e : j) {
      if (!first) out += ' ';
      first = false;
      out += FormatJSON(e, verb, Spec{}, false);
    }
    out += ']';
    return top ? Pad(out, sp, false) : out;
  }
  return FormatOne(v, verb, top ? sp : Spec{});
}

// Formats one value for one verb. The type verb and %#v are settled first because they apply to
// more than one kind; after that each kind accepts its own verbs and sends others to BadVerb.
std::string FormatOne(const Val& v, char verb, const Spec& sp) {
  if (verb == 'T') return Pad(v.TypeName(), sp, false);
  if (verb == 'v' && sp.sharp) {
    if (v.k == VK::kString) return Pad(GoQuote(v.Str()), sp, false);
    if (v.k == VK::kMap || v.k == VK::kSlice) return Pad(GoSprintSharp(*v.ref), sp, false);
    if (v.k == VK::kInvalid || v.k == VK::kNil) return Pad("<nil>", sp, false);
  }
  switch (v.k) {
    case VK::kInvalid: case VK::kNil:
      if (verb == 'v') return Pad("<nil>", sp, false);
      return BadVerb(v, verb, sp);
    case VK::kBool:
      if (verb == 'v' || verb == 't') return Pad(v.b ? "true" : "false", sp, false);
      return BadVerb(v, verb, sp);
    case VK::kInt:
      switch (verb) {
        case 'v': case 'd': return FormatInt(v.i, 'd', sp);
        case 'x': case 'X': case 'o': case 'O': case 'b': return FormatInt(v.i, verb, sp);
        case 'c': return Pad(EncodeRune(v.i), sp, false);
        case 'q': return Pad(QuoteRune(v.i), sp, false);
        case 'U': {
          std::string out = fmt::format("U+{:04X}", static_cast<uint64_t>(v.i));
          if (sp.sharp) out += " '" + EncodeRune(v.i) + "'";
          return Pad(out, sp, false);
        }
        default: return BadVerb(v, verb, sp);
      }
    case VK::kFloat:
      switch (verb) {
        case 'v': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': return FormatFloat(v.f, verb, sp);
        default: return BadVerb(v, verb, sp);
      }
    case VK::kString: {
      std::string_view s = v.Str();
      switch (verb) {
        case 'v': case 's': {
          std::string t(s);
          if (sp.prec >= 0) {
            size_t n = 0, i = 0;
            // Precision counts characters: each round takes a lead byte and its continuation
            // bytes, so %.2s of héllo keeps the three bytes of "hé" and never splits a character.
            while (i < t.size() && n < static_cast<size_t>(sp.prec)) {
              ++i;
              while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
              ++n;
            }
            t.resize(i);
          }
          return Pad(t, sp, false);
        }
        case 'q': return Pad(GoQuote(s), sp, false);
        case 'x': case 'X': return Pad((sp.sharp ? std::string(verb == 'X' ? "0X" : "0x") : "") + Hex(s, verb == 'X', sp.space), sp, false);
        default: return BadVerb(v, verb, sp);
      }
    }
    case VK::kMap: case VK::kSlice:
      return FormatJSON(*v.ref, verb, sp, true);
  }
  return "";
}

// Go's Sprintf for template values. Mistakes do not fail; they leave a %!... mark in the output,
// as Go does.
std::string Sprintf(std::string_view format, const std::vector<Val>& args) {
  std::string out;
  size_t argi = 0;
  for (size_t i = 0; i < format.size();) {
    char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    Spec sp;
    for (; i < format.size(); ++i) {
      char f = format[i];
      // A minus wins over a zero in either order: it clears the flag here, and a later zero is
      // ignored.
      if (f == '-') sp.minus = true, sp.zero = false;
      else if (f == '+') sp.plus = true;
      else if (f == '#') sp.sharp = true;
      else if (f == ' ') sp.space = true;
      else if (f == '0') sp.zero = !sp.minus;
      else break;
    }
    // Reads digits or, for '*', takes the next argument. An argument that is no int is consumed
    // all the same, so the ones after it stay matched to their verbs.
    auto read_num = [&](int& out_n) {
      if (i < format.size() && format[i] == '*') {
        ++i;
        if (argi < args.size() && args[argi].k == VK::kInt) {
          out_n = static_cast<int>(args[argi].i);
          ++argi;
        } else {
          out += "%!(BADWIDTH)";
          ++argi;
        }
        return;
      }
      if (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        out_n = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') out_n = out_n * 10 + (format[i++] - '0');
      }
    };
    read_num(sp.width);
    // A '*' argument of -6 means left-aligned in 6 columns.
    if (sp.width < -1) {
      sp.minus = true;
      sp.width = -sp.width;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A dot with nothing after it is precision 0, not a missing one.
      sp.prec = 0;
      read_num(sp.prec);
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    // the verb (one UTF-8 sequence)
    size_t vb = i++;
    while (i < format.size() && (static_cast<unsigned char>(format[i]) & 0xC0) == 0x80) ++i;
    std::string verb(format.substr(vb, i - vb));
    // A doubled percent sign uses no argument.
    if (verb == "%") {
      out += '%';
      continue;
    }
    if (argi >= args.size()) {
      out += "%!" + verb + "(MISSING)";
      continue;
    }
    const Val& a = args[argi++];
    if (verb.size() != 1) {
      out += "%!" + verb + "(" + a.TypeName() + "=" + FormatOne(a, 'v', Spec{}) + ")";
      continue;
    }
    if (verb[0] == 'w') {
      out += BadVerb(a, 'w', sp);
      continue;
    }
    out += FormatOne(a, verb[0], sp);
  }
  // Arguments left over are listed with their types: "%d" with 1 and 2 gives 1%!(EXTRA int=2).
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = argi; k < args.size(); ++k) {
      if (k > argi) out += ", ";
      const Val& a = args[k];
      if (a.k == VK::kInvalid || a.k == VK::kNil) {
        out += "<nil>";
      } else {
        out += a.TypeName() + "=" + Sprint(a);
      }
    }
    out += ")";
  }
  return out;
}

// Without ln, a blank goes only between two neighbors that are both not strings: 1, 2, "a", 3
// gives "1 2a3". With ln there is one between all, and a newline at the end.
std::string SprintArgs(const std::vector<Val>& args, bool ln) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    bool is_string = args[i].k == VK::kString;
    if (i > 0 && (ln || (!is_string && args[i - 1].k != VK::kString))) out += ' ';
    out += Sprint(args[i]);
  }
  if (ln) out += '\n';
  return out;
}

// Works byte by byte, which leaves UTF-8 text whole because its multibyte sequences contain no
// ASCII bytes. A NUL is replaced by U+FFFD.
std::string HTMLEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\0': out += "\xEF\xBF\xBD"; break;
      default: out += c;
    }
  }
  return out;
}

std::string JSEscape(std::string_view s) {
  std::string out;
  for (char ch : s) {
    unsigned char c = ch;
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '<': out += "\\u003C"; break;
      case '>': out += "\\u003E"; break;
      case '&': out += "\\u0026"; break;
      case '=': out += "\\u003D"; break;
      default:
        if (c < ' ') {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// Form encoding, where a blank is a plus sign: "a b&c" gives a+b%26c. Other bytes, including each
// byte of a UTF-8 character, become %XX.
std::string QueryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The single string argument, or the Sprint of all (what html/js/urlquery use).
std::string EvalArgs(const std::vector<Val>& args) {
  if (args.size() == 1 && args[0].k == VK::kString) return std::string(args[0].Str());
  return SprintArgs(args, false);
}

Result<std::string> Base64Decode(std::string_view in) {
  auto r = cv::Base64Decode(in);
  if (!r) return Fail(fmt::format("base64 decode failed: {}", r.error().message()));
  return r;
}

// ---- execution ---------------------------------------------------------------------

struct ExecError {
  // Complete text with template name and position. State::Errorf throws it, and Execute turns it
  // into a failed Result.
  std::string msg;
};
// Thrown by Walk for break and continue, so that they leave any nesting of if and with at once.
// WalkRange catches them: continue around a single pass, break around the whole loop.
struct BreakSignal {};
struct ContinueSignal {};

// One run of one template: walks the tree, evaluates pipelines and writes to the stream as it
// goes, so text before an error has already been written. A nested call gets a State of its own,
// sharing templates, source text and stream but not variables. The referenced objects must outlive
// it.
class State {
 public:
  State(const std::map<std::string, NodePtr>& set, std::string_view text, std::ostream& out, bool missing_error)
      : set_(set), text_(text), out_(out), missing_error_(missing_error) {}

  // The name must be in the set. Variable $ is bound to the starting data and keeps it while dot
  // changes in with and range.
  void Run(const std::string& name, const Val& dot) {
    name_ = name;
    vars_.push_back({"$", dot});
    Walk(dot, *set_.at(name));
  }

 private:
  // Works out the position from the node last marked by At. Lines count from 1 and columns from 0,
  // in bytes: in "ab\n{{.x}}" the field is at offset 5, the newline at 2, so it is reported at
  // 2:2.
  [[noreturn]] void Errorf(const std::string& msg) {
    if (node_ == nullptr) throw ExecError{fmt::format("template: {}: {}", name_, msg)};
    std::string_view before = text_.substr(0, std::min(node_->pos, text_.size()));
    auto nl = before.rfind('\n');
    size_t col = nl == std::string_view::npos ? node_->pos : node_->pos - nl - 1;
    int line = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
    throw ExecError{fmt::format("template: {}:{}:{}: executing {} at <{}>: {}", name_, line, col, GoQuote(name_),
                                node_->String(), msg)};
  }
  void At(const TNode& n) { node_ = &n; }

  void Walk(const Val& dot, const TNode& n) {
    switch (n.type) {
      case NT::kAction: {
        Val v = EvalPipeline(dot, *n.pipe);
        // A pipeline that declares or assigns a variable prints nothing.
        if (n.pipe->decl.empty()) {
          At(n);
          out_ << (v.k == VK::kInvalid ? std::string("<no value>") : Sprint(v));
        }
        return;
      }
      case NT::kBreak: throw BreakSignal{};
      case NT::kContinue: throw ContinueSignal{};
      case NT::kIf: case NT::kWith: {
        // Variables declared in the condition or the body are dropped at the end by cutting the
        // stack back to this size.
        size_t mark = vars_.size();
        Val v = EvalPipeline(dot, *n.pipe);
        auto [truth, ok] = IsTrue(Unwrap(v));
        if (!ok) Errorf("if/with can't use " + Sprint(v));
        if (truth) {
          // Only with moves dot to the tested value; if keeps it, and so do the else lists of
          // both.
          Walk(n.type == NT::kWith ? v : dot, *n.list);
        } else if (n.else_list) {
          Walk(dot, *n.else_list);
        }
        vars_.resize(mark);
        return;
      }
      case NT::kList:
        for (const auto& c : n.nodes) Walk(dot, *c);
        return;
      case NT::kRange: WalkRange(dot, n); return;
      case NT::kTemplate: {
        At(n);
        auto it = set_.find(n.text);
        // Calls are resolved when they run, so a template may be defined after its use, and a
        // missing one is an error only if the call is reached.
        if (it == set_.end()) Errorf("no such template " + GoQuote(n.text));
        Val newdot = n.pipe ? EvalPipeline(dot, *n.pipe) : Val{};
        // Stops templates that call themselves without end. The count is handed to the nested
        // State, so it covers the whole chain of calls and not only this level.
        if (++depth_ > 1000) Errorf("exceeded maximum template depth (1000)");
        State sub(set_, text_, out_, missing_error_);
        sub.depth_ = depth_;
        sub.Run(n.text, newdot);
        --depth_;
        return;
      }
      case NT::kText: out_ << n.text; return;
      default: Errorf("unknown node: " + n.String());
    }
  }

  void WalkRange(const Val& dot, const TNode& r) {
    At(r);
    // Two marks are kept: this one from before the pipeline, and another after it. Between them
    // lie the loop variables, which survive from pass to pass; what the body declares lies above
    // the second and is cut after each pass.
    size_t outer = vars_.size();
    Val v = EvalPipeline(dot, *r.pipe);
    v = Unwrap(v);
    size_t mark = vars_.size();
    // Runs the body for one element. The stack must be at the inner mark, since the loop variables
    // are found by counting from its top.
    auto one = [&](const Val& index, const Val& elem) {
      const auto& decl = r.pipe->decl;
      if (!decl.empty()) {
        if (r.pipe->is_assign) {
          SetVar(decl[0]->ident[0], decl.size() > 1 ? index : elem);
        } else {
          // The pipeline pushed the index variable first and the element variable last, so the
          // element is on top and the index just below. A single variable gets the element.
          vars_[vars_.size() - 1].second = elem;
        }
      }
      if (decl.size() > 1) {
        if (r.pipe->is_assign) {
          SetVar(decl[1]->ident[0], elem);
        } else {
          vars_[vars_.size() - 2].second = index;
        }
      }
      try {
        Walk(elem, *r.list);
      } catch (const ContinueSignal&) {
      }
      vars_.resize(mark);
    };
    bool ran = false;
    try {
      if (v.k == VK::kSlice) {
        for (size_t i = 0; i < v.ref->size(); ++i) {
          ran = true;
          Val elem = FromData((*v.ref)[i], true);
          // Keeps a made slice alive while its elements are in use, for example when ranging over
          // the result of slice.
          elem.own = v.own;
          one(MakeInt(static_cast<int64_t>(i)), elem);
        }
      } else if (v.k == VK::kMap) {
        // Visits the keys in sorted order, as Go templates do and as the JSON library stores them.
        for (auto it = v.ref->begin(); it != v.ref->end(); ++it) {
          ran = true;
          Val elem = FromData(it.value(), true);
          elem.own = v.own;
          one(MakeString(it.key()), elem);
        }
      } else if (v.k != VK::kInvalid) {
        Errorf("range can't iterate over " + Sprint(v));
      }
    } catch (const BreakSignal&) {
      vars_.resize(mark);
    }
    // Outside the try block, so a break in the else list reaches the enclosing range, not this
    // one.
    if (!ran && r.else_list) Walk(dot, *r.else_list);
    vars_.resize(outer);
  }

  // Searches from the innermost variable outwards, so an assignment in a block changes the
  // variable of the surrounding scope unless a newer one hides it.
  void SetVar(const std::string& name, const Val& v) {
    for (size_t i = vars_.size(); i-- > 0;) {
      if (vars_[i].first == name) {
        vars_[i].second = v;
        return;
      }
    }
    Errorf("undefined variable: " + name);
  }
  Val VarValue(const std::string& name) {
    for (size_t i = vars_.size(); i-- > 0;) {
      if (vars_[i].first == name) return vars_[i].second;
    }
    Errorf("undefined variable: " + name);
  }

  // Runs the commands in order, each result becoming the last argument of the next. Results are
  // unwrapped on the way, so a null from the data arrives as an absent value.
  Val EvalPipeline(const Val& dot, const TNode& pipe) {
    At(pipe);
    std::optional<Val> value;
    for (const auto& cmd : pipe.nodes) {
      value = Unwrap(EvalCommand(dot, *cmd, value));
    }
    Val v = value ? *value : Val{};
    // Variables are set only after all commands ran; in $x := f $x the right side still sees the
    // older $x. New ones stay until the surrounding construct cuts the stack back.
    for (const auto& d : pipe.decl) {
      if (pipe.is_assign) {
        SetVar(d->ident[0], v);
      } else {
        vars_.push_back({d->ident[0], v});
      }
    }
    return v;
  }

  void NotAFunction(const std::vector<NodePtr>& args, const std::optional<Val>& final) {
    // The argument list includes the command's first word, so a size above 1 means real arguments;
    // a piped value counts as one too.
    if (args.size() > 1 || final) Errorf("can't give argument to non-function " + args[0]->String());
  }

  // The first word decides what kind of command it is. The parameter final holds the value piped
  // in from the previous stage and is empty for the first stage.
  Val EvalCommand(const Val& dot, const TNode& cmd, const std::optional<Val>& final) {
    const TNode& first = *cmd.nodes[0];
    switch (first.type) {
      case NT::kField: At(first); return EvalFieldChain(dot, dot, first, first.ident, cmd.nodes, final);
      case NT::kChain: return EvalChain(dot, first, cmd.nodes, final);
      case NT::kIdentifier: return EvalFunction(dot, first, cmd, cmd.nodes, final);
      case NT::kPipe: NotAFunction(cmd.nodes, final); return EvalPipeline(dot, first);
      case NT::kVariable: return EvalVariable(dot, first, cmd.nodes, final);
      default: break;
    }
    At(first);
    NotAFunction(cmd.nodes, final);
    switch (first.type) {
      case NT::kBool: return MakeBool(first.bool_value);
      case NT::kDot: return dot;
      case NT::kNil: Errorf("nil is not a command");
      case NT::kNumber: return IdealConstant(first);
      case NT::kString: return MakeString(first.text);
      default: Errorf("can't evaluate command " + GoQuote(first.String()));
    }
  }

  // Gives a literal its type by how it is written: 'a' is an int32, 1.0 and 1e3 are floats
  // although they are whole, and 1 is an int.
  Val IdealConstant(const TNode& n) {
    At(n);
    if (n.is_char) return MakeInt(n.int_value, "int32");
    // An e counts as an exponent only outside hexadecimal numbers, with or without a sign: 0x1e
    // and -0x1e stay integers.
    bool floaty = n.text.find_first_of(".eEpP") != std::string::npos &&
                  !(n.text.size() > 1 && (n.text[1] == 'x' || n.text[1] == 'X' || (n.text.size() > 2 && (n.text[2] == 'x' || n.text[2] == 'X'))));
    if (n.is_float && floaty) return MakeFloat(n.float_value);
    if (n.is_int) return MakeInt(n.int_value);
    if (n.is_float) return MakeFloat(n.float_value);
    Errorf(n.text + " overflows int");
  }

  // For an expression in parentheses followed by fields: the inner part is evaluated once, then
  // the fields are read from its result.
  Val EvalChain(const Val& dot, const TNode& chain, const std::vector<NodePtr>& args, const std::optional<Val>& final) {
    if (chain.node->type == NT::kNil) Errorf("indirection through explicit nil in " + chain.String());
    Val pipe = EvalArg(dot, *chain.node);
    return EvalFieldChain(dot, pipe, chain, chain.ident, args, final);
  }

  Val EvalVariable(const Val& dot, const TNode& var, const std::vector<NodePtr>& args,
                   const std::optional<Val>& final) {
    At(var);
    Val value = VarValue(var.ident[0]);
    if (var.ident.size() == 1) {
      NotAFunction(args, final);
      return value;
    }
    // The first name is the variable itself; the others are fields read from its value.
    std::vector<std::string> rest(var.ident.begin() + 1, var.ident.end());
    return EvalFieldChain(dot, value, var, rest, args, final);
  }

  Val EvalFieldChain(const Val& dot, Val receiver, const TNode& node, const std::vector<std::string>& ident,
                     const std::vector<NodePtr>& args, const std::optional<Val>& final) {
    (void)dot;
    (void)node;
    // The fields on the way take no arguments; only the last one is given them, so that a
    // misplaced argument is reported for it.
    for (size_t i = 0; i + 1 < ident.size(); ++i) receiver = EvalField(ident[i], {}, std::nullopt, receiver);
    return EvalField(ident.back(), args, final, receiver);
  }

  Val EvalField(const std::string& name, const std::vector<NodePtr>& args, const std::optional<Val>& final,
                const Val& receiver) {
    // Missing values pass through: with no key a, .a.b is absent as well and prints <no value>,
    // unless missing keys are errors. A null is stricter: with {"a": null}, .a.b fails below.
    if (receiver.k == VK::kInvalid) {
      if (missing_error_) Errorf("nil data; no entry for key " + GoQuote(name));
      return Val{};
    }
    if (receiver.k == VK::kNil) Errorf("nil pointer evaluating interface {}." + name);
    bool has_args = args.size() > 1 || final.has_value();
    if (receiver.k == VK::kMap) {
      // JSON maps hold no methods, so an argument after a field has nothing to go to.
      if (has_args) Errorf(name + " is not a method but has arguments");
      auto it = receiver.ref->find(name);
      if (it == receiver.ref->end()) {
        if (missing_error_) Errorf("map has no entry for key " + GoQuote(name));
        return Val{};
      }
      Val r = FromData(*it, true);
      r.own = receiver.own;  // keeps made values alive
      return r;
    }
    Errorf("can't evaluate field " + name + " in type " + receiver.StaticType());
  }

  // An argument for a function taking interface{} or reflect.Value.
  Val EvalArg(const Val& dot, const TNode& n) {
    At(n);
    switch (n.type) {
      case NT::kDot: return dot;
      case NT::kNil: return Val{};
      case NT::kField: return EvalFieldChain(dot, dot, n, n.ident, {}, std::nullopt);
      case NT::kVariable: return EvalVariable(dot, n, {}, std::nullopt);
      case NT::kPipe: return EvalPipeline(dot, n);
      case NT::kIdentifier: {
        std::vector<NodePtr> none;
        // A bare function name used as an argument is evaluated in place, without arguments of its
        // own.
        return EvalFunction(dot, n, n, none, std::nullopt);
      }
      case NT::kChain: return EvalChain(dot, n, {}, std::nullopt);
      case NT::kBool: return MakeBool(n.bool_value);
      case NT::kNumber: return IdealConstant(n);
      case NT::kString: return MakeString(n.text);
      default: Errorf("can't handle " + n.String() + " for arg of type interface {}");
    }
  }

  // Evaluates the arguments from left to right, puts a piped value last and hands them to Call.
  Val EvalFunction(const Val& dot, const TNode& ident, const TNode& cmd, const std::vector<NodePtr>& args,
                   const std::optional<Val>& final) {
    At(ident);
    const std::string& name = ident.text;
    // and / or evaluate lazily.
    if (name == "and" || name == "or") {
      size_t n = args.size() - 1 + (final ? 1 : 0);
      if (n < 1) {
        At(cmd);
        Errorf(fmt::format("wrong number of args for {}: want at least 1 got 0", name));
      }
      Val v;
      for (size_t i = 1; i < args.size(); ++i) {
        v = EvalArg(dot, *args[i]);
        bool truth = IsTrue(Unwrap(v)).first;
        // "and" stops at the first false value and "or" at the first true one, returning that
        // value rather than a boolean: and 0 .x gives 0 and never looks at .x. If none decides,
        // the last value is the result.
        if ((name == "and") != truth) return v;
      }
      if (final) v = *final;
      return v;
    }
    std::vector<Val> argv;
    for (size_t i = 1; i < args.size(); ++i) argv.push_back(EvalArg(dot, *args[i]));
    if (final) argv.push_back(*final);
    auto r = Call(name, argv, args);
    // Failures returned by Call get the "error calling" prefix and the position of the command.
    // Wrong argument counts and types throw directly from Call and carry no prefix.
    if (!r) {
      At(cmd);
      Errorf("error calling " + name + ": " + r.error().message());
    }
    return *r;
  }

  void WantArgs(const std::string& name, const std::vector<Val>& a, size_t want, bool at_least = false) {
    if (a.size() == want || (at_least && a.size() > want)) return;
    Errorf(fmt::format("wrong number of args for {}: want {}{} got {}", name, at_least ? "at least " : "", want,
                       a.size()));
  }

  // Groups values that can be compared with each other. Null, absent values, maps and slices share
  // 0, which means no basic kind.
  static int BasicKind(const Val& v) {
    switch (v.k) {
      case VK::kBool: return 1;
      case VK::kInt: return 2;
      case VK::kFloat: return 3;
      case VK::kString: return 4;
      default: return 0;
    }
  }

  // True if the first value equals any of the others, so eq .x "a" "b" tests for both. Values are
  // compared in order, and an error after a match is never reached.
  static Result<bool> Eq(const Val& a0, const std::vector<Val>& rest) {
    Val a = Unwrap(a0);
    if (rest.empty()) return Fail("missing argument for comparison");
    int k1 = BasicKind(a);
    for (const Val& b0 : rest) {
      Val b = Unwrap(b0);
      int k2 = BasicKind(b);
      bool truth = false;
      if (k1 != k2) {
        // An absent value or a data null differs from any basic value without an error. Otherwise
        // kinds must agree: comparing 1 with 1.0 fails as int against float.
        if (a.k != VK::kInvalid && b.k != VK::kInvalid) return Fail("incompatible types for comparison");
      } else {
        switch (k1) {
          case 1: truth = a.b == b.b; break;
          case 2: truth = a.i == b.i; break;
          case 3: truth = a.f == b.f; break;
          case 4: truth = a.Str() == b.Str(); break;
          default:
            if (a.k == VK::kInvalid || b.k == VK::kInvalid) {
              // A missing field equals nil this way, while a missing field and a map are merely
              // unequal.
              truth = a.k == b.k;
            } else {
              return Fail("non-comparable type " + Sprint(b) + ": " + b.TypeName());
            }
        }
      }
      if (truth) return true;
    }
    return false;
  }

  // Orders numbers of the same kind and strings by their bytes. Booleans have no order, and an
  // absent value is an error here, unlike in Eq.
  static Result<bool> Lt(const Val& a0, const Val& b0) {
    Val a = Unwrap(a0), b = Unwrap(b0);
    int k1 = BasicKind(a), k2 = BasicKind(b);
    if (k1 == 0 || k2 == 0) return Fail("invalid type for comparison");
    if (k1 != k2) return Fail("incompatible types for comparison");
    switch (k1) {
      case 1: return Fail("invalid type for comparison");
      case 2: return a.i < b.i;
      case 3: return a.f < b.f;
      default: return a.Str() < b.Str();
    }
  }

  // All functions but "and" and "or". The values are in a; the syntax nodes in args serve only to
  // place and word errors. A returned failure is prefixed by EvalFunction.
  Result<Val> Call(const std::string& name, const std::vector<Val>& a, const std::vector<NodePtr>& args) {
    if (name == "not") {
      WantArgs(name, a, 1);
      return MakeBool(!IsTrue(Unwrap(a[0])).first);
    }
    if (name == "len") {
      WantArgs(name, a, 1);
      Val v = Unwrap(a[0]);
      // Looks at the argument as passed, because Unwrap has already turned a data null into
      // kInvalid, which has another message.
      if (a[0].k == VK::kNil) return Fail("len of nil pointer");
      if (v.k == VK::kInvalid) return Fail("reflect: call of reflect.Value.Type on zero Value");
      // Counts bytes, not characters, as Go's len does.
      if (v.k == VK::kString) return MakeInt(static_cast<int64_t>(v.Str().size()));
      if (v.k == VK::kMap || v.k == VK::kSlice) return MakeInt(static_cast<int64_t>(v.ref->size()));
      return Fail("len of type " + v.TypeName());
    }
    if (name == "index") {
      WantArgs(name, a, 1, true);
      Val item = Unwrap(a[0]);
      if (item.k == VK::kInvalid) return Fail("index of untyped nil");
      // Each further argument goes one level deeper into the result so far: index . "items" 0
      // takes the key and then the first element.
      for (size_t i = 1; i < a.size(); ++i) {
        Val idx = Unwrap(a[i]);
        if (item.k == VK::kNil) return Fail("index of nil pointer");
        if (item.k == VK::kSlice || item.k == VK::kString) {
          if (idx.k == VK::kInvalid) return Fail("cannot index slice/array with nil");
          if (idx.k != VK::kInt) return Fail("cannot index slice/array with type " + idx.TypeName());
          size_t len = item.k == VK::kSlice ? item.ref->size() : item.Str().size();
          if (idx.i < 0 || static_cast<size_t>(idx.i) >= len) return Fail(fmt::format("index out of range: {}", idx.i));
          if (item.k == VK::kSlice) {
            Val e = FromData((*item.ref)[idx.i], true);
            e.own = item.own;
            item = e;
          } else {
            // Indexing a string gives the number of one byte, so index "abc" 0 is 97.
            item = MakeInt(static_cast<unsigned char>(item.Str()[idx.i]), "uint8");
          }
        } else if (item.k == VK::kMap) {
          if (idx.k != VK::kString) {
            if (idx.k == VK::kInvalid) return Fail("value is nil; should be of type string");
            return Fail("value has type " + idx.TypeName() + "; should be string");
          }
          auto it = item.ref->find(std::string(idx.Str()));
          if (it == item.ref->end()) {
            // A missing key yields nil rather than an error, whatever the setting for missing
            // keys. Indexing further into that nil fails at the top of the loop.
            Val nil;
            nil.k = VK::kNil;
            nil.iface = true;
            item = nil;
          } else {
            Val e = FromData(*it, true);
            e.own = item.own;
            item = e;
          }
        } else {
          return Fail("can't index item of type " + item.StaticType());
        }
      }
      return item;
    }
    if (name == "slice") {
      WantArgs(name, a, 1, true);
      Val item = Unwrap(a[0]);
      if (item.k == VK::kInvalid) return Fail("slice of untyped nil");
      if (a.size() > 4) return Fail(fmt::format("too many slice indexes: {}", a.size() - 1));
      size_t len;
      if (item.k == VK::kString) {
        if (a.size() == 4) return Fail("cannot 3-index slice a string");
        len = item.Str().size();
      } else if (item.k == VK::kSlice) {
        len = item.ref->size();
      } else {
        return Fail("can't slice item of type " + item.TypeName());
      }
      // Starts as the whole range, so indexes left out keep their end: slice "hello" 1 3 gives
      // "el", slice "hello" 1 gives "ello". Strings are cut by bytes. The upper limit is
      // inclusive, since an end may equal the length.
      int64_t idx[3] = {0, static_cast<int64_t>(len), static_cast<int64_t>(len)};
      for (size_t i = 1; i < a.size(); ++i) {
        Val x = Unwrap(a[i]);
        if (x.k != VK::kInt) return Fail("cannot index slice/array with type " + x.TypeName());
        if (x.i < 0 || static_cast<size_t>(x.i) > len) return Fail(fmt::format("index out of range: {}", x.i));
        idx[i - 1] = x.i;
      }
      if (idx[0] > idx[1]) return Fail(fmt::format("invalid slice index: {} > {}", idx[0], idx[1]));
      if (item.k == VK::kString) return MakeString(std::string(item.Str().substr(idx[0], idx[1] - idx[0])));
      // The elements are copied into a new array, which the result owns through OwnData.
      json out = json::array();
      for (int64_t i = idx[0]; i < idx[1]; ++i) out.push_back((*item.ref)[i]);
      return OwnData(std::move(out));
    }
    if (name == "print") return MakeString(SprintArgs(a, false));
    if (name == "println") return MakeString(SprintArgs(a, true));
    if (name == "printf") {
      WantArgs(name, a, 1, true);
      if (a[0].k != VK::kString) {
        // Moves the error position from the function name to the offending argument.
        At(*args[std::min<size_t>(1, args.size() - 1)]);
        Errorf("wrong type for value; expected string; got " + a[0].TypeName());
      }
      std::vector<Val> rest(a.begin() + 1, a.end());
      for (auto& v : rest) v = Unwrap(v);
      return MakeString(Sprintf(a[0].Str(), rest));
    }
    if (name == "html") return MakeString(HTMLEscape(EvalArgs(a)));
    if (name == "js") return MakeString(JSEscape(EvalArgs(a)));
    if (name == "urlquery") return MakeString(QueryEscape(EvalArgs(a)));
    if (name == "eq") {
      WantArgs(name, a, 1, true);
      CV_ASSIGN_OR_RETURN(bool t, Eq(a[0], std::vector<Val>(a.begin() + 1, a.end())));
      return MakeBool(t);
    }
    if (name == "ne") {
      WantArgs(name, a, 2);
      CV_ASSIGN_OR_RETURN(bool t, Eq(a[0], {a[1]}));
      return MakeBool(!t);
    }
    if (name == "lt" || name == "le" || name == "gt" || name == "ge") {
      WantArgs(name, a, 2);
      // One comparison and at most one equality test serve all four: ge is not lt, le is lt or eq,
      // and gt is not le.
      CV_ASSIGN_OR_RETURN(bool lt, Lt(a[0], a[1]));
      if (name == "lt") return MakeBool(lt);
      if (name == "ge") return MakeBool(!lt);
      bool le = lt;
      if (!lt) {
        CV_ASSIGN_OR_RETURN(le, Eq(a[0], {a[1]}));
      }
      return MakeBool(name == "le" ? le : !le);
    }
    // JSON data holds no functions, so every use ends in an error that names what was given.
    if (name == "call") {
      WantArgs(name, a, 1, true);
      Val f = Unwrap(a[0]);
      if (f.k == VK::kInvalid) return Fail("call of nil");
      return Fail("non-function " + (args.size() > 1 ? args[1]->String() : std::string("")) + " of type " +
                  f.TypeName());
    }
    // Follows the same path as index but answers false where index would fail: wrong index type,
    // out of range, missing key, or a value with nothing inside. A null at the end counts as not
    // existing.
    if (name == "exists") {
      WantArgs(name, a, 1, true);
      Val v = a[0];
      for (size_t i = 1; i < a.size(); ++i) {
        Val item = Unwrap(v);
        if (item.k == VK::kInvalid || item.k == VK::kNil) return MakeBool(false);
        Val idx = Unwrap(a[i]);
        if (item.k == VK::kSlice || item.k == VK::kString) {
          if (idx.k != VK::kInt) return MakeBool(false);
          size_t len = item.k == VK::kSlice ? item.ref->size() : item.Str().size();
          if (idx.i < 0 || static_cast<size_t>(idx.i) >= len) return MakeBool(false);
          // For a string only the presence of the byte matters, so any number will do as the
          // value. The owner is not carried over here because a[0] keeps a made value alive for
          // the whole call.
          v = item.k == VK::kSlice ? FromData((*item.ref)[idx.i], true) : MakeInt(0);
        } else if (item.k == VK::kMap) {
          if (idx.k != VK::kString) return MakeBool(false);
          auto it = item.ref->find(std::string(idx.Str()));
          if (it == item.ref->end()) return MakeBool(false);
          v = FromData(*it, true);
        } else {
          return MakeBool(false);
        }
      }
      Val last = Unwrap(v);
      return MakeBool(last.k != VK::kInvalid && last.k != VK::kNil);
    }
    if (name == "base64decode") {
      WantArgs(name, a, 1);
      Val s = Unwrap(a[0]);
      if (s.k != VK::kString) {
        At(*args[std::min<size_t>(1, args.size() - 1)]);
        Errorf("wrong type for value; expected string; got " + s.TypeName());
      }
      CV_ASSIGN_OR_RETURN(auto d, Base64Decode(s.Str()));
      return MakeString(std::move(d));
    }
    Errorf(GoQuote(name) + " is not a defined function");
  }

  const std::map<std::string, NodePtr>& set_;
  // Source of all templates in the set, needed to turn node offsets into lines and columns.
  std::string_view text_;
  std::ostream& out_;
  bool missing_error_;
  std::string name_;
  const TNode* node_ = nullptr;
  // Stack of variables, innermost last. The values are copies, but they still point into the data.
  std::vector<std::pair<std::string, Val>> vars_;
  int depth_ = 0;
};

}  // namespace

// The nodes keep offsets into text, so both stay together for as long as the template can be
// executed. The set holds the main template under its name beside all defined ones.
struct GoTemplate::Impl {
  std::string name;
  std::string text;
  std::map<std::string, NodePtr> set;
  bool missing_error = false;
};

GoTemplate::GoTemplate() : impl_(std::make_unique<Impl>()) {}
// Defined here, as are the moves, because the unique_ptr needs the complete Impl to destroy it.
GoTemplate::~GoTemplate() = default;
GoTemplate::GoTemplate(GoTemplate&&) noexcept = default;
GoTemplate& GoTemplate::operator=(GoTemplate&&) noexcept = default;

Result<GoTemplate> GoTemplate::Parse(std::string_view name, std::string_view text) {
  GoTemplate t;
  t.impl_->name = std::string(name);
  t.impl_->text = std::string(text);
  // Reads the copy inside the template rather than the caller's text, so item positions match the
  // text that Execute later uses for errors.
  Lexer lexer(t.impl_->text);
  TreeParser parser(t.impl_->name, lexer.Run(), t.impl_->set);
  try {
    NodePtr root = parser.Parse();
    // A main template that is only definitions does not replace an earlier one.
    if (!t.impl_->set.contains(t.impl_->name) || !root->nodes.empty()) t.impl_->set[t.impl_->name] = std::move(root);
  } catch (const ParseError& e) {
    return Fail(e.msg);
  }
  return t;
}

// Decides what a missing key does in later runs: with true it fails the execution, by default it
// prints <no value>.
void GoTemplate::SetMissingKeyError(bool error) { impl_->missing_error = error; }

// Can be called repeatedly, as each run has its own State. On failure the output written so far
// remains in the stream. The data is only referred to during the call.
Result<void> GoTemplate::Execute(std::ostream& out, const json& data) const {
  State s(impl_->set, impl_->text, out, impl_->missing_error);
  try {
    s.Run(impl_->name, FromData(data, false));
  } catch (const ExecError& e) {
    return Fail(e.msg);
  } catch (const json::exception& e) {
    return Fail(fmt::format("template: {}: {}", impl_->name, e.what()));
  } catch (const BreakSignal&) {
  } catch (const ContinueSignal&) {
  }
  return {};
}

// Parses at once, so a faulty template is reported before anything is printed. The name "output"
// is what appears in its error messages.
Result<std::unique_ptr<GoTemplatePrinter>> GoTemplatePrinter::New(std::string_view tmpl) {
  CV_ASSIGN_OR_RETURN(auto t, GoTemplate::Parse("output", tmpl));
  return std::unique_ptr<GoTemplatePrinter>(new GoTemplatePrinter(std::string(tmpl), std::move(t)));
}

Result<void> GoTemplatePrinter::PrintObj(const json& obj, std::ostream& out) {
  auto r = tmpl_.Execute(out, obj);
  if (!r) {
    // The explanation goes to the same stream, after whatever the template had already written,
    // and shows the data both as JSON and as Go prints it. The caller still gets the failure.
    out << "Error executing template: " << r.error().message()
        << ". Printing more information for debugging the template:\n"
        << "\ttemplate was:\n\t\t" << raw_ << "\n"
        << "\traw data was:\n\t\t" << cv::json::Marshal(obj) << "\n"
        << "\tobject given to template engine was:\n\t\t" << GoSprint(obj) << "\n\n";
    return Fail(fmt::format("error executing template {}: {}", GoQuote(raw_), r.error().message()));
  }
  return {};
}

Result<void> GoTemplatePrinter::PrintEvent(std::string_view type, const json& obj, std::ostream& out) {
  // Watch output runs the template over a wrapper, so it must read .object.metadata.name where a
  // plain get reads .metadata.name. The object is copied into the wrapper for each event.
  json event = json::object({{"type", std::string(type)}, {"object", obj}});
  return PrintObj(event, out);
}

}  // namespace cv::kubectl
