// Go text/template's parser.
#include "platform/kubectl/printers/template_parse.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "platform/base/error.h"
#include "platform/base/stack.h"
#include "platform/base/text.h"
#include "platform/kubectl/printers/template_internal.h"
#include "platform/kubectl/printers/template_lex.h"

namespace cv::kubectl::gotemplate {

namespace {

std::string NodeText(const TNode& n) {
  auto join = [](const std::vector<std::string>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out += '.';
      out += v[i];
    }
    return out;
  };
  switch (n.type) {
    case NT::kField: return "." + join(n.ident);
    case NT::kVariable: return join(n.ident);
    case NT::kChain: {
      std::string s = n.node->type == NT::kPipe ? "(" + n.node->String() + ")" : n.node->String();
      for (const auto& f : n.ident) s += "." + f;
      return s;
    }
    case NT::kIdentifier: return n.text;
    case NT::kDot: return ".";
    case NT::kNil: return "nil";
    case NT::kBool: return n.bool_value ? "true" : "false";
    case NT::kNumber: return n.text;
    case NT::kString: return n.quoted;
    case NT::kText: return n.text;
    case NT::kCommand: {
      std::string s;
      for (size_t i = 0; i < n.nodes.size(); ++i) {
        if (i > 0) s += ' ';
        if (n.nodes[i]->type == NT::kPipe) {
          s += "(" + n.nodes[i]->String() + ")";
        } else {
          s += n.nodes[i]->String();
        }
      }
      return s;
    }
    case NT::kPipe: {
      std::string s;
      if (!n.decl.empty()) {
        for (size_t i = 0; i < n.decl.size(); ++i) {
          if (i > 0) s += ", ";
          s += n.decl[i]->String();
        }
        s += n.is_assign ? " = " : " := ";
      }
      for (size_t i = 0; i < n.nodes.size(); ++i) {
        if (i > 0) s += " | ";
        s += n.nodes[i]->String();
      }
      return s;
    }
    case NT::kAction: return "{{" + n.pipe->String() + "}}";
    case NT::kIf: return "{{if " + n.pipe->String() + "}}";
    case NT::kRange: return "{{range " + n.pipe->String() + "}}";
    case NT::kWith: return "{{with " + n.pipe->String() + "}}";
    case NT::kTemplate: return "{{template " + GoQuote(n.text) + (n.pipe ? " " + n.pipe->String() : "") + "}}";
    case NT::kBreak: return "{{break}}";
    case NT::kContinue: return "{{continue}}";
    case NT::kElse: return "{{else}}";
    case NT::kEnd: return "{{end}}";
    case NT::kList: {
      std::string s;
      for (const auto& c : n.nodes) s += c->String();
      return s;
    }
  }
  return "";
}

}  // namespace

std::string TNode::String() const {
  return EnsureStack([&] { return NodeText(*this); });
}

TNode::~TNode() {
  std::vector<NodePtr> doomed;
  auto adopt = [&doomed](TNode& n) {
    auto take = [&doomed](NodePtr& c) {
      if (c) doomed.push_back(std::move(c));
    };
    for (auto& c : n.nodes) take(c);
    for (auto& c : n.decl) take(c);
    for (NodePtr* c : {&n.pipe, &n.list, &n.else_list, &n.node}) take(*c);
  };
  adopt(*this);
  while (!doomed.empty()) {
    NodePtr n = std::move(doomed.back());
    doomed.pop_back();
    adopt(*n);
  }
}

namespace {

NodePtr NewNode(NT t, size_t pos, int line = 0) {
  auto n = std::make_unique<TNode>();
  n->type = t;
  n->pos = pos;
  n->line = line;
  return n;
}

const std::set<std::string_view>& Builtins() {
  static const std::set<std::string_view> kFuncs = {
      "and", "or", "not", "len", "index", "slice", "print", "printf", "println", "html", "js", "urlquery",
      "eq", "ne", "lt", "le", "gt", "ge", "call", "exists", "base64decode"};
  return kFuncs;
}

class TreeParser {
 public:
  TreeParser(std::string name, std::vector<Item> items, std::map<std::string, NodePtr>& set)
      : name_(std::move(name)), items_(std::move(items)), set_(set) {}

