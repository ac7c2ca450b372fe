// YAML reading: a positioned node tree with aliases expanded (bounded) built
// from the parser's events, its conversion into the JSON DOM, and strict
// record decoding with Go-style messages.

#include <cmath>
#include <fmt/format.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/base/base64.h"
#include "platform/yaml/parser.h"
#include "platform/yaml/resolve.h"
#include "platform/yaml/yaml.h"

namespace cv::yaml {

// The special members are defaulted here, where Node is complete, because its items and entries
// hold further Nodes by value.
Node::Node() = default;
Node::Node(const Node&) = default;
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(const Node&) = default;
Node& Node::operator=(Node&&) noexcept = default;
Node::~Node() = default;
namespace {

using internal::Event;
using internal::EventType;
using internal::Resolve;
using internal::Resolved;

// Tags are compared in their expanded form: the parser resolves handles first, so `!!int` is held
// as the prefix followed by `int`. ShortTagOf turns that back into the short form for messages.
constexpr std::string_view kStdTagPrefix = "tag:yaml.org,2002:";
constexpr std::string_view kTagStr = "tag:yaml.org,2002:str";
constexpr std::string_view kTagBinary = "tag:yaml.org,2002:binary";
constexpr std::string_view kTagNull = "tag:yaml.org,2002:null";
constexpr std::string_view kTagBool = "tag:yaml.org,2002:bool";
constexpr std::string_view kTagInt = "tag:yaml.org,2002:int";
constexpr std::string_view kTagFloat = "tag:yaml.org,2002:float";
constexpr std::string_view kTagTimestamp = "tag:yaml.org,2002:timestamp";
constexpr std::string_view kTagMerge = "tag:yaml.org,2002:merge";

// The cost of copying a subtree and the levels it adds below the point where it is inserted. Both
// counts include the subtree's own root, so a lone scalar is {1, 1}.
struct Shape {
  size_t nodes = 0;
  size_t depth = 0;
};

// Walks the whole subtree, taking items and entries alike. For `{a: [1, 2]}` the sequence gives 3
// nodes and depth 2, the key 1 node and depth 1, so the mapping comes to 5 nodes and depth 3.
Shape Measure(const Node& n) {
  Shape s{1, 1};
  auto add = [&](const Node& c) {
    Shape cs = Measure(c);
    s.nodes += cs.nodes;
    s.depth = std::max(s.depth, cs.depth + 1);
  };
  for (const Node& c : n.items) add(c);
  for (const auto& [k, v] : n.entries) {
    add(k);
    add(v);
  }
  return s;
}

// Builds one document's tree from the parser's events.
class Builder {
 public:
  explicit Builder(const Limits& limits) : limits_(limits) {}

  // Anchors belong to one document, so they are dropped here. The count of copied nodes is
  // deliberately absent from this list: it runs on, making the alias limit a budget for the whole
  // input.
  void StartDocument() {
    stack_.clear();
    doc_.reset();
    anchors_.clear();
    open_anchors_.clear();
  }

  // The document built since StartDocument, or a null node.
  Node TakeDocument() {
    // Moving the value out leaves the optional engaged, hence the reset that follows.
    Node d = doc_ ? std::move(*doc_) : NullNode();
    doc_.reset();
    return d;
  }

  static Node NullNode() {
    Node n;
    n.line = 1;
    n.column = 1;
    return n;
  }

  // Takes a node event; false with `error` set when the document cannot be built.
  bool Take(Event& e, std::string& error) {
    switch (e.type) {
      case EventType::kAlias: return Alias(e, error);
      case EventType::kScalar: {
        Node n = Make(Node::Kind::kScalar, e);
        n.value = std::move(e.value);
        // The tag "!" forces a string, so `! 5` stays text. The event's plain_implicit can be set
        // for this tag too and therefore cannot decide here.
        if (e.tag == "!") {
          n.plain = false;
        } else if (e.tag.empty()) {
          n.plain = e.plain_implicit;
        } else {
          n.plain = false;
          n.tag = std::move(e.tag);
        }
        return Add(std::move(n), e.anchor, error);
      }
      case EventType::kSequenceStart: return Open(Node::Kind::kSequence, e, error);
      case EventType::kMappingStart: return Open(Node::Kind::kMapping, e, error);
      case EventType::kSequenceEnd:
      case EventType::kMappingEnd: return Close(error);
      default: return true;
    }
  }

