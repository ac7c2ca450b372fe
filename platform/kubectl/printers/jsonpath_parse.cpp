/*
 * Turns a JSONPath template into a tree of nodes in one forward pass. Text outside braces becomes
 * text nodes, and an action in braces becomes a list node whose children are appended by a loop
 * that dispatches on the next rune. The cursor state is two offsets: start_ marks where the
 * pending token begins and pos_ where reading stands, and ConsumeText cuts the token and joins the
 * two. Union members, filter operands and quoted keys are cut out as strings and handed to a fresh
 * parser, so their nodes are built by the same loop. The first error ends the parse.
 */
#include "platform/kubectl/printers/jsonpath_parse.h"

#include <fmt/format.h>

#include <charconv>

#include "platform/base/text.h"
#include "platform/kubectl/printers/template_internal.h"

namespace cv::kubectl::jsonpath {

namespace {

// Node::type has no default value, so nodes are made here to keep it from being left unset.
Node MakeNode(NodeType t) {
  Node n;
  n.type = t;
  return n;
}

// Negative, so it cannot equal a decoded rune, which is zero or more.
constexpr int32_t kEOF = -1;

bool IsSpace(int32_t r) { return r == ' ' || r == '\t'; }
bool IsEndOfLine(int32_t r) { return r == '\r' || r == '\n'; }
bool IsDigit(int32_t r) { return r >= '0' && r <= '9'; }
// Everything from 0x80 up counts, so non-ASCII names work, and so does the U+FFFD that Next gives
// for a bad byte.
bool IsAlphaNumeric(int32_t r) {
  return r == '_' || IsDigit(r) || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || r >= 0x80;
}
// What ends a field name or identifier. Operators and parentheses are not in the set, which is why
// ParseFilter splits off the operator before it parses the operands.
bool IsTerminator(int32_t r) {
  if (IsSpace(r) || IsEndOfLine(r)) return true;
  switch (r) {
    case kEOF: case '.': case ',': case '[': case ']': case '$': case '@': case '{': case '}':
      return true;
  }
  return false;
}

// '&' gives U+0026 '&'. Control characters give the code alone, since printing them would garble
// the message.
std::string FormatRune(int32_t r) {
  std::string out = fmt::format("U+{:04X}", static_cast<uint32_t>(r));
  if (r >= 0x20 && r != 0x7F && !(r >= 0x80 && r < 0xA0)) {
    out += " '";
    AppendRune(out, r);
    out += "'";
  }
  return out;
}

// Takes the string with its quotes. The size check comes first because a lone quote would match
// itself as both front and back.
Result<std::string> UnquoteExtend(std::string_view s) {
  if (s.size() < 2 || s.front() != s.back() || (s.front() != '"' && s.front() != '\'')) {
    return Fail("invalid syntax");
  }
  char q = s.front();
  s = s.substr(1, s.size() - 2);
  // Nothing to decode: the inner text is returned as it stands.
  if (s.find('\\') == std::string_view::npos && s.find(q) == std::string_view::npos) {
    return std::string(s);
  }
  std::string out;
  // There is no increment here: the loop relies on UnquoteChar to move i past what it decoded and
  // to append the result to out.
  for (size_t i = 0; i < s.size();) {
    if (!UnquoteChar(s, i, q, out)) return Fail("invalid syntax");
  }
  return out;
}

class Parser {
 public:
  // Holds a view, so the template must outlive the parser. The nodes own their strings and do not
  // need it.
  explicit Parser(std::string_view input) : input_(input) {}

  Result<std::vector<Node>> Parse() {
    std::vector<Node> root;
    CV_RETURN_IF_ERROR(ParseText(root));
    return root;
  }

