// The node tree of a document, built from the parser's events with aliases
// expanded (bounded), and what a node says of its own type.

#include <fmt/format.h>
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/yaml/parser.h"
#include "platform/yaml/resolve.h"
#include "platform/yaml/tags.h"
#include "platform/yaml/yaml.h"

namespace cv::yaml {

Node::Node() = default;
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(Node&&) noexcept = default;

namespace {

// A node's own fields, without its children.
Node Bare(const Node& n) {
  Node b;
  b.kind = n.kind;
  b.line = n.line;
  b.column = n.column;
  b.value = n.value;
  b.tag = n.tag;
  b.plain = n.plain;
  b.alias = n.alias;
  return b;
}

}  // namespace

// Copies and destruction walk the tree with a list of their own, so that no
// depth of nesting runs out of stack.
Node::Node(const Node& o) : Node(Bare(o)) {
  std::vector<std::pair<const Node*, Node*>> todo{{&o, this}};
  while (!todo.empty()) {
    auto [from, to] = todo.back();
    todo.pop_back();
    to->items.reserve(from->items.size());
    for (const Node& c : from->items) to->items.push_back(Bare(c));
    to->entries.reserve(from->entries.size());
    for (const auto& [k, v] : from->entries) to->entries.emplace_back(Bare(k), Bare(v));
    for (size_t i = 0; i < from->items.size(); ++i) todo.emplace_back(&from->items[i], &to->items[i]);
    for (size_t i = 0; i < from->entries.size(); ++i) {
      todo.emplace_back(&from->entries[i].first, &to->entries[i].first);
      todo.emplace_back(&from->entries[i].second, &to->entries[i].second);
    }
  }
}

Node& Node::operator=(const Node& o) {
  if (this != &o) *this = Node(o);
  return *this;
}

Node::~Node() {
  if (items.empty() && entries.empty()) return;
  // Children with children of their own are taken out first.
  std::vector<Node> pending;
  auto take = [&](Node& n) {
    auto keep = [&](Node& c) {
      if (!c.items.empty() || !c.entries.empty()) pending.push_back(std::move(c));
    };
    for (Node& c : n.items) keep(c);
    for (auto& [k, v] : n.entries) {
      keep(k);
      keep(v);
    }
    n.items.clear();
    n.entries.clear();
  };
  take(*this);
  while (!pending.empty()) {
    Node n = std::move(pending.back());
    pending.pop_back();
    take(n);
  }
}

namespace {

using internal::Event;
using internal::EventType;
using internal::kTagNull;
using internal::Resolve;
using internal::Resolved;
using internal::ShortTagOf;

// Builds one document's tree from the parser's events. Aliases are counted
// as Go's YAML decoder counts them (every node it decodes is one decode,
// those it decodes inside an alias are alias decodes too) and refused as it
// refuses them; what an alias copies is bounded in nodes and bytes as well.
// The events of anchored nodes are kept, and an alias copies its anchor's
// node by building it again from them.
class Builder {
 public:
  explicit Builder(const Limits& limits) : limits_(limits), max_tree_depth_(internal::MaxNesting(limits.max_depth)) {}

  void StartDocument() {
    stack_.clear();
    doc_.reset();
    anchors_.clear();
    anchored_.clear();
    log_.clear();
    open_anchored_ = 0;
    error_.clear();
    // The document node itself is one decode.
    decodes_ = 1;
    alias_decodes_ = 0;
    built_nodes_ = built_bytes_ = copied_nodes_ = copied_bytes_ = 0;
  }

  // The document built since StartDocument (a null node when it was empty);
  // false with `error` set when it could not be built.
  bool TakeDocument(Node& out, std::string& error) {
    if (!error_.empty()) {
      // Go's decoder meets what was read before the fault first.
      while (!stack_.empty()) Close();
      std::optional<std::string> first = doc_ ? internal::DecodingFault(*doc_) : std::nullopt;
      error = first ? *first : error_;
      return false;
    }
    out = doc_ ? std::move(*doc_) : NullNode();
    doc_.reset();
    return true;
  }

  static Node NullNode() {
    Node n;
    n.line = 1;
    n.column = 1;
    return n;
  }

