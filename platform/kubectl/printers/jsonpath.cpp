/*
 * Evaluates JSONPath templates against JSON data and prints the results. Parse stores a tree of
 * nodes; FindResults then runs its top-level nodes in order, and WalkNode sends each node to the
 * Eval method that maps one set of values to the next. Ranges depend on counters and an end marker
 * kept in Impl, so Parse has to come first and one JSONPath cannot run two evaluations at once.
 * Results point into the data, except literals and string bytes, which own their value.
 * ListItemPruner reads the same tree to find which keys of list items the template can do without.
 */
#include "platform/kubectl/printers/jsonpath.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

#include "platform/base/stack.h"
#include "platform/base/text.h"
#include "platform/json/writer.h"
#include "platform/kubectl/printers/jsonpath_parse.h"
#include "platform/kubectl/printers/template.h"
#include "platform/kubectl/printers/template_internal.h"

namespace cv::kubectl {

using nlohmann::json;
using jsonpath::Node;
using jsonpath::NodeType;
using jsonpath::Param;

namespace {

using Values = std::vector<JSONPathValue>;

// Gives a value that is not in the data, such as a literal, storage of its own. Copies of the
// result share it and keep it alive.
JSONPathValue Own(json v) { return JSONPathValue(std::make_shared<const json>(std::move(v))); }

// Names the type as Go would for error text: indexing an object reports "map[string]interface {}
// is not array or slice".
std::string GoTypeName(const json& v) {
  switch (v.type()) {
    case json::value_t::object: return "map[string]interface {}";
    case json::value_t::array: return "[]interface {}";
    case json::value_t::string: return "string";
    case json::value_t::boolean: return "bool";
    case json::value_t::number_integer: case json::value_t::number_unsigned: return "int64";
    case json::value_t::number_float: return "float64";
    default: return "interface {}";
  }
}

enum class Kind { kInvalid, kBool, kInt, kFloat, kString };

// Null, arrays and objects cannot be compared and give kInvalid. An unsigned number above the
// int64 maximum, such as 9223372036854775808, counts as a float.
Kind BasicKind(const json& v) {
  switch (v.type()) {
    case json::value_t::boolean: return Kind::kBool;
    case json::value_t::number_integer: return Kind::kInt;
    case json::value_t::number_unsigned:
      return v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? Kind::kInt
                                                                                           : Kind::kFloat;
    case json::value_t::number_float: return Kind::kFloat;
    case json::value_t::string: return Kind::kString;
    default: return Kind::kInvalid;
  }
}

double AsFloat(const json& v) { return v.get<double>(); }
// Expects a value that BasicKind calls kInt; larger unsigned numbers are kFloat there, so the cast
// does not change the value.
int64_t AsInt(const json& v) {
  return v.is_number_unsigned() ? static_cast<int64_t>(v.get<uint64_t>()) : v.get<int64_t>();
}

// Kinds are not converted to each other: 1 against 1.0 is kInt against kFloat, which is an error
// and not false.
Result<bool> Equal(const json& a, const json& b) {
  Kind ka = BasicKind(a), kb = BasicKind(b);
  if (ka == Kind::kInvalid || kb == Kind::kInvalid) return Fail("invalid type for comparison");
  if (ka != kb) return Fail("incompatible types for comparison");
  switch (ka) {
    case Kind::kBool: return a.get<bool>() == b.get<bool>();
    case Kind::kInt: return AsInt(a) == AsInt(b);
    case Kind::kFloat: return AsFloat(a) == AsFloat(b);
    default: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
  }
}

// Strings compare byte by byte, so "10" is less than "9". Booleans can be equal but have no order.
Result<bool> Less(const json& a, const json& b) {
  Kind ka = BasicKind(a), kb = BasicKind(b);
  if (ka == Kind::kInvalid || kb == Kind::kInvalid) return Fail("invalid type for comparison");
  if (ka != kb) return Fail("incompatible types for comparison");
  switch (ka) {
    case Kind::kBool: return Fail("invalid type for comparison");
    case Kind::kInt: return AsInt(a) < AsInt(b);
    case Kind::kFloat: return AsFloat(a) < AsFloat(b);
    default: return a.get_ref<const std::string&>() < b.get_ref<const std::string&>();
  }
}

}  // namespace

// kubectl runs 100,000 {range}s one inside the other and crashes on more.
constexpr size_t kMaxRangeDepth = 200000;

// Holds the parsed tree and the state of one evaluation. EvalIdentifier raises begin_range and
// end_range as signals, FindResults consumes them, and in_range counts the ranges now open.
struct JSONPath::Impl {
  std::string name;
  std::vector<Node> root;
  bool parsed = false;
  bool allow_missing_keys = false;
  bool output_json = false;
  int begin_range = 0;
  int in_range = 0;
  int end_range = 0;
  // The top-level node whose {end} last closed a pass of a range. It is compared by address, so
  // root must stay unchanged during an evaluation.
  const Node* last_end_node = nullptr;

