#pragma once
// The JSONPath parser: a template's text into its tree of nodes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace cv::kubectl::jsonpath {

enum class NodeType { kList, kText, kField, kArray, kFilter, kInt, kFloat, kBool, kWildcard, kRecursive, kUnion, kIdentifier };

struct Param {
  int64_t value = 0;
  bool known = false;
  bool derived = false;
};

struct Node {
  NodeType type;
  std::string text;  // text, field name, identifier, filter operator
  int64_t int_value = 0;
  double float_value = 0;
  bool bool_value = false;
  Param params[3];
  std::vector<Node> nodes;               // list
  std::vector<std::vector<Node>> lists;  // union members; filter: left, right
};

// The nodes of `text`: text, and a kList of each {action}'s nodes. Fails
// with the parser's error.
Result<std::vector<Node>> Parse(std::string_view text);

}  // namespace cv::kubectl::jsonpath