  // Takes a node event; false with `error` set when reading must stop. A
  // fault Go's decoder would meet only after parsing the document is kept
  // for TakeDocument, so that a syntax error later in it wins.
  bool Take(Event& e, std::string& error) {
    if (e.type == EventType::kAlias) return Alias(e, error);
    if (!error_.empty()) {
      if (!e.anchor.empty()) anchors_.try_emplace(e.anchor, kOpen);
      return true;
    }
    // Only anchored nodes are ever built again.
    bool logged = open_anchored_ > 0 || !e.anchor.empty();
    if (logged) log_.push_back({e, kNone});
    switch (e.type) {
      case EventType::kScalar: {
        Start start = Here(logged);
        Count(internal::IsMergeKey(e.value, e.tag, e.plain_implicit) ? kMergeKey : kNode);
        Scalar(e);
        if (!e.anchor.empty()) Anchor(e.anchor, start, 1);
        return true;
      }
      case EventType::kSequenceStart:
      case EventType::kMappingStart: {
        Frame f;
        f.start = Here(logged);
        Count(e.type == EventType::kSequenceStart ? kSequence : kNode);
        if (!e.anchor.empty()) {
          anchors_[e.anchor] = kOpen;
          ++open_anchored_;
        }
        f.anchor = std::move(e.anchor);
        if (!Open(e, std::move(f))) Defer(DepthError(e));
        return true;
      }
      case EventType::kSequenceEnd:
      case EventType::kMappingEnd: {
        Frame f = Close();
        if (!f.anchor.empty()) {
          --open_anchored_;
          Anchor(f.anchor, f.start, 0);
        }
        return true;
      }
      default: return true;
    }
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  static constexpr size_t kOpen = static_cast<size_t>(-2);

  // An anchored node: its events in the log, and what decoding it counts
  // and building it makes.
  struct Anchored {
    size_t begin, end;
    size_t decodes, nodes, bytes;
  };
  struct Logged {
    Event event;
    size_t target;  // of an alias: the index in anchored_
  };
  // Where a node starts: in the log, and in what is counted and built.
  struct Start {
    size_t log = 0, decodes = 0, nodes = 0, bytes = 0;
  };
  struct Frame {
    Node node;
    std::string anchor;
    Start start;
    // The next item is the value of a "<<" key.
    bool merge_value = false;
  };

  enum Counted { kNode, kSequence, kMergeKey };

  // The start of the node of the event just taken (logged or not).
  Start Here(bool logged) const { return {log_.size() - (logged ? 1 : 0), decodes_, built_nodes_, built_bytes_}; }

  // Names the node read since `s`; an alias of it is at least `min_decodes`.
  void Anchor(const std::string& anchor, const Start& s, size_t min_decodes) {
    anchors_[anchor] = anchored_.size();
    anchored_.push_back({s.log, log_.size(), std::max(decodes_ - s.decodes, min_decodes), built_nodes_ - s.nodes,
                         built_bytes_ - s.bytes});
  }

  // A decode of the node an event starts, as Go's decoder counts them: a
  // "<<" key is not decoded itself, nor is a list of mappings to merge.
  void Count(Counted what) {
    bool key = !stack_.empty() && stack_.back().node.kind == Node::Kind::kMapping &&
               stack_.back().node.items.size() % 2 == 0;
    bool merge_value = !stack_.empty() && stack_.back().merge_value;
    if (!stack_.empty()) stack_.back().merge_value = key && what == kMergeKey;
    if ((key && what == kMergeKey) || (merge_value && what == kSequence)) return;
    ++decodes_;
    CheckAliasing();
  }

  // Go's rule: more than 100 alias decodes making up more of all decodes
  // than 99% (up to 400,000 decodes), down to 10% (from 4,000,000).
  void CheckAliasing() {
    if (alias_decodes_ <= 100 || decodes_ <= 1000 || !error_.empty()) return;
    constexpr double kLow = 400000, kHigh = 4000000;
    double d = static_cast<double>(decodes_);
    double allowed = d <= kLow ? 0.99 : d >= kHigh ? 0.10 : 0.99 - 0.89 * ((d - kLow) / (kHigh - kLow));
    if (static_cast<double>(alias_decodes_) / d > allowed) Defer("yaml: document contains excessive aliasing");
  }

  void Defer(std::string error) {
    if (error_.empty()) error_ = std::move(error);
  }

  std::string DepthError(const Event& e) const {
    return fmt::format("yaml: line {}: exceeded max depth of {}", e.start.line + 1, limits_.max_depth);
  }

  static Node Make(Node::Kind kind, const Event& e) {
    Node n;
    n.kind = kind;
    n.line = e.start.line + 1;
    n.column = e.start.column + 1;
    return n;
  }

  // Takes the event's strings.
  void Scalar(Event& e) {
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
    ++built_nodes_;
    built_bytes_ += n.value.size() + n.tag.size();
    Add(std::move(n));
  }

  bool Open(const Event& e, Frame f) {
    if (stack_.size() >= max_tree_depth_) return false;
    f.node = Make(e.type == EventType::kSequenceStart ? Node::Kind::kSequence : Node::Kind::kMapping, e);
    f.node.plain = false;
    if (e.tag != "!") f.node.tag = e.tag;
    ++built_nodes_;
    built_bytes_ += f.node.tag.size();
    stack_.push_back(std::move(f));
    return true;
  }

  Frame Close() {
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
    Add(std::move(f.node));
    return f;
  }

  void Add(Node n) {
    if (stack_.empty()) {
      doc_ = std::move(n);
    } else {
      stack_.back().node.items.push_back(std::move(n));
    }
  }

  bool Alias(const Event& e, std::string& error) {
    auto it = anchors_.find(e.anchor);
    if (it == anchors_.end()) {
      error = fmt::format("yaml: unknown anchor '{}' referenced", e.anchor);
      return false;
    }
    if (!error_.empty()) return true;
    // The alias node itself is a decode, then every one of its anchor's.
    Count(kNode);
    if (it->second == kOpen) {
      Defer(fmt::format("yaml: anchor '{}' value contains itself", e.anchor));
      return true;
    }
    const Anchored& a = anchored_[it->second];
    decodes_ += a.decodes;
    alias_decodes_ += a.decodes;
    CheckAliasing();
    copied_nodes_ += a.nodes;
    copied_bytes_ += a.bytes;
    if (copied_nodes_ > limits_.max_alias_nodes || copied_bytes_ > limits_.max_alias_bytes) {
      Defer("yaml: document contains excessive aliasing");
    }
    if (!error_.empty()) return true;
    if (open_anchored_ > 0) log_.push_back({e, it->second});
    Copy(it->second, e);
    if (error_.empty()) (stack_.empty() ? *doc_ : stack_.back().node.items.back()).alias = true;
    return true;
  }

  // Builds the anchored node again from its events, aliases in it included.
  void Copy(size_t anchored, const Event& alias) {
    std::vector<std::pair<size_t, size_t>> ranges{{anchored_[anchored].begin, anchored_[anchored].end}};
    while (!ranges.empty()) {
      auto& [at, end] = ranges.back();
      if (at == end) {
        ranges.pop_back();
        continue;
      }
      const Logged& l = log_[at++];
      switch (l.event.type) {
        case EventType::kAlias:
          ranges.emplace_back(anchored_[l.target].begin, anchored_[l.target].end);
          break;
        case EventType::kScalar: {
          Event copy = l.event;
          Scalar(copy);
          break;
        }
        case EventType::kSequenceStart:
        case EventType::kMappingStart:
          if (!Open(l.event, Frame{})) return Defer(DepthError(alias));
          break;
        default: Close(); break;
      }
    }
  }

  Limits limits_;
  size_t max_tree_depth_;
  std::vector<Frame> stack_;
  std::optional<Node> doc_;
  // Anchor names: an index in anchored_, or kOpen while the node is read.
  std::unordered_map<std::string, size_t> anchors_;
  std::vector<Anchored> anchored_;
  std::vector<Logged> log_;
  // Anchored collections open: what is read is kept in log_.
  size_t open_anchored_ = 0;
  std::string error_;
  size_t decodes_ = 0, alias_decodes_ = 0;
  size_t built_nodes_ = 0, built_bytes_ = 0, copied_nodes_ = 0, copied_bytes_ = 0;
};

// Parses up to `max_docs` documents.
Result<std::vector<Node>> Parse(std::string_view text, const Limits& limits, size_t max_docs) {
  if (text.size() > limits.max_bytes) {
    return Fail(fmt::format("yaml: input of {} bytes exceeds the limit of {} bytes", text.size(),
                            limits.max_bytes));
  }
  internal::Parser parser(internal::PrepareInput(text), limits.max_depth);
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
        if (!builder.TakeDocument(docs.emplace_back(), error)) return Fail(error);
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