 private:
  // A collection still being filled. Its children gather in node.items, for a mapping as well, and
  // the anchor waits here until Close can register the finished node.
  struct Frame {
    Node node;
    std::string anchor;
  };
  // A finished anchored node with its measurements, taken once so that an alias can be checked
  // against the limits before anything is copied.
  struct Anchored {
    std::shared_ptr<const Node> node;
    Shape shape;
  };

  static Node Make(Node::Kind kind, const Event& e) {
    Node n;
    n.kind = kind;
    // Marks count lines and columns from zero, while nodes and messages count from one.
    n.line = e.start.line + 1;
    n.column = e.start.column + 1;
    return n;
  }

  // Adds to the running total of copied nodes and fails once it passes the limit; reaching it
  // exactly is still allowed. With `[&a [1, 2], *a, *a]` the anchored copy costs 3 and each alias
  // another 3, so 9 in all.
  bool Charge(size_t copied, std::string& error) {
    copied_ += copied;
    if (copied_ > limits_.max_alias_nodes) {
      error = "yaml: document contains excessive aliasing";
      return false;
    }
    return true;
  }

  bool DepthError(const Event& e, std::string& error) {
    error = fmt::format("yaml: line {}: exceeded max depth of {}", e.start.line + 1, limits_.max_depth);
    return false;
  }

  // Expands an alias into a full copy of the anchored node, which keeps the line and column of the
  // original. An anchor is found only once its node is complete, so `&a [*a]` fails as containing
  // itself, unless an earlier node in the document already had that name, in which case the
  // earlier one is used.
  bool Alias(const Event& e, std::string& error) {
    auto it = anchors_.find(e.anchor);
    if (it == anchors_.end()) {
      if (open_anchors_.count(e.anchor)) {
        error = fmt::format("yaml: anchor '{}' value contains itself", e.anchor);
      } else {
        error = fmt::format("yaml: unknown anchor '{}' referenced", e.anchor);
      }
      return false;
    }
    const Shape& s = it->second.shape;
    // Both limits are tested before the copy is made, so nested aliases that would multiply in
    // size are refused without allocating the result.
    if (!Charge(s.nodes, error)) return false;
    // The copy hangs below the open collections, so their depths add up. With a limit of 5 and 3
    // collections open, a subtree of depth 2 fits and one of depth 3 does not.
    if (stack_.size() + s.depth > limits_.max_depth) return DepthError(e, error);
    Node n = *it->second.node;
    return Add(std::move(n), {}, error);
  }

  bool Open(Node::Kind kind, const Event& e, std::string& error) {
    // The new collection would be one level deeper than the stack, so a full stack refuses it.
    // With Alias, this bounds the recursion of Measure and Converter, which descend the finished
    // tree.
    if (stack_.size() >= limits_.max_depth) return DepthError(e, error);
    Node n = Make(kind, e);
    n.plain = false;
    if (e.tag != "!") n.tag = e.tag;
    if (!e.anchor.empty()) open_anchors_.insert(e.anchor);
    stack_.push_back(Frame{std::move(n), e.anchor});
    return true;
  }

  // Finishes the innermost collection. It relies on the parser pairing each end event with a
  // start, as the stack is not tested for being empty. The frame is popped first so that Add sees
  // the parent on top.
  bool Close(std::string& error) {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (f.node.kind == Node::Kind::kMapping) {
      std::vector<Node> flat = std::move(f.node.items);
      f.node.items.clear();
      f.node.entries.reserve(flat.size() / 2);
      // A mapping's children arrived as key, value, key, value, so [k1, v1, k2, v2] becomes the
      // entries (k1, v1) and (k2, v2).
      for (size_t i = 0; i + 1 < flat.size(); i += 2) {
        f.node.entries.emplace_back(std::move(flat[i]), std::move(flat[i + 1]));
      }
    }
    return Add(std::move(f.node), f.anchor, error);
  }