 private:
  // Decodes one UTF-8 rune and steps over it, leaving its byte count in width_ for Backup. At the
  // end of input width_ is 0, so backing up after kEOF moves nothing.
  int32_t Next() {
    if (pos_ >= input_.size()) {
      width_ = 0;
      return kEOF;
    }
    unsigned char c = input_[pos_];
    int32_t r = c;
    size_t n = 1;
    if (c >= 0x80) {
      // The lead byte gives the sequence length: 0xC3 means 2, 0xE2 means 3. A stray continuation
      // byte gives 0 and, like a sequence cut short by the end, is read as one U+FFFD of one byte.
      size_t want = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      if (want == 0 || pos_ + want > input_.size()) {
        r = 0xFFFD;
      } else {
        // Keeps the payload bits of the lead byte. For C3 A9 the mask is 0x7F >> 2 = 0x1F, leaving
        // 3; the next byte adds 0x29, so (3 << 6) | 0x29 = 0xE9.
        r = c & (0x7F >> want);
        n = want;
        for (size_t k = 1; k < want; ++k) {
          unsigned char cc = input_[pos_ + k];
          if ((cc & 0xC0) != 0x80) {
            r = 0xFFFD;
            // Steps over the lead byte alone, so the byte that broke the sequence is decoded
            // afresh.
            n = 1;
            break;
          }
          r = (r << 6) | (cc & 0x3F);
        }
      }
    }
    width_ = n;
    pos_ += n;
    return r;
  }
  int32_t Peek() {
    int32_t r = Next();
    Backup();
    return r;
  }
  // Undoes one Next and no more: width_ is not cleared, and code that moves pos_ directly leaves
  // it stale.
  void Backup() { pos_ -= width_; }
  // Returns the pending token and starts a new one at pos_. Callers also use it just to discard
  // what was read.
  std::string ConsumeText() {
    std::string v(input_.substr(start_, pos_ - start_));
    start_ = pos_;
    return v;
  }
  bool HasPrefix(std::string_view p) const { return input_.substr(pos_).starts_with(p); }

  // Alternates between literal text and actions: "a{.b}c" gives a text node, a list holding field
  // b, and a text node. Empty stretches of text make no node.
  Result<void> ParseText(std::vector<Node>& root) {
    while (true) {
      auto brace = input_.find('{', pos_);
      if (brace == std::string_view::npos) {
        pos_ = input_.size();
        if (pos_ > start_) {
          Node t = MakeNode(NodeType::kText);
          t.text = ConsumeText();
          root.push_back(std::move(t));
        }
        return {};
      }
      pos_ = brace;
      if (pos_ > start_) {
        Node t = MakeNode(NodeType::kText);
        t.text = ConsumeText();
        root.push_back(std::move(t));
      }
      pos_ += 1;
      ConsumeText();
      root.push_back(MakeNode(NodeType::kList));
      // The reference into root stays valid because nothing is pushed to root until the action has
      // been parsed.
      CV_RETURN_IF_ERROR(ParseInsideAction(root.back().nodes));
    }
  }

  // Returns at the closing delimiter.
  Result<void> ParseInsideAction(std::vector<Node>& cur) {
    while (true) {
      if (HasPrefix("}")) {
        pos_ += 1;
        ConsumeText();
        return {};
      }
      // The longer prefixes must be tried before the single-rune dispatch, which would take '['
      // for an array and '.' for a field.
      if (HasPrefix("[?(")) {
        CV_RETURN_IF_ERROR(ParseFilter(cur));
        continue;
      }
      if (HasPrefix("..")) {
        CV_RETURN_IF_ERROR(ParseRecursive(cur));
        continue;
      }
      int32_t r = Next();
      // An action cannot span lines: a line break fails like the end of input.
      if (r == kEOF || IsEndOfLine(r)) return Fail("unclosed action");
      // These runes leave no node, so {$.kind}, {@.kind} and {.kind} give the same tree.
      if (r == ' ' || r == '@' || r == '$') {
        ConsumeText();
      } else if (r == '[') {
        CV_RETURN_IF_ERROR(ParseArray(cur));
      } else if (r == '"' || r == '\'') {
        CV_RETURN_IF_ERROR(ParseQuote(cur, r));
      } else if (r == '.') {
        ParseField(cur);
      } else if (r == '+' || r == '-' || IsDigit(r)) {
        // Puts the sign or digit back so that ParseNumber sees the whole number.
        Backup();
        CV_RETURN_IF_ERROR(ParseNumber(cur));
      } else if (IsAlphaNumeric(r)) {
        Backup();
        ParseIdentifier(cur);
      } else {
        return Fail("unrecognized character in action: " + FormatRune(r));
      }
    }
  }