  // Node recursion passes through here so that each nested level goes through EnsureStack; call
  // this and not WalkNode.
  Result<Values> Walk(const Values& value, const Node& node) {
    return EnsureStack([&] { return WalkNode(value, node); });
  }
  Result<Values> WalkNode(const Values& value, const Node& node);

  // Feeds the output of each node into the next. For .a.b on {"a":{"b":1}} the set goes from the
  // object to {"b":1} to 1. An empty node list returns its input.
  Result<Values> EvalList(const Values& value, const std::vector<Node>& nodes) {
    Values cur = value;
    for (const Node& n : nodes) {
      CV_ASSIGN_OR_RETURN(cur, Walk(cur, n));
    }
    return cur;
  }

  Result<Values> EvalField(const Values& input, const Node& node) {
    Values results;
    // With nothing to look in, a missing field is no error, even when missing keys are not
    // allowed.
    if (input.empty()) return results;
    for (const auto& v : input) {
      if (!v->is_object()) continue;
      auto it = v->find(node.text);
      if (it != v->end()) results.emplace_back(&*it);
    }
    // Fails only if no input had the key. Where some have it, the others are passed over silently;
    // a key present with a null value counts as found.
    if (results.empty() && !allow_missing_keys) return Fail(node.text + " is not found");
    return results;
  }

  Result<Values> EvalArray(const Values& input, const Node& node) {
    Values result;
    for (const auto& v : input) {
      if (v->is_null()) continue;
      if (!v->is_array()) return Fail(GoTypeName(*v) + " is not array or slice");
      int64_t len = static_cast<int64_t>(v->size());
      // Bounds are resolved on a copy, since they depend on the length of each input array and the
      // node is used again.
      Param p[3] = {node.params[0], node.params[1], node.params[2]};
      if (!p[0].known) p[0].value = 0;
      if (p[0].value < 0) p[0].value += len;
      if (!p[1].known) p[1].value = len;
      // A derived end of 0 stands for the length. On five elements, start -1 with derived end 0
      // becomes 4 and 5, which selects the last element.
      if (p[1].value < 0 || (p[1].value == 0 && p[1].derived)) p[1].value += len;
      if (p[1].value != p[0].value) {
        if (p[0].value >= len || p[0].value < 0) {
          return Fail(fmt::format("array index out of bounds: index {}, length {}", p[0].value, len));
        }
        // An end past the array is an error and is not clipped. The message gives the last index
        // asked for: [0:5] on three elements reports index 4, length 3.
        if (p[1].value > len || p[1].value < 0) {
          return Fail(fmt::format("array index out of bounds: index {}, length {}", p[1].value - 1, len));
        }
        if (p[0].value > p[1].value) {
          return Fail(fmt::format("starting index {} is greater than ending index {}", p[0].value, p[1].value));
        }
      } else {
        return result;
      }
      int64_t step = 1;
      if (p[2].known) {
        if (p[2].value <= 0) return Fail("step must be > 0");
        step = p[2].value;
      }
      // The end is exclusive: [0:5:2] on five elements takes indexes 0, 2 and 4. Results point
      // into the array.
      for (int64_t i = p[0].value; i < p[1].value; i += step) result.emplace_back(&(*v)[i]);
    }
    return result;
  }

  // Appends object values, array elements or, for a string, its bytes as integers: "ab" gives 97
  // and 98. Other values have no children.
  static void Children(const JSONPathValue& v, Values& out) {
    if (v->is_object() || v->is_array()) {
      for (const json& c : *v) out.emplace_back(&c);
    } else if (v->is_string()) {
      for (unsigned char c : v->get_ref<const std::string&>()) out.push_back(Own(json(static_cast<int64_t>(c))));
    }
  }

  Result<Values> EvalWildcard(const Values& input) {
    Values results;
    for (const auto& v : input) {
      if (v->is_null()) continue;
      Children(v, results);
    }
    return results;
  }

