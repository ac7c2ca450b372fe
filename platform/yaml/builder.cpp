// The node tree of a document, built from the parser's events with aliases
// expanded (bounded), and what a node says of its own type.

#include <fmt/format.h>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/yaml/parser.h"
#include "platform/yaml/resolve.h"
#include "platform/yaml/yaml.h"

namespace cv::yaml {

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
using internal::ShortTagOf;
using internal::kTagNull;

struct Shape {
  size_t nodes = 0;
  size_t depth = 0;
};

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

  void StartDocument() {
    stack_.clear();
    doc_.reset();
    anchors_.clear();
    open_anchors_.clear();
  }

  // The document built since StartDocument, or a null node.
  Node TakeDocument() {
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
  struct Frame {
    Node node;
    std::string anchor;
  };
  struct Anchored {
    std::shared_ptr<const Node> node;
    Shape shape;
  };

  static Node Make(Node::Kind kind, const Event& e) {
    Node n;
    n.kind = kind;
    n.line = e.start.line + 1;
    n.column = e.start.column + 1;
    return n;
  }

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
    if (!Charge(s.nodes, error)) return false;
    if (stack_.size() + s.depth > limits_.max_depth) return DepthError(e, error);
    Node n = *it->second.node;
    return Add(std::move(n), {}, error);
  }

  bool Open(Node::Kind kind, const Event& e, std::string& error) {
    if (stack_.size() >= limits_.max_depth) return DepthError(e, error);
    Node n = Make(kind, e);
    n.plain = false;
    if (e.tag != "!") n.tag = e.tag;
    if (!e.anchor.empty()) open_anchors_.insert(e.anchor);
    stack_.push_back(Frame{std::move(n), e.anchor});
    return true;
  }

  bool Close(std::string& error) {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (f.node.kind == Node::Kind::kMapping) {
      std::vector<Node> flat = std::move(f.node.items);
      f.node.items.clear();
      f.node.entries.reserve(flat.size() / 2);
      for (size_t i = 0; i + 1 < flat.size(); i += 2) {
        f.node.entries.emplace_back(std::move(flat[i]), std::move(flat[i + 1]));
      }
    }
    return Add(std::move(f.node), f.anchor, error);
  }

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
  size_t copied_ = 0;
};

// Parses up to `max_docs` documents.
Result<std::vector<Node>> Parse(std::string_view text, const Limits& limits, size_t max_docs) {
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
  while (docs.size() < max_docs) {
    if (!parser.Next(e)) return Fail(parser.error().Message());
    switch (e.type) {
      case EventType::kStreamStart: break;
      case EventType::kStreamEnd: return docs;
      case EventType::kDocumentStart: builder.StartDocument(); break;
      case EventType::kDocumentEnd:
        docs.push_back(builder.TakeDocument());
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

}  // namespace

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

bool Node::IsNull() const {
  if (!IsScalar()) return false;
  if (tag == kTagNull) return true;
  return tag.empty() && plain && Resolve(value).kind == Resolved::kNull;
}

const Node* Node::Find(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (k.IsScalar() && k.value == key) return &v;
  }
  return nullptr;
}

Result<Node> Load(std::string_view text, Limits limits) {
  CV_ASSIGN_OR_RETURN(std::vector<Node> docs, Parse(text, limits, 1));
  if (docs.empty()) return Builder::NullNode();
  return std::move(docs.front());
}

Result<std::vector<Node>> LoadAll(std::string_view text, Limits limits) {
  return Parse(text, limits, static_cast<size_t>(-1));
}

}  // namespace cv::yaml