  // Bare words such as range and end come out as identifiers, true and false as bools. The loop
  // ends at the end of input too, since kEOF is a terminator.
  void ParseIdentifier(std::vector<Node>& cur) {
    while (true) {
      int32_t r = Next();
      if (IsTerminator(r)) {
        Backup();
        break;
      }
    }
    std::string value = ConsumeText();
    if (value == "true" || value == "false") {
      Node b = MakeNode(NodeType::kBool);
      b.bool_value = value == "true";
      cur.push_back(std::move(b));
    } else {
      Node id = MakeNode(NodeType::kIdentifier);
      id.text = std::move(value);
      cur.push_back(std::move(id));
    }
  }

  // Two descents in a row are refused, so "....a" fails. For "..a" the field is parsed here
  // because no single dot introduces it; anything else after the dots is left to the main loop.
  Result<void> ParseRecursive(std::vector<Node>& cur) {
    if (!cur.empty() && cur.back().type == NodeType::kRecursive) {
      return Fail("invalid multiple recursive descent");
    }
    pos_ += 2;
    ConsumeText();
    cur.push_back(MakeNode(NodeType::kRecursive));
    if (IsAlphaNumeric(Peek())) ParseField(cur);
    return {};
  }

  // Gathers a sign, digits and dots, then tries the whole token as an int64 and after that as a
  // double. "1.5" stops the integer read at the dot and becomes a float, as does an integer too
  // large for int64; "1.2.3" and a lone "-" fail both.
  Result<void> ParseNumber(std::vector<Node>& cur) {
    int32_t r = Peek();
    if (r == '+' || r == '-') Next();
    while (true) {
      r = Next();
      if (r != '.' && !IsDigit(r)) {
        Backup();
        break;
      }
    }
    std::string value = ConsumeText();
    std::string_view digits = value;
    // std::from_chars does not accept a leading plus.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int64_t i;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), i);
    if (ec == std::errc() && p == digits.data() + digits.size() && !digits.empty()) {
      Node n = MakeNode(NodeType::kInt);
      n.int_value = i;
      cur.push_back(std::move(n));
      return {};
    }
    double d;
    auto [p2, ec2] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if (ec2 == std::errc() && p2 == digits.data() + digits.size() && !digits.empty()) {
      Node n = MakeNode(NodeType::kFloat);
      n.float_value = d;
      cur.push_back(std::move(n));
      return {};
    }
    return Fail("cannot parse number " + value);
  }

  // Parses a fragment as if it stood alone in braces and returns the nodes of that action. The
  // nodes own their text, so `wrapped` may go away on return.
  static Result<std::vector<Node>> ParseAction(std::string_view text) {
    std::string wrapped = "{" + std::string(text) + "}";
    Parser p(wrapped);
    CV_ASSIGN_OR_RETURN(auto root, p.Parse());
    if (root.empty() || root[0].type != NodeType::kList) return std::vector<Node>{};
    return std::move(root[0].nodes);
  }

