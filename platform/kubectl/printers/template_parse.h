#pragma once
// The go-template parse tree and its parser.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/kubectl/printers/template_internal.h"

namespace cv::kubectl::gotemplate {

enum class NT {
  kList, kText, kAction, kIf, kRange, kWith, kTemplate, kBreak, kContinue, kElse, kEnd, kPipe, kCommand,
  kField, kChain, kIdentifier, kVariable, kDot, kNil, kBool, kNumber, kString
};

struct TNode;
using NodePtr = std::unique_ptr<TNode>;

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
  NodePtr pipe, list, else_list, node;
  bool bool_value = false;
  bool is_int = false, is_float = false, is_char = false;
  int64_t int_value = 0;
  double float_value = 0;

  TNode() = default;
  TNode(const TNode&) = delete;
  TNode& operator=(const TNode&) = delete;
  // Frees the subtree without recursion, however deep it nests.
  ~TNode();

  std::string String() const;
};

struct ParseError {
  std::string msg;
};

// Parentheses, control actions ({{if}}, {{range}}, {{with}}, {{block}}) and
// {{else if}} chains nested deeper than this fail to parse: kubectl handles
// 300,000 of them and crashes on 500,000 parentheses.
inline constexpr size_t kMaxParseDepth = 300000;

// Templates a template may call one inside the other, as Go's executor
// counts them.
inline constexpr size_t kMaxTemplateDepth = 100000;

// Nodes the executor walks one inside the other (lists, control actions,
// template calls), as deep as calls of templates lead it: past this the
// walk stops. (Its pipelines nest only as deep as the parser lets them.)
inline constexpr size_t kMaxExecDepth = 500000;

// Parses `text` into the tree of template `name`; {{define}}d templates go
// into `set`. Throws ParseError ("template: <name>:<line>: <what>").
NodePtr ParseTree(const std::string& name, std::string_view text, std::map<std::string, NodePtr>& set);

}  // namespace cv::kubectl::gotemplate