  // Places a finished node in the collection on top of the stack, or makes it the document's root
  // when none is open. An anchored node is copied for later aliases before it is moved away, and
  // that copy is charged too. Reusing an anchor name replaces the earlier node for the aliases
  // that follow.
  bool Add(Node n, const std::string& anchor, std::string& error) {
    if (!anchor.empty()) {
      Shape shape = Measure(n);
      if (!Charge(shape.nodes, error)) return false;
      anchors_[anchor] = Anchored{std::make_shared<const Node>(n), shape};
      open_anchors_.erase(anchor);
    }
    if (stack_.empty()) {
      doc_ = std::move(n);
    } else {
      stack_.back().node.items.push_back(std::move(n));
    }
    return true;
  }

  Limits limits_;
  std::vector<Frame> stack_;
  std::optional<Node> doc_;
  std::unordered_map<std::string, Anchored> anchors_;
  std::set<std::string> open_anchors_;
  // Nodes copied so far for anchors and aliases, over all documents this builder handles.
  size_t copied_ = 0;
};

// Parses up to `max_docs` documents.
Result<std::vector<Node>> Parse(std::string_view text, const Limits& limits, size_t max_docs) {
  // The size is checked before the text is prepared, so oversized input costs no copy.
  if (text.size() > limits.max_bytes) {
    return Fail(fmt::format("yaml: input of {} bytes exceeds the limit of {} bytes", text.size(),
                            limits.max_bytes));
  }
  internal::SyntaxError syntax;
  std::string prepared;
  if (!internal::PrepareInput(text, prepared, syntax)) return Fail(syntax.Message());
  internal::Parser parser(std::move(prepared));
  Builder builder(limits);
  std::vector<Node> docs;
  Event e;
  std::string error;
  // Stops as soon as enough documents are complete. Load asks for one, so events after the first
  // document are not read and errors there go unreported.
  while (docs.size() < max_docs) {
    if (!parser.Next(e)) return Fail(parser.error().Message());
    switch (e.type) {
      case EventType::kStreamStart: break;
      case EventType::kStreamEnd: return docs;
      case EventType::kDocumentStart: builder.StartDocument(); break;
      case EventType::kDocumentEnd:
        docs.push_back(builder.TakeDocument());
        // Tested after the push, so exactly max_documents are accepted and the next one fails the
        // whole call.
        if (docs.size() > limits.max_documents) {
          return Fail(fmt::format("yaml: more than {} documents", limits.max_documents));
        }
        break;
      default:
        if (!builder.Take(e, error)) return Fail(error);
        break;
    }
  }
  return docs;
}

bool IsStdTag(const Node& n, std::string_view tag) { return n.tag == tag; }

// The resolved value of a scalar, honouring explicit standard tags.
// Returns false when an explicit tag does not fit the text.
bool ResolveScalar(const Node& n, Resolved& r) {
  // Without a tag the writing style decides: plain `5` is resolved to an integer, while quoted "5"
  // stays a string.
  if (n.tag.empty()) {
    if (n.plain) {
      r = Resolve(n.value);
    } else {
      r = Resolved{};
    }
    return true;
  }
  // A default Resolved stands for a string. Application tags such as `!foo` land here as well, so
  // their text is not interpreted.
  if (IsStdTag(n, kTagStr) || IsStdTag(n, kTagBinary) || n.tag.rfind(kStdTagPrefix, 0) != 0) {
    r = Resolved{};
    return true;
  }
  r = Resolve(n.value);
  if (IsStdTag(n, kTagTimestamp)) return r.kind == Resolved::kTimestamp;
  // Only an untagged or !!timestamp scalar is read as a timestamp.
  if (r.kind == Resolved::kTimestamp) r = Resolved{};
  if (IsStdTag(n, kTagNull)) return r.kind == Resolved::kNull;
  if (IsStdTag(n, kTagBool)) return r.kind == Resolved::kBool;
  if (IsStdTag(n, kTagInt)) return r.kind == Resolved::kInt || r.kind == Resolved::kUint;
  if (IsStdTag(n, kTagFloat)) {
    // An integer fits a !!float tag and is widened, so `!!float 3` yields 3.0. The reverse does
    // not hold: `!!int 3.5` is refused.
    if (r.kind == Resolved::kInt) {
      r.f = static_cast<double>(r.i);
      r.kind = Resolved::kFloat;
    } else if (r.kind == Resolved::kUint) {
      r.f = static_cast<double>(r.u);
      r.kind = Resolved::kFloat;
    }
    return r.kind == Resolved::kFloat;
  }
  r = Resolved{};
  return true;
}

std::string ShortTagOf(std::string_view tag) {
  if (tag.rfind(kStdTagPrefix, 0) == 0) return "!!" + std::string(tag.substr(kStdTagPrefix.size()));
  return std::string(tag);
}

// A scalar whose text does not fit its explicit tag, named by the tag the
// text resolves to.
Error DecodeError(const Node& n) {
  // The text is resolved afresh, because ResolveScalar may have reset its result before refusing.
  // `!!int abc` is reported as a !!str that cannot be decoded as a !!int.
  Resolved r = Resolve(n.value);
  const char* rtag = "!!str";
  switch (r.kind) {
    case Resolved::kNull: rtag = "!!null"; break;
    case Resolved::kBool: rtag = "!!bool"; break;
    case Resolved::kInt:
    case Resolved::kUint: rtag = "!!int"; break;
    case Resolved::kFloat: rtag = "!!float"; break;
    case Resolved::kTimestamp:
      if (n.tag == kTagTimestamp) rtag = "!!timestamp";
      break;
    case Resolved::kStr: break;
  }
  return Error(fmt::format("yaml: cannot decode {} `{}` as a {}", rtag, n.value, ShortTagOf(n.tag)));
}

// Standard base64 with line breaks ignored.
bool DecodeBase64(std::string_view in, std::string& out) {
  auto r = Base64Decode(in);
  if (!r) return false;
  out = std::move(*r);
  return true;
}

// Turns a node tree into JSON by recursion through Convert. Most failures end the run at once, but
// repeated keys in strict mode are collected so that one message can list them all.
class Converter {
 public:
  explicit Converter(bool strict) : strict_(strict) {}