  NodePtr Parse() {
    vars_ = {"$"};
    auto root = NewNode(NT::kList, Peek().pos);
    while (Peek().type != It::kEOF) {
      if (Peek().type == It::kLeftDelim) {
        size_t save = i_;
        NextTok();
        if (NextNonSpace().type == It::kDefine) {
          ParseDefinition();
          continue;
        }
        i_ = save;
      }
      NodePtr n = TextOrAction();
      if (n->type == NT::kEnd || n->type == NT::kElse) Errorf("unexpected " + n->String());
      root->nodes.push_back(std::move(n));
    }
    return root;
  }

 private:
  // One level of nesting, refused past kMaxParseDepth: runs `parse` as a
  // step of the recursion.
  class Level {
   public:
    explicit Level(TreeParser& p) : p_(p) {
      if (++p_.depth_ > kMaxParseDepth) p_.Errorf(fmt::format("exceeded maximum nesting depth ({})", kMaxParseDepth));
    }
    ~Level() { --p_.depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    TreeParser& p_;
  };
  template <class F>
  NodePtr Nested(F&& parse) {
    Level level(*this);
    return EnsureStack(parse);
  }

  [[noreturn]] void Errorf(const std::string& msg) {
    int line = cur_ < items_.size() ? items_[cur_].line : (items_.empty() ? 1 : items_.back().line);
    throw ParseError{fmt::format("template: {}:{}: {}", name_, line, msg)};
  }

  const Item& Peek() {
    if (items_[i_].type == It::kError) {
      cur_ = i_;
      Errorf(items_[i_].val);
    }
    return items_[i_];
  }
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