  static std::string_view Trim(std::string_view s, std::string_view cut) {
    while (!s.empty() && cut.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && cut.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
  }

  // ^(-?[\d]*)(:-?[\d]*)?(:-?[\d]*)?$
  static bool MatchSlice(std::string_view text, std::string groups[3]) {
    // The second and third groups keep their colon, so that ":" (written but empty) differs from
    // "" (absent). "1:-2" gives "1", ":-2" and "".
    size_t i = 0;
    auto number = [&](std::string& g) {
      size_t b = i;
      if (i < text.size() && text[i] == '-') ++i;
      while (i < text.size() && IsDigit(text[i])) ++i;
      g.append(text.substr(b, i - b));
    };
    number(groups[0]);
    for (int k = 1; k < 3; ++k) {
      if (i < text.size() && text[i] == ':') {
        groups[k] = ":";
        ++i;
        number(groups[k]);
      }
    }
    // Leftover text means no match: "1:2:3:4" stops before ":4".
    return i == text.size();
  }

  // Entered with '[' read but still in the pending token. It reads to the first ']', so brackets
  // do not nest.
  Result<void> ParseArray(std::vector<Node>& cur) {
    while (true) {
      int32_t r = Next();
      if (r == kEOF || r == '\n') return Fail("unterminated array");
      if (r == ']') break;
    }
    std::string text = ConsumeText();
    text = text.substr(1, text.size() - 2);
    // The slice ":" has no known start, end or step, which stands for the whole array.
    if (text == "*") text = ":";
    // union
    if (text.find(',') != std::string::npos) {
      // Each member is parsed again in brackets of its own: "0, 2" becomes "[0]" and "[2]", each
      // giving one entry of lists.
      Node u = MakeNode(NodeType::kUnion);
      size_t b = 0;
      while (true) {
        size_t c = text.find(',', b);
        std::string_view part = std::string_view(text).substr(b, c == std::string::npos ? std::string::npos : c - b);
        CV_ASSIGN_OR_RETURN(auto nodes, ParseAction("[" + std::string(Trim(part, " ")) + "]"));
        u.lists.push_back(std::move(nodes));
        if (c == std::string::npos) break;
        b = c + 1;
      }
      cur.push_back(std::move(u));
      return {};
    }
    // dict key
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'' &&
        text.substr(1, text.size() - 2).find('\'') == std::string::npos) {
      // ['name'] is parsed again as .name, and the nodes join the current action directly instead
      // of nesting.
      CV_ASSIGN_OR_RETURN(auto nodes, ParseAction("." + text.substr(1, text.size() - 2)));
      for (auto& n : nodes) cur.push_back(std::move(n));
      return {};
    }
    std::string groups[3];
    if (!MatchSlice(text, groups)) return Fail("invalid array index " + text);
    Node a = MakeNode(NodeType::kArray);
    // Start, end and step. "[1:]" leaves the end unknown. "[2]" gets the end 3, marked derived;
    // "[]" starts from the default 0 and gets the end 1.
    for (int i = 0; i < 3; ++i) {
      std::string v = groups[i];
      if (!v.empty()) {
        if (i > 0) v = v.substr(1);
        if (i > 0 && v.empty()) {
          a.params[i].known = false;
        } else {
          int64_t n;
          auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
          // Catches a lone "-", which MatchSlice lets through, and numbers outside int64.
          if (ec != std::errc() || p != v.data() + v.size()) {
            return Fail("array index " + v + " is not a number");
          }
          a.params[i].known = true;
          a.params[i].value = n;
        }
      } else if (i == 1) {
        a.params[i].known = true;
        a.params[i].value = a.params[0].value + 1;
        // For "[-1]" the computed end is 0, the same value as a written end of 0; this flag tells
        // the two apart.
        a.params[i].derived = true;
      }
    }
    cur.push_back(std::move(a));
    return {};
  }