  Result<nlohmann::json> Run(const Node& n) {
    auto r = Convert(n);
    if (!r) return r;
    // Looked at only after a successful conversion, so any other error takes precedence over
    // repeated keys.
    if (!dup_errors_.empty()) {
      std::string msg = "yaml: unmarshal errors:";
      for (const std::string& e : dup_errors_) msg += "\n  " + e;
      return Fail(msg);
    }
    return r;
  }

 private:
  Result<nlohmann::json> Scalar(const Node& n) {
    Resolved r;
    if (!ResolveScalar(n, r)) return Fail(DecodeError(n));
    switch (r.kind) {
      case Resolved::kNull: return nlohmann::json(nullptr);
      case Resolved::kBool: return nlohmann::json(r.b);
      case Resolved::kInt: return nlohmann::json(r.i);
      case Resolved::kUint: return nlohmann::json(r.u);
      case Resolved::kFloat:
        // JSON has no spelling for NaN or the infinities, so they are refused here instead of
        // reaching the DOM, whose writer would print them as null.
        if (std::isnan(r.f)) return Fail("json: unsupported value: NaN");
        if (std::isinf(r.f)) return Fail(r.f > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
        return nlohmann::json(r.f);
      case Resolved::kTimestamp:
      case Resolved::kStr:
        break;
    }
    // ResolveScalar treats !!binary as a string, so the decoding has to happen here. Timestamps
    // also reach this point and are passed on as their original text.
    if (IsStdTag(n, kTagBinary)) {
      std::string out;
      if (!DecodeBase64(n.value, out)) {
        return Fail("yaml: !!binary value contains invalid base64 data");
      }
      return nlohmann::json(std::move(out));
    }
    return nlohmann::json(n.value);
  }

  // The JSON key of a scalar key, and the key's identity for repeats.
  Result<std::pair<std::string, std::string>> Key(const Node& k) {
    // Returns two strings: the JSON key and an identity that puts a letter for the kind in front.
    // `1` and "1" share the JSON key 1 but have the identities i1 and s1, so they do not count as
    // repeats; `16` and `0x10` are both i16 and do.
    if (!k.IsScalar()) return Fail(fmt::format("yaml: line {}: invalid map key", k.line));
    Resolved r;
    if (!ResolveScalar(k, r)) return Fail(DecodeError(k));
    switch (r.kind) {
      case Resolved::kNull:
        return Fail(fmt::format("yaml: line {}: unsupported map key: null", k.line));
      case Resolved::kBool: {
        std::string s = r.b ? "true" : "false";
        return std::pair{s, "b" + s};
      }
      case Resolved::kInt: {
        std::string s = std::to_string(r.i);
        return std::pair{s, "i" + s};
      }
      // Unsigned values share the letter of signed ones, since both are integers.
      case Resolved::kUint: {
        std::string s = std::to_string(r.u);
        return std::pair{s, "i" + s};
      }
      case Resolved::kFloat: {
        // The formatter gives YAML spellings for the special values, and JSON keys use Go's
        // instead.
        std::string s = internal::FormatFloatG(r.f);
        if (s == ".inf") s = "+Inf";
        if (s == "-.inf") s = "-Inf";
        if (s == ".nan") s = "NaN";
        return std::pair{s, "f" + s};
      }
      default: {
        std::string s = k.value;
        if (IsStdTag(k, kTagBinary) && !DecodeBase64(k.value, s)) {
          return Fail("yaml: !!binary value contains invalid base64 data");
        }
        return std::pair{s, "s" + s};
      }
    }
  }

  // The first character can be read without a check because Key puts a kind letter before each
  // identity.
  static std::string GoKey(const std::string& id) {
    // %#v of the key: strings quoted, other kinds as their text.
    if (id[0] == 's') return internal::GoQuote(std::string_view(id).substr(1));
    return id.substr(1);
  }

  // "<<" written plain (or tagged !!merge): its value's keys are merged in.
  static bool IsMergeKey(const Node& k) {
    return k.IsScalar() && k.value == "<<" && ((k.tag.empty() && k.plain) || k.tag == kTagMerge);
  }

  // The keys of a mapping, or of a list of mappings (the earlier one wins),
  // set in `into`; a later merge in the same mapping wins over an earlier one.
  Result<void> Merge(const Node& v, nlohmann::json& into) {
    auto fail = [] { return Fail("yaml: map merge requires map or sequence of maps as the value"); };
    std::vector<const Node*> sources;
    if (v.IsMapping()) {
      sources.push_back(&v);
    } else if (v.IsSequence()) {
      // Sources are applied back to front and later writes overwrite, which lets the earliest
      // mapping win: `[{a: 1}, {a: 2}]` sets a to 2 and then to 1.
      for (auto it = v.items.rbegin(); it != v.items.rend(); ++it) {
        if (!it->IsMapping()) return fail();
        sources.push_back(&*it);
      }
    } else {
      return fail();
    }
    for (const Node* m : sources) {
      // Going through Convert means that a source's own merge keys are already worked in.
      CV_ASSIGN_OR_RETURN(nlohmann::json obj, Convert(*m));
      for (auto& [key, value] : obj.items()) into[key] = std::move(value);
    }
    return {};
  }

  Result<nlohmann::json> Convert(const Node& n) {
    switch (n.kind) {
      case Node::Kind::kScalar:
        return Scalar(n);
      case Node::Kind::kSequence: {
        nlohmann::json arr = nlohmann::json::array();
        for (const Node& item : n.items) {
          CV_ASSIGN_OR_RETURN(nlohmann::json v, Convert(item));
          arr.push_back(std::move(v));
        }
        return arr;
      }
      case Node::Kind::kMapping: {
        nlohmann::json obj = nlohmann::json::object();
        // Merged keys are kept apart until all entries are read, so the position of `<<` among the
        // mapping's own keys does not matter.
        nlohmann::json merged = nlohmann::json::object();
        std::set<std::string> seen;
        for (const auto& [k, v] : n.entries) {
          if (IsMergeKey(k)) {
            CV_RETURN_IF_ERROR(Merge(v, merged));
            continue;
          }
          CV_ASSIGN_OR_RETURN(auto key, Key(k));
          CV_ASSIGN_OR_RETURN(nlohmann::json value, Convert(v));
          // The value is already converted at this point, so errors inside a repeated entry still
          // surface. Strict mode records the repeat and keeps the first value; otherwise the last
          // one wins.
          if (!seen.insert(key.second).second && strict_) {
            dup_errors_.push_back(
                fmt::format("line {}: key {} already set in map", v.line, GoKey(key.second)));
            continue;
          }
          obj[key.first] = std::move(value);
        }
        // The mapping's own keys win over merged ones.
        for (auto& [key, value] : merged.items()) {
          if (!obj.contains(key)) obj[key] = std::move(value);
        }
        return obj;
      }
    }
    return nlohmann::json();
  }

  bool strict_;
  // Filled from all levels of the tree and not cleared by Run, so a converter serves one run;
  // ToJSON makes a new one per call.
  std::vector<std::string> dup_errors_;
};

}  // namespace

// An explicit tag comes first, then the collection kind, then what the text resolves to. Plain
// `yes` gives !!bool, while a quoted "yes" gives !!str without being resolved.
std::string Node::ShortTag() const {
  if (!tag.empty()) return ShortTagOf(tag);
  switch (kind) {
    case Kind::kSequence: return "!!seq";
    case Kind::kMapping: return "!!map";
    case Kind::kScalar: break;
  }
  if (!plain) return "!!str";
  switch (Resolve(value).kind) {
    case Resolved::kNull: return "!!null";
    case Resolved::kBool: return "!!bool";
    case Resolved::kInt:
    case Resolved::kUint: return "!!int";
    case Resolved::kFloat: return "!!float";
    case Resolved::kTimestamp: return "!!timestamp";
    case Resolved::kStr: break;
  }
  return "!!str";
}

// An explicit !!null counts whatever the text says. Untagged text must be plain, so an empty value
// is null but a quoted "" is not.
bool Node::IsNull() const {
  if (!IsScalar()) return false;
  if (tag == kTagNull) return true;
  return tag.empty() && plain && Resolve(value).kind == Resolved::kNull;
}

// Compares the key's text as written, so `0x10` is not found under "16", and keys brought in by
// `<<` are not seen. Of repeated keys the first is returned. The pointer refers into this node's
// entries, and a node that is not a mapping gives null.
const Node* Node::Find(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (k.IsScalar() && k.value == key) return &v;
  }
  return nullptr;
}

Result<Node> Load(std::string_view text, Limits limits) {
  CV_ASSIGN_OR_RETURN(std::vector<Node> docs, Parse(text, limits, 1));
  // A stream with no document at all reads as null rather than as an error.
  if (docs.empty()) return Builder::NullNode();
  return std::move(docs.front());
}

Result<std::vector<Node>> LoadAll(std::string_view text, Limits limits) {
  // The largest size_t lifts the caller's cap, which leaves limits.max_documents as the bound.
  return Parse(text, limits, static_cast<size_t>(-1));
}

Result<nlohmann::json> ToJSON(const Node& node, ToJSONOptions options) {
  return Converter(options.strict).Run(node);
}

Result<nlohmann::json> ParseJSON(std::string_view text, ToJSONOptions options, Limits limits) {
  CV_ASSIGN_OR_RETURN(Node n, Load(text, limits));
  return ToJSON(n, options);
}

// Null documents are dropped, so positions in the result need not match those in the text: an
// empty document followed by `a: 1` gives one element. The first document that fails to convert
// fails the call.
Result<std::vector<nlohmann::json>> ParseDocuments(std::string_view text, ToJSONOptions options,
                                                   Limits limits) {
  CV_ASSIGN_OR_RETURN(std::vector<Node> docs, LoadAll(text, limits));
  std::vector<nlohmann::json> out;
  for (const Node& d : docs) {
    if (d.IsNull()) continue;
    CV_ASSIGN_OR_RETURN(nlohmann::json v, ToJSON(d, options));
    if (v.is_null()) continue;
    out.push_back(std::move(v));
  }
  return out;
}

// Records the mismatch and returns, so decoding goes on and Err can report several problems
// together.
void StrictDecoder::TypeError(const Node& node, std::string_view type_name) {
  std::string tag = node.ShortTag();
  std::string value;
  if (tag != "!!seq" && tag != "!!map") {
    // Text over 10 bytes is cut to its first 7: `hello world` has 11 and is shown as `hello w...`,
    // while 10 bytes are shown whole.
    value = node.value.size() > 10 ? " `" + node.value.substr(0, 7) + "...`" : " `" + node.value + "`";
  }
  errors_.push_back(fmt::format("line {}: cannot unmarshal {}{} into {}", node.line, tag, value, type_name));
}

// Any scalar is accepted as its source text, without resolving it: `5` gives "5" and `yes` gives
// "yes". Null clears the output, and a sequence or mapping leaves it unchanged.
void StrictDecoder::String(const Node& node, std::string& out) {
  if (node.IsNull()) {
    out.clear();
    return;
  }
  if (!node.IsScalar()) {
    TypeError(node, "string");
    return;
  }
  if (IsStdTag(node, kTagBinary)) {
    std::string decoded;
    if (DecodeBase64(node.value, decoded)) {
      out = std::move(decoded);
      return;
    }
  }
  out = node.value;
}

void StrictDecoder::Bool(const Node& node, bool& out) {
  if (node.IsNull()) {
    out = false;
    return;
  }
  Resolved r;
  // A quoted "true" resolves to a string and is rejected. Text that does not fit an explicit tag
  // ends in the same type error, and `out` keeps its value.
  if (node.IsScalar() && ResolveScalar(node, r) && r.kind == Resolved::kBool) {
    out = r.b;
    return;
  }
  TypeError(node, "bool");
}

// Matches each key against the field list and hands the value to that field's decoder. A null node
// leaves the fields as they were, and a bad entry is recorded and skipped so the others are still
// decoded.
void StrictDecoder::Record(const Node& node, std::string_view type_name, std::span<const Field> fields) {
  if (node.IsNull()) return;
  if (!node.IsMapping()) {
    TypeError(node, type_name);
    return;
  }
  std::vector<bool> done(fields.size(), false);
  for (const auto& [k, v] : node.entries) {
    if (!k.IsScalar()) {
      TypeError(k, "string");
      continue;
    }
    std::string name = k.IsNull() ? std::string() : k.value;
    // An index equal to the number of fields means that no field matched.
    size_t idx = fields.size();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key == name) {
        idx = i;
        break;
      }
    }
    if (idx == fields.size()) {
      errors_.push_back(fmt::format("line {}: field {} not found in type {}", k.line, name, type_name));
      continue;
    }
    // The first occurrence has already been decoded and stays; a repeat only adds an error.
    if (done[idx]) {
      errors_.push_back(fmt::format("line {}: field {} already set in type {}", k.line, name, type_name));
      continue;
    }
    done[idx] = true;
    // Passing this decoder along lets nested records add their errors to the same list.
    fields[idx].decode(*this, v);
  }
}

// Puts each recorded error on its own indented line under the heading, in the order they were
// found. With none recorded just the heading remains, so the result alone does not show whether
// decoding failed.
Error StrictDecoder::Err() const {
  std::string msg = "yaml: unmarshal errors:";
  for (const std::string& e : errors_) msg += "\n  " + e;
  return Error(std::move(msg));
}

}  // namespace cv::yaml
