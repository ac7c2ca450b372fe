#pragma once
// YAML reading (into a node view with positions, or into the JSON DOM) and
// YAML writing of the JSON DOM in the block style of the Go ecosystem
// (what `kubectl get -o yaml` prints).

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"

namespace cv::yaml {

struct Limits {
  size_t max_bytes = size_t{64} << 20;  // input size
  // Flow levels and block indentation levels, each ("exceeded max depth of
  // N"); collections nest three times as deep at most, aliases included.
  size_t max_depth = 10000;
  size_t max_documents = 100000;  // documents in one stream
  // What aliases copy in one document, in nodes and in bytes of scalar text
  // ("document contains excessive aliasing"), besides Go's alias ratio.
  size_t max_alias_nodes = 1250000;
  size_t max_alias_bytes = size_t{32} << 20;
};

// One node of a parsed document. Lines and columns are 1-based. Aliases are
// expanded (bounded), so the view is a tree.
struct Node {
  enum class Kind { kScalar, kSequence, kMapping };

  Kind kind = Kind::kScalar;
  int line = 0;
  int column = 0;
  // Scalar text as written, without quotes; "" for an empty (null) node.
  std::string value;
  // Explicit tag in its full form ("tag:yaml.org,2002:str", "!local"), or ""
  // when none was written.
  std::string tag;
  // An untagged scalar written without quotes and not as a block scalar: its
  // type is resolved from its text.
  bool plain = true;
  // The node an alias stands for (a copy of its anchor's node).
  bool alias = false;
  std::vector<Node> items;                      // kSequence
  std::vector<std::pair<Node, Node>> entries;   // kMapping, in document order

  // Defined where Node is complete, as the lists of pairs of it need.
  Node();
  Node(const Node&);
  Node(Node&&) noexcept;
  Node& operator=(const Node&);
  Node& operator=(Node&&) noexcept;
  ~Node();

  bool IsScalar() const { return kind == Kind::kScalar; }
  bool IsSequence() const { return kind == Kind::kSequence; }
  bool IsMapping() const { return kind == Kind::kMapping; }

  // The short tag this node resolves to under YAML 1.1 rules as Go's YAML
  // library resolves them: "!!null", "!!bool", "!!int", "!!float",
  // "!!timestamp", "!!str", "!!binary", "!!seq", "!!map", or an explicit
  // non-standard tag as written.
  std::string ShortTag() const;
  // True when the node is the null scalar (empty, "~", "null", ... or !!null).
  bool IsNull() const;
  // The value of the first entry whose key is a scalar with text `key`.
  const Node* Find(std::string_view key) const;
};

// Reads the first document of `text` ("" gives a null scalar node), as Go's
// YAML library reads YAML 1.1: NEL, LS and PS are line breaks, a byte order
// mark selects UTF-8 or UTF-16, control characters and ill-formed UTF-8 are
// refused where that library meets them (it checks the text 512 bytes at a
// time as it reads). Syntax errors read as that library words them,
// "yaml: line N: <problem>" (N as it counts, and left out for the first line).
Result<Node> Load(std::string_view text, Limits limits = {});

// Reads every document of a `---` separated stream; empty documents are kept
// as null scalar nodes. A document after "..." needs no "---".
Result<std::vector<Node>> LoadAll(std::string_view text, Limits limits = {});

struct ToJSONOptions {
  // A key repeated in one mapping is an error
  // ("yaml: unmarshal errors:\n  line N: key \"k\" already set in map");
  // otherwise the later value wins.
  bool strict = true;
};

// A node in the JSON DOM, typed as the ecosystem's YAML-to-JSON conversion
// types it: plain scalars resolve to null, booleans (true/yes/on/...),
// integers (int64, else uint64), floats (-0 as 0); quoted scalars and
// timestamps stay strings; !!binary is decoded (what is not UTF-8 becomes
// U+FFFD); keys become strings (.inf, -.inf, .nan for those floats). A "<<"
// key merges the mapping (or the list of mappings, the earlier one first)
// that it names; the mapping's own keys win over merged ones. Faults are
// named in that conversion's order: decoding (tags, !!binary, merge values,
// collection keys), then keys (null), then values (NaN, infinities); a value
// that a later equal key replaces is decoded but not checked further.
Result<nlohmann::json> ToJSON(const Node& node, ToJSONOptions options = {});

// Load + ToJSON of one document.
Result<nlohmann::json> ParseJSON(std::string_view text, ToJSONOptions options = {},
                                 Limits limits = {});

// Every non-empty document of a stream as a DOM value (null documents are
// skipped), for manifests. Like kubectl's manifest reading, a repeated key is
// not an error by default: the later value wins.
Result<std::vector<nlohmann::json>> ParseDocuments(std::string_view text,
                                                   ToJSONOptions options = {.strict = false},
                                                   Limits limits = {});

// Strict decoding of a node into records, collecting errors in the form Go's
// strict YAML decoding reports them:
//   "line 3: field foo not found in type config.CvConfig"
//   "line 4: field server already set in type config.CvConfig"
//   "line 2: cannot unmarshal !!str `abc` into bool"
//   "line 1: cannot unmarshal !!map into string"
// Decoding goes on after an error; Err() joins them all.
class StrictDecoder {
 public:
  struct Field {
    std::string_view key;
    // Decodes the field's value node.
    std::function<void(StrictDecoder&, const Node&)> decode;
  };

  // A mapping into a record of Go type name `type_name`; a null node leaves
  // the record as it is. Unknown and repeated keys are errors.
  void Record(const Node& node, std::string_view type_name, std::span<const Field> fields);
  // Any scalar gives its text; null gives "".
  void String(const Node& node, std::string& out);
  // A boolean scalar (true/false/yes/no/on/off ...); null gives false.
  void Bool(const Node& node, bool& out);
  // Records "line N: cannot unmarshal <tag>[ `value`] into <type_name>".
  void TypeError(const Node& node, std::string_view type_name);

  bool ok() const { return errors_.empty(); }
  const std::vector<std::string>& errors() const { return errors_; }
  // "yaml: unmarshal errors:\n  " and the errors joined by "\n  ".
  Error Err() const;

 private:
  std::vector<std::string> errors_;
};

// Writes `v` as one YAML document in block style with two-space indents:
// sequences at their key's column ("- name: x"), empty containers as {} and
// [], quoting and line folding (at 80 columns) as Go's YAML library does.
// Keys of nlohmann::json are ordered as that library orders map keys (what
// kubectl prints); keys of nlohmann::ordered_json keep their order.
std::string Marshal(const nlohmann::json& v);
std::string Marshal(const nlohmann::ordered_json& v);

// The order in which that library writes the keys of a generic map (digit
// runs compared as numbers, letters before other characters).
bool MapKeyLess(std::string_view a, std::string_view b);

}  // namespace cv::yaml