  // Lists a value before its descendants and leaves out those without children. {"a":{"b":1}}
  // gives the outer object, then {"b":1}; the 1 is reached only by a field that follows.
  Result<Values> EvalRecursive(const Values& input) {
    Values result;
    for (const auto& v : input) {
      if (v->is_null()) continue;
      Values children;
      Children(v, children);
      if (!children.empty()) {
        result.push_back(v);
        CV_ASSIGN_OR_RETURN(auto out, EnsureStack([&] { return EvalRecursive(children); }));
        result.insert(result.end(), out.begin(), out.end());
      }
    }
    return result;
  }

  Result<Values> EvalFilter(const Values& input, const Node& node) {
    Values results;
    for (const auto& v : input) {
      if (!v->is_array()) return Fail(GoSprint(*v) + " is not array or slice and cannot be filtered");
      for (const json& item : *v) {
        // Each item is evaluated alone, so both sides of the comparison start from the same
        // element.
        Values temp{JSONPathValue(&item)};
        auto lefts = EvalList(temp, node.lists[0]);
        // For an existence test an error on the left, such as a missing key, means the item does
        // not match; for the comparisons below it ends the evaluation.
        if (node.text == "exists") {
          if (lefts && !lefts->empty()) results.emplace_back(&item);
          continue;
        }
        if (!lefts) return Fail(lefts.error());
        // An operand that yields nothing drops the item, while one that yields several values is
        // an error.
        if (lefts->empty()) continue;
        if (lefts->size() > 1) return Fail("can only compare one element at a time");
        CV_ASSIGN_OR_RETURN(auto rights, EvalList(temp, node.lists[1]));
        if (rights.empty()) continue;
        if (rights.size() > 1) return Fail("can only compare one element at a time");
        const json& l = (*lefts)[0].get();
        const json& r = rights[0].get();
        Result<bool> pass = false;
        const std::string& op = node.text;
        if (op == "<") {
          pass = Less(l, r);
        } else if (op == ">") {
          // Greater means neither less nor equal: for 3 and 2 both tests are false, so the item
          // passes; for 2 and 2 Equal is true and it does not.
          auto le = Less(l, r);
          if (le && !*le) {
            auto eq = Equal(l, r);
            pass = eq ? Result<bool>(!*eq) : eq;
          } else {
            pass = le ? Result<bool>(false) : le;
          }
        } else if (op == "==") {
          pass = Equal(l, r);
        } else if (op == "!=") {
          auto eq = Equal(l, r);
          pass = eq ? Result<bool>(!*eq) : eq;
        } else if (op == "<=") {
          auto lt = Less(l, r);
          if (lt && !*lt) {
            pass = Equal(l, r);
          } else {
            pass = lt;
          }
        } else if (op == ">=") {
          auto lt = Less(l, r);
          pass = lt ? Result<bool>(!*lt) : lt;
        } else {
          return Fail("unrecognized filter operator " + op);
        }
        // A comparison that cannot be made, such as null with a string, fails the whole filter and
        // does not just skip the item.
        if (!pass) return Fail(pass.error());
        if (*pass) results.emplace_back(&item);
      }
    }
    return results;
  }

  // Each list starts from the same input and results follow the order of the lists. Duplicates
  // stay, so naming a key twice gives its value twice.
  Result<Values> EvalUnion(const Values& input, const Node& node) {
    Values result;
    for (const auto& l : node.lists) {
      CV_ASSIGN_OR_RETURN(auto temp, EvalList(input, l));
      result.insert(result.end(), temp.begin(), temp.end());
    }
    return result;
  }

  // Only raises a signal; FindResults does the looping. A range returns its input so that the
  // nodes after it in the same action can select the values to loop over.
  Result<Values> EvalIdentifier(const Values& input, const Node& node) {
    if (node.text == "range") {
      ++begin_range;
      return input;
    }
    if (node.text == "end") {
      if (in_range > 0) {
        ++end_range;
        return Values{};
      }
      return Fail("not in range, nothing to end");
    }
    return Fail("unrecognized identifier " + node.text);
  }