  NodePtr Action() {
    const Item& tok = NextNonSpace();
    switch (tok.type) {
      case It::kBlock: return BlockControl();
      case It::kBreak:
      case It::kContinue: {
        bool brk = tok.type == It::kBreak;
        if (range_depth_ == 0) Errorf(brk ? "{{break}} outside {{range}}" : "{{continue}} outside {{range}}");
        auto n = NewNode(brk ? NT::kBreak : NT::kContinue, tok.pos, tok.line);
        Expect(It::kRightDelim, brk ? "{{break}}" : "{{continue}}");
        return n;
      }
      case It::kElse: {
        const Item& p = PeekNonSpace();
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
    Backup();
    const Item& t = Peek();
    auto n = NewNode(NT::kAction, t.pos, t.line);
    n->pipe = Pipeline("command", It::kRightDelim);
    return n;
  }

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
    if (NextNonSpace().type != It::kRightDelim) {
      Backup();
      n->pipe = Pipeline("template clause", It::kRightDelim);
    }
    return n;
  }

  NodePtr BlockControl() {
    return Nested([&] {
      const Item& tok = NextNonSpace();
      std::string name = TemplateName(tok, "block clause");
      auto n = NewNode(NT::kTemplate, tok.pos, tok.line);
      n->text = name;
      n->pipe = Pipeline("block clause", It::kRightDelim);
      auto saved = vars_;
      vars_ = {"$"};
      auto [list, end] = ItemList();
      if (end->type != NT::kEnd) Errorf("unexpected " + end->String() + " in block clause");
      vars_ = saved;
      Add(name, std::move(list));
      return n;
    });
  }

  // A second definition of a name within one parse replaces an empty one
  // and is refused otherwise.
  static bool IsEmpty(const TNode& list) {
    return std::all_of(list.nodes.begin(), list.nodes.end(), [](const NodePtr& n) {
      return n->type == NT::kText && n->text.find_first_not_of(" \t\r\n") == std::string::npos;
    });
  }
  void Add(const std::string& name, NodePtr list) {
    auto it = set_.find(name);
    if (it == set_.end() || !defined_.contains(name) || IsEmpty(*it->second)) {
      defined_.insert(name);
      set_[name] = std::move(list);
    } else if (!IsEmpty(*list)) {
      Errorf("template: multiple definition of template " + GoQuote(name));
    }
  }

  void ParseDefinition() {
    const Item& tok = NextNonSpace();
    std::string name = TemplateName(tok, "define clause");
    Expect(It::kRightDelim, "define clause");
    auto saved = vars_;
    vars_ = {"$"};
    auto [list, end] = ItemList();
    if (end->type != NT::kEnd) Errorf("unexpected " + end->String() + " in define clause");
    vars_ = saved;
    Add(name, std::move(list));
  }

  std::pair<NodePtr, NodePtr> ItemList() {
    auto list = NewNode(NT::kList, PeekNonSpace().pos);
    while (PeekNonSpace().type != It::kEOF) {
      NodePtr n = TextOrAction();
      if (n->type == NT::kEnd || n->type == NT::kElse) return {std::move(list), std::move(n)};
      list->nodes.push_back(std::move(n));
    }
    Errorf("unexpected EOF");
  }

  NodePtr Control(NT type, std::string_view context) {
    return Nested([&] {
      size_t mark = vars_.size();
      auto n = NewNode(type, 0);
      n->pipe = Pipeline(context, It::kRightDelim);
      n->pos = n->pipe->pos;
      n->line = n->pipe->line;
      if (type == NT::kRange) ++range_depth_;
      auto [list, next] = ItemList();
      if (type == NT::kRange) --range_depth_;
      n->list = std::move(list);
      if (next->type == NT::kElse) {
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
    });
  }

  NodePtr Pipeline(std::string_view context, It end) {
    const Item& tok = PeekNonSpace();
    auto pipe = NewNode(NT::kPipe, tok.pos, tok.line);
  decls:
    if (PeekNonSpace().type == It::kVariable) {
      Item v = NextTok();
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
        vars_.push_back(v.val);
      } else if (next.type == It::kChar && next.val == ",") {
        NextNonSpace();
        auto var = NewNode(NT::kVariable, v.pos, v.line);
        var->ident = {v.val};
        pipe->decl.push_back(std::move(var));
        vars_.push_back(v.val);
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

  NodePtr Command() {
    auto cmd = NewNode(NT::kCommand, PeekNonSpace().pos);
    while (true) {
      PeekNonSpace();
      NodePtr operand = Operand();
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
        default:
          chain->node = std::move(node);
          return chain;
      }
    }
    return node;
  }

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
      case It::kLeftParen: return Nested([&] { return Pipeline("parenthesized pipeline", It::kRightParen); });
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

  NodePtr NumberNode(const Item& tok) {
    auto n = NewNode(NT::kNumber, tok.pos, tok.line);
    n->text = tok.val;
    if (tok.type == It::kCharConstant) {
      std::string out;
      size_t i = 1;
      std::string_view body(tok.val);
      body = body.substr(0, body.size() - 1);
      if (i >= body.size() || !UnquoteChar(body, i, '\'', out)) Errorf("invalid syntax");
      if (i != body.size()) Errorf("malformed character constant: " + tok.val);
      // decode the UTF-8 of `out` into a rune
      int64_t r = static_cast<unsigned char>(out[0]);
      if (r >= 0x80 && out.size() > 1) {
        int len = out.size();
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
    if (d.size() > 1 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X')) base = 16, d.remove_prefix(2);
    else if (d.size() > 1 && d[0] == '0' && (d[1] == 'o' || d[1] == 'O')) base = 8, d.remove_prefix(2);
    else if (d.size() > 1 && d[0] == '0' && (d[1] == 'b' || d[1] == 'B')) base = 2, d.remove_prefix(2);
    else if (d.size() > 1 && d[0] == '0' && d.find_first_of(".eE") == std::string_view::npos) base = 8, d.remove_prefix(1);
    uint64_t u;
    auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), u, base);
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
    if (!fd.empty() && fd[0] == '+') fd.remove_prefix(1);
    auto [p2, ec2] = std::from_chars(fd.data(), fd.data() + fd.size(), f);
    if (base == 10 && ec2 == std::errc() && p2 == fd.data() + fd.size()) {
      n->is_float = true;
      n->float_value = f;
      if (f == std::trunc(f) && std::fabs(f) < 9.2e18) {
        n->is_int = true;
        n->int_value = static_cast<int64_t>(f);
      }
      return n;
    }
    Errorf("illegal number syntax: " + GoQuote(tok.val));
  }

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
  std::map<std::string, NodePtr>& set_;
  size_t i_ = 0;
  size_t cur_ = 0;
  std::vector<std::string> vars_;
  int range_depth_ = 0;
  std::set<std::string> defined_;  // by this parse
  size_t depth_ = 0;
};

}  // namespace

NodePtr ParseTree(const std::string& name, std::string_view text, std::map<std::string, NodePtr>& set) {
  return TreeParser(name, Lex(text), set).Parse();
}

}  // namespace cv::kubectl::gotemplate