  Result<void> ParseFilter(std::vector<Node>& cur) {
    pos_ += 3;
    ConsumeText();
    bool begin = false, end = false;
    int32_t pair = 0;
    // A ')' ends the filter when no quote has been opened or the opened one has closed, which is
    // when begin equals end. In @.a=="x)" the first ')' comes with begin alone set and is passed
    // over.
    while (true) {
      int32_t r = Next();
      if (r == kEOF || r == '\n') return Fail("unterminated filter");
      if (r == '"' || r == '\'') {
        if (!begin) {
          begin = true;
          pair = r;
          continue;
        }
        // pos_ is already past the quote, so pos_ - 2 is the byte before it; a backslash there
        // keeps the string open.
        if (input_[pos_ - 2] != '\\' && r == pair) end = true;
      } else if (r == ')') {
        if (begin == end) break;
      }
    }
    if (Next() != ']') return Fail("unclosed array expect ]");
    std::string text = ConsumeText();
    // Drops the trailing ")]".
    text = text.substr(0, text.size() - 2);
    // ^([^!<>=]+)([!<>=]+)(.+?)$
    size_t op = text.find_first_of("!<>=");
    bool match = false;
    std::string left, oper, right;
    // Splits at the first run of operator characters: "@.a==1" gives "@.a", "==" and "1". With
    // nothing on one side there is no match, and the whole text becomes an existence test.
    if (op != std::string::npos && op > 0) {
      size_t op_end = text.find_first_not_of("!<>=", op);
      if (op_end != std::string::npos) {
        match = true;
        left = text.substr(0, op);
        oper = text.substr(op, op_end - op);
        right = text.substr(op_end);
      }
    }
    Node f = MakeNode(NodeType::kFilter);
    if (!match) {
      CV_ASSIGN_OR_RETURN(auto l, ParseAction(text));
      f.lists.push_back(std::move(l));
      // An empty right side keeps lists at two entries for both kinds of filter.
      f.lists.emplace_back();
      f.text = "exists";
    } else {
      CV_ASSIGN_OR_RETURN(auto l, ParseAction(left));
      CV_ASSIGN_OR_RETURN(auto r, ParseAction(right));
      f.lists.push_back(std::move(l));
      f.lists.push_back(std::move(r));
      f.text = oper;
    }
    cur.push_back(std::move(f));
    return {};
  }

  // `end` is the opening quote, already read but still in the pending token, so UnquoteExtend
  // receives both quotes.
  Result<void> ParseQuote(std::vector<Node>& cur, int32_t end) {
    while (true) {
      int32_t r = Next();
      if (r == kEOF || r == '\n') return Fail("unterminated quoted string");
      if (r == end && input_[pos_ - 2] != '\\') break;
    }
    std::string value = ConsumeText();
    auto s = UnquoteExtend(value);
    if (!s) return Fail(fmt::format("unquote string {} error {}", value, s.error().message()));
    Node t = MakeNode(NodeType::kText);
    t.text = std::move(*s);
    cur.push_back(std::move(t));
    return {};
  }

  // Returns false at a terminator, which stays unread. A backslash takes the next rune with it, so
  // a\.b is read as one name.
  bool Advance() {
    int32_t r = Next();
    if (r == '\\') {
      Next();
    } else if (IsTerminator(r)) {
      Backup();
      return false;
    }
    return true;
  }

  // Drops the pending dot, if there is one, and reads a name. "*" becomes a wildcard, and a bare
  // dot gives a field with empty text.
  void ParseField(std::vector<Node>& cur) {
    ConsumeText();
    while (Advance()) {
    }
    std::string value = ConsumeText();
    if (value == "*") {
      cur.push_back(MakeNode(NodeType::kWildcard));
      return;
    }
    Node f = MakeNode(NodeType::kField);
    for (char c : value) {
      if (c != '\\') f.text += c;
    }
    cur.push_back(std::move(f));
  }

  std::string_view input_;
  // start_ <= pos_ <= input_.size(); the bytes between the two offsets are the pending token.
  size_t pos_ = 0;
  size_t start_ = 0;
  size_t width_ = 0;
};

}  // namespace

Result<std::vector<Node>> Parse(std::string_view text) {
  Parser p(text);
  return p.Parse();
}

}  // namespace cv::kubectl::jsonpath