  // Runs count nodes on one value and appends one result list per action to full. A range calls
  // this again for each of its values with the nodes after it, and each such call stops at the
  // matching {end}.
  Result<void> FindResults(const JSONPathValue& data, const Node* nodes, size_t count, JSONPathResults& full) {
    Values cur{data};
    for (size_t i = 0; i < count; ++i) {
      const Node& node = nodes[i];
      CV_ASSIGN_OR_RETURN(auto results, Walk(cur, node));
      // The node just walked was an {end}: stop this pass and record where it stopped, so the
      // caller knows where the body finishes.
      if (end_range > 0 && end_range <= in_range) {
        --end_range;
        last_end_node = &nodes[i];
        break;
      }
      if (begin_range > 0) {
        --begin_range;
        ++in_range;
        if (!results.empty()) {
          for (const auto& value : results) {
            CV_RETURN_IF_ERROR(EnsureStack([&] { return FindResults(value, nodes + i + 1, count - i - 1, full); }));
          }
        } else {
          // A range without values still runs its body once, on null, because only reaching the
          // {end} sets last_end_node. The output is thrown away, but an error is still returned.
          static const json kNull;
          JSONPathResults discard;
          CV_RETURN_IF_ERROR(
              EnsureStack([&] { return FindResults(JSONPathValue(&kNull), nodes + i + 1, count - i - 1, discard); }));
        }
        --in_range;
        // The body has already run in the nested calls, so jump to its {end}; the loop then goes
        // on with the node after it.
        for (size_t k = i + 1; k < count; ++k) {
          if (&nodes[k] == last_end_node) {
            i = k;
            break;
          }
        }
        continue;
      }
      full.push_back(std::move(results));
    }
    return {};
  }
};

Result<Values> JSONPath::Impl::WalkNode(const Values& value, const Node& node) {
  switch (node.type) {
    case NodeType::kList: return EvalList(value, node.nodes);
    // Text gives one value whatever the input, while the number and boolean literals below give
    // one per input value and so none for an empty input.
    case NodeType::kText: return Values{Own(json(node.text))};
    case NodeType::kField: return EvalField(value, node);
    case NodeType::kArray: return EvalArray(value, node);
    case NodeType::kFilter: return EvalFilter(value, node);
    case NodeType::kInt: return Values(value.size(), Own(json(node.int_value)));
    case NodeType::kFloat: return Values(value.size(), Own(json(node.float_value)));
    case NodeType::kBool: return Values(value.size(), Own(json(node.bool_value)));
    case NodeType::kWildcard: return EvalWildcard(value);
    case NodeType::kRecursive: return EvalRecursive(value);
    case NodeType::kUnion: return EvalUnion(value, node);
    case NodeType::kIdentifier: return EvalIdentifier(value, node);
  }
  return Fail("unexpected Node");
}

namespace {

// What of each item of a list a template reads: the keys to keep, nested;
// `all` keeps the whole value.
struct ItemNeed {
  bool all = false;
  std::map<std::string, ItemNeed, std::less<>> fields;
};

// With no bounds and no step given, EvalArray fills in 0, the length and 1, which selects the
// whole array.
bool IsFullSlice(const Node& n) {
  return n.type == NodeType::kArray && !n.params[0].known && !n.params[1].known && !n.params[2].known;
}

bool IsLiteral(const Node& n) {
  return n.type == NodeType::kText || n.type == NodeType::kInt || n.type == NodeType::kFloat ||
         n.type == NodeType::kBool;
}

// Whether nodes[from..] are named fields only.
bool FieldsOnly(const std::vector<Node>& nodes, size_t from) {
  return std::all_of(nodes.begin() + static_cast<std::ptrdiff_t>(from), nodes.end(),
                     [](const Node& n) { return n.type == NodeType::kField && !n.text.empty(); });
}

// Keeps the value at the field chain nodes[from..] of an item whole; past
// the depth data can nest, what is there.
void AddChain(const std::vector<Node>& nodes, size_t from, ItemNeed& need) {
  constexpr size_t kMaxDataDepth = 10000;
  ItemNeed* cur = &need;
  // Stops early at a key already kept whole: after {.metadata}, the chain .metadata.name adds
  // nothing.
  for (size_t i = from; i < nodes.size() && i - from < kMaxDataDepth && !cur->all; ++i) {
    cur = &cur->fields[nodes[i].text];
  }
  cur->all = true;
}

// Only templates that cannot fail are read for their needs: a failure prints
// the whole object. They are text, literals, named fields of the list, and
// named fields of its items through .items[*] or a range over it.
ItemNeed ItemNeeds(const std::vector<Node>& root, bool allow_missing_keys) {
  // The answer for any template shape not recognised below: keep everything. What the recognised
  // actions read is gathered in out.
  ItemNeed need;
  need.all = true;
  if (!allow_missing_keys) return need;
  ItemNeed out;
  bool in_range = false;
  for (const Node& top : root) {
    if (top.type == NodeType::kText) continue;
    if (top.type != NodeType::kList || top.nodes.empty()) return need;
    const auto& n = top.nodes;
    if (n[0].type == NodeType::kIdentifier) {
      // Accepts just {range .items[*]}, not nested. With {.metadata.name} and {end} after it, out
      // ends up holding metadata with name kept whole.
      if (n[0].text == "range" && !in_range && n.size() == 3 && n[1].type == NodeType::kField &&
          n[1].text == "items" && IsFullSlice(n[2])) {
        in_range = true;
      } else if (n[0].text == "end" && in_range && n.size() == 1) {
        in_range = false;
      } else {
        return need;
      }
      continue;
    }
    if (n.size() == 1 && IsLiteral(n[0])) continue;
    if (in_range) {
      if (!FieldsOnly(n, 0)) return need;
      AddChain(n, 0, out);
    } else if (n[0].type == NodeType::kField && n[0].text == "items") {
      // {.items} alone prints the items in full, so nothing may be dropped. {.items[*]} passes,
      // but its empty chain marks the whole item as needed.
      if (n.size() < 2 || !IsFullSlice(n[1]) || !FieldsOnly(n, 2)) return need;
      AddChain(n, 2, out);
    } else if (!FieldsOnly(n, 0)) {
      // Other fields belong to the list itself and put no demand on its items.
      return need;
    }
  }
  if (in_range) return need;
  return out;
}

void Prune(json& v, const ItemNeed& need) {
  // A scalar or array where the template expects an object is left alone; EvalField finds no field
  // in it either way.
  if (need.all || !v.is_object()) return;
  for (auto it = v.begin(); it != v.end();) {
    auto f = need.fields.find(it.key());
    if (f == need.fields.end()) {
      // erase returns the next element, so the iterator moves on by itself only when a key is
      // kept.
      it = v.erase(it);
    } else {
      EnsureStack([&] { Prune(it.value(), f->second); });
      ++it;
    }
  }
}

}  // namespace

JSONPath::JSONPath(std::string name) : impl_(std::make_unique<Impl>()) { impl_->name = std::move(name); }
JSONPath::~JSONPath() = default;
JSONPath::JSONPath(JSONPath&&) noexcept = default;
JSONPath& JSONPath::operator=(JSONPath&&) noexcept = default;

Result<void> JSONPath::Parse(std::string_view text) {
  CV_ASSIGN_OR_RETURN(impl_->root, jsonpath::Parse(text));
  // How deep {range}s nest, as FindResults recurses through them.
  size_t open = 0, ranges = 0;
  for (const Node& top : impl_->root) {
    for (const Node& n : top.nodes) {
      if (n.type != NodeType::kIdentifier) continue;
      if (n.text == "range") ranges = std::max(ranges, ++open);
      if (n.text == "end" && open > 0) --open;
    }
  }
  if (ranges > kMaxRangeDepth) return Fail(fmt::format("range nested deeper than {}", kMaxRangeDepth));
  // Set only after the depth check, so a first template that nests too deep is never run.
  impl_->parsed = true;
  return {};
}

JSONPath& JSONPath::AllowMissingKeys(bool allow) {
  impl_->allow_missing_keys = allow;
  return *this;
}

void JSONPath::EnableJSONOutput(bool enable) { impl_->output_json = enable; }

Result<JSONPathResults> JSONPath::FindResults(const json& data) {
  if (!impl_->parsed) return Fail(impl_->name + " is an incomplete jsonpath template");
  // An evaluation that failed inside a range leaves these counters raised, and they would upset
  // the next run.
  impl_->begin_range = impl_->in_range = impl_->end_range = 0;
  impl_->last_end_node = nullptr;
  JSONPathResults full;
  CV_RETURN_IF_ERROR(impl_->FindResults(JSONPathValue(&data), impl_->root.data(), impl_->root.size(), full));
  return full;
}

std::function<void(json&)> JSONPath::ListItemPruner() const {
  if (!impl_->parsed) return nullptr;
  // The needs are worked out once, from the template and the missing-keys setting as they are now,
  // so call AllowMissingKeys first. The returned function shares them and does not depend on this
  // object afterwards.
  auto need = std::make_shared<ItemNeed>(ItemNeeds(impl_->root, impl_->allow_missing_keys));
  if (need->all) return nullptr;
  return [need](json& item) { Prune(item, *need); };
}

Result<void> JSONPath::PrintResults(std::ostream& out, const std::vector<JSONPathValue>& results) const {
  if (impl_->output_json) {
    // Copies the results into an array. Execute calls this per result list, so a template with
    // several actions prints several arrays.
    json arr = json::array();
    for (const auto& r : results) arr.push_back(r.get());
    out << cv::json::MarshalIndent(arr, "    ") << '\n';
    return {};
  }
  for (size_t i = 0; i < results.size(); ++i) {
    const json& v = results[i].get();
    if (v.is_object() || v.is_array()) {
      out << cv::json::Marshal(v);
    } else if (v.is_null()) {
      out << "null";
    } else {
      out << GoSprint(v);
    }
    if (i + 1 != results.size()) out << ' ';
  }
  return {};
}

Result<void> JSONPath::Execute(std::ostream& out, const json& data) {
  // All results are found before any is printed, so a failing evaluation writes nothing to out.
  // Result lists follow each other with no separator.
  CV_ASSIGN_OR_RETURN(auto full, FindResults(data));
  return WithDataStack([&]() -> Result<void> {
    for (const auto& r : full) CV_RETURN_IF_ERROR(PrintResults(out, r));
    return {};
  });
}

// Puts a path into the one form Parse is given for columns. Only one leading dot is removed, so
// "..a" becomes "{..a}" and stays a recursive descent.
Result<std::string> RelaxedJSONPathExpression(std::string_view path) {
  if (path.empty()) return std::string();
  // ^\{\.?([^{}]+)\}$|^\.?([^{}]+)$
  auto no_braces = [](std::string_view s) { return !s.empty() && s.find_first_of("{}") == std::string_view::npos; };
  std::string_view field;
  bool ok = false;
  if (path.size() >= 2 && path.front() == '{' && path.back() == '}') {
    std::string_view inner = path.substr(1, path.size() - 2);
    // The dot is dropped only if something follows it. A lone dot falls to the next branch and is
    // the field itself, as the optional dot in the pattern above allows.
    if (!inner.empty() && inner.front() == '.' && no_braces(inner.substr(1))) {
      field = inner.substr(1);
      ok = true;
    } else if (no_braces(inner)) {
      field = inner;
      ok = true;
    }
  }
  if (!ok) {
    std::string_view s = path;
    if (s.front() == '.' && no_braces(s.substr(1))) {
      field = s.substr(1);
      ok = true;
    } else if (no_braces(s)) {
      field = s;
      ok = true;
    }
  }
  if (!ok) {
    return Fail(
        "unexpected path string, expected a 'name1.name2' or '.name1.name2' or '{name1.name2}' or "
        "'{.name1.name2}'");
  }
  return "{." + std::string(field) + "}";
}

// ---- printer -------------------------------------------------------------------

Result<std::unique_ptr<JSONPathPrinter>> JSONPathPrinter::New(std::string_view tmpl) {
  JSONPath p("out");
  CV_RETURN_IF_ERROR(p.Parse(tmpl));
  return std::unique_ptr<JSONPathPrinter>(new JSONPathPrinter(std::string(tmpl), std::move(p)));
}

Result<void> JSONPathPrinter::PrintObj(const json& obj, std::ostream& out) {
  return WithDataStack([&]() -> Result<void> {
    auto r = path_.Execute(out, obj);
    if (!r) {
      // The message carries the raw template and the whole object, so what a failing template
      // prints depends on the full data; this is why ItemNeeds refuses templates that can fail.
      std::string buf = fmt::format(
          "Error executing template: {}. Printing more information for debugging the template:\n"
          "\ttemplate was:\n\t\t{}\n"
          "\tobject given to jsonpath engine was:\n\t\t{}\n\n",
          r.error().message(), raw_, GoSprintSharp(obj));
      return Fail(fmt::format("error executing jsonpath {}: {}\n", GoQuote(raw_), buf));
    }
    return {};
  });
}

Result<void> JSONPathPrinter::PrintEvent(std::string_view type, const json& obj, std::ostream& out) {
  // The template runs on the wrapper, so it reads {.type} and {.object.metadata.name}, and errors
  // show the wrapper too.
  json event = json::object({{"type", std::string(type)}, {"object", obj}});
  return PrintObj(event, out);
}

}  // namespace cv::kubectl
