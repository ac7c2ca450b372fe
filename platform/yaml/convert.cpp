// The conversion of a node tree into the JSON DOM, merges included. It goes
// as kubectl's YAML-to-JSON layer goes: Go's YAML decoder first (tags,
// !!binary, merge values, collection keys; a later key replaces an earlier
// equal one), then the conversion of keys to strings, then JSON encoding
// (NaN and infinities). A fault of a later step in a value that a later key
// replaced is never met.

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/base64.h"
#include "platform/base/stack.h"
#include "platform/base/text.h"
#include "platform/yaml/resolve.h"
#include "platform/yaml/tags.h"
#include "platform/yaml/yaml.h"

namespace cv::yaml {
namespace {

using internal::DecodeError;
using internal::kTagBinary;
using internal::ResolveScalar;
using internal::Resolved;

constexpr size_t kNone = static_cast<size_t>(-1);

// The first faults (indices into the converter's list, in document order)
// of key conversion and of JSON encoding in a value.
struct Pending {
  size_t key = kNone;
  size_t encode = kNone;
  void Add(const Pending& o) {
    key = std::min(key, o.key);
    encode = std::min(encode, o.encode);
  }
};

struct Value {
  nlohmann::json json;
  Pending pending;
};

// A key of a mapping and its value. Keys are equal as Go's map keys are:
// by type and value, so 1 and 0x1 are one key, 0.0 and -0.0 too, and no
// NaN equals another.
struct Entry {
  std::string key;  // as JSON names it
  char type = 's';  // 's'tring, 'b'ool, 'i'nteger, 'f'loat, 'N'aN
  double f = 0;
  int line = 0;
  Value value;
  bool SameKey(const Entry& o) const {
    if (type != o.type || type == 'N') return false;
    return type == 'f' ? f == o.f : key == o.key;
  }
  // The name under which equal keys meet: JSON's, but one for 0 and -0.
  std::string_view Slot() const { return type == 'f' && f == 0 ? std::string_view("0") : std::string_view(key); }
};

// A mapping's keys in the end, and the key faults of entries whose JSON
// names clashed (both are converted, one is written).
struct Entries {
  std::vector<Entry> list;
  Pending dropped;
};

class Converter {
 public:
  explicit Converter(bool strict) : strict_(strict) {}

  Result<nlohmann::json> Run(const Node& n) {
    CV_ASSIGN_OR_RETURN(Value v, Convert(n));
    if (!dup_errors_.empty()) {
      std::string msg = "yaml: unmarshal errors:";
      for (const std::string& e : dup_errors_) msg += "\n  " + e;
      return Fail(msg);
    }
    if (v.pending.key != kNone) return Fail(faults_[v.pending.key]);
    if (v.pending.encode != kNone) return Fail(faults_[v.pending.encode]);
    return std::move(v.json);
  }

  // Only what Go's decoder meets.
  Result<void> Decode(const Node& n) {
    CV_RETURN_IF_ERROR(Convert(n));
    return {};
  }

 private:
  size_t Fault(std::string text) {
    faults_.push_back(std::move(text));
    return faults_.size() - 1;
  }

  Result<Value> Scalar(const Node& n) {
    Resolved r;
    if (!ResolveScalar(n, r)) return Fail(DecodeError(n));
    Value v;
    switch (r.kind) {
      case Resolved::kNull: return v;
      case Resolved::kBool: v.json = r.b; return v;
      case Resolved::kInt: v.json = r.i; return v;
      case Resolved::kUint: v.json = r.u; return v;
      case Resolved::kFloat:
        if (std::isnan(r.f)) {
          v.pending.encode = Fault("json: unsupported value: NaN");
        } else if (std::isinf(r.f)) {
          v.pending.encode = Fault(r.f > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
        }
        // JSON has no negative zero to send.
        v.json = r.f == 0 ? 0.0 : r.f;
        return v;
      case Resolved::kTimestamp:
      case Resolved::kStr:
        break;
    }
    if (n.tag == kTagBinary) {
      CV_ASSIGN_OR_RETURN(std::string s, Binary(n));
      v.json = std::move(s);
      return v;
    }
    v.json = n.value;
    return v;
  }

  // Decoded !!binary text, with what is not UTF-8 replaced as JSON encoding
  // replaces it.
  static Result<std::string> Binary(const Node& n) {
    auto bytes = Base64Decode(n.value);
    if (!bytes) return Fail("yaml: !!binary value contains invalid base64 data");
    return ReplaceInvalidUtf8(*bytes);
  }

  // The key of a scalar or collection key node; false (and no error) for a
  // null key, which `pending` then names.
  Result<bool> Key(const Node& k, Entry& e, Pending& pending) {
    if (!k.IsScalar()) {
      // Go decodes the key before it looks at its kind.
      CV_RETURN_IF_ERROR(Convert(k));
      return Fail(fmt::format("yaml: line {}: invalid map key", k.line));
    }
    Resolved r;
    if (!ResolveScalar(k, r)) return Fail(DecodeError(k));
    switch (r.kind) {
      case Resolved::kNull:
        pending.key = std::min(pending.key, Fault(fmt::format("yaml: line {}: unsupported map key: null", k.line)));
        return false;
      case Resolved::kBool:
        e.type = 'b';
        e.key = r.b ? "true" : "false";
        return true;
      case Resolved::kInt:
        e.type = 'i';
        e.key = std::to_string(r.i);
        return true;
      case Resolved::kUint:
        e.type = 'i';
        e.key = std::to_string(r.u);
        return true;
      case Resolved::kFloat:
        e.type = std::isnan(r.f) ? 'N' : 'f';
        e.f = r.f;
        e.key = internal::FormatFloatG(r.f);
        return true;
      default:
        if (k.tag == kTagBinary) {
          CV_ASSIGN_OR_RETURN(e.key, Binary(k));
        } else {
          e.key = k.value;
        }
        return true;
    }
  }

  // %#v of a key, as Go's strict decoding names a repeated one.
  static std::string GoKey(const Entry& e) {
    if (e.type == 's') return GoQuote(e.key);
    if (e.type == 'f' && std::isinf(e.f)) return e.f > 0 ? "+Inf" : "-Inf";
    return e.key;
  }

  static bool IsMergeKey(const Node& k) { return k.IsScalar() && internal::IsMergeKey(k.value, k.tag, k.plain); }

  // The entries of a mapping, or of a list of mappings (the earlier one
  // wins), appended to `into` so that later ones win.
  Result<void> Merge(const Node& v, std::vector<Entry>& into, Pending& dropped) {
    auto fail = [] { return Fail("yaml: map merge requires map or sequence of maps as the value"); };
    // An alias names the mapping itself, not a list of them.
    if (v.alias && !v.IsMapping()) return fail();
    auto add = [&](const Node& m) -> Result<void> {
      CV_ASSIGN_OR_RETURN(Entries e, Mapping(m));
      dropped.Add(e.dropped);
      for (Entry& x : e.list) into.push_back(std::move(x));
      return {};
    };
    if (v.IsMapping()) return add(v);
    if (!v.IsSequence()) return fail();
    // Go steps backwards through the list, looking at each item as it goes.
    for (auto it = v.items.rbegin(); it != v.items.rend(); ++it) {
      if (!it->IsMapping()) return fail();
      CV_RETURN_IF_ERROR(add(*it));
    }
    return {};
  }

  Result<Entries> Mapping(const Node& n) {
    Entries out;
    out.list.reserve(n.entries.size());
    std::vector<Entry> merged;
    // Under strict decoding a repeat is named as it is met.
    std::unordered_map<std::string, size_t> seen;
    for (const auto& [k, v] : n.entries) {
      if (IsMergeKey(k)) {
        CV_RETURN_IF_ERROR(Merge(v, merged, out.dropped));
        continue;
      }
      Entry e;
      CV_ASSIGN_OR_RETURN(bool keyed, Key(k, e, out.dropped));
      CV_ASSIGN_OR_RETURN(e.value, Convert(v));
      if (!keyed) continue;
      e.line = v.line;
      if (strict_) {
        Put(out, seen, std::move(e));
      } else {
        out.list.push_back(std::move(e));
      }
    }
    if (!strict_ && Clash(out.list)) {
      std::vector<Entry> all = std::move(out.list);
      out.list.clear();
      for (Entry& e : all) Put(out, seen, std::move(e));
    }
    if (!merged.empty()) AddMerged(out, merged);
    return out;
  }

  // Whether two keys have one JSON name.
  static bool Clash(const std::vector<Entry>& list) {
    if (list.size() < 2) return false;
    std::vector<std::string_view> names;
    names.reserve(list.size());
    for (const Entry& e : list) names.push_back(e.Slot());
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) != names.end();
  }

  // Adds a key: an equal key before it is replaced (or, under strict
  // decoding, kept and the repeat named); of keys JSON names alike the
  // later is written, and the key faults of both are kept.
  void Put(Entries& out, std::unordered_map<std::string, size_t>& seen, Entry e) {
    auto [it, fresh] = seen.try_emplace(std::string(e.Slot()), out.list.size());
    if (fresh) {
      out.list.push_back(std::move(e));
      return;
    }
    Entry& old = out.list[it->second];
    if (old.SameKey(e)) {
      if (strict_) {
        dup_errors_.push_back(fmt::format("line {}: key {} already set in map", e.line, GoKey(e)));
        return;
      }
    } else {
      out.dropped.key = std::min(out.dropped.key, old.value.pending.key);
    }
    old = std::move(e);
  }

  // Merged keys the mapping does not have itself; of those, the later wins.
  static void AddMerged(Entries& out, std::vector<Entry>& merged) {
    out.list.reserve(out.list.size() + merged.size());
    std::unordered_set<std::string_view> taken;
    for (const Entry& e : out.list) taken.insert(e.key);
    for (auto it = merged.rbegin(); it != merged.rend(); ++it) {
      if (taken.contains(it->key)) continue;
      out.list.push_back(std::move(*it));
      taken.insert(out.list.back().key);
    }
  }

  Result<Value> Convert(const Node& n) {
    return EnsureStack([&] { return ConvertNode(n); });
  }

  Result<Value> ConvertNode(const Node& n) {
    switch (n.kind) {
      case Node::Kind::kScalar:
        return Scalar(n);
      case Node::Kind::kSequence: {
        Value out;
        out.json = nlohmann::json::array();
        for (const Node& item : n.items) {
          CV_ASSIGN_OR_RETURN(Value v, Convert(item));
          out.pending.Add(v.pending);
          out.json.push_back(std::move(v.json));
        }
        return out;
      }
      case Node::Kind::kMapping: {
        CV_ASSIGN_OR_RETURN(Entries entries, Mapping(n));
        Value out;
        out.json = nlohmann::json::object();
        out.pending.Add(entries.dropped);
        for (Entry& e : entries.list) {
          out.pending.Add(e.value.pending);
          out.json[std::move(e.key)] = std::move(e.value.json);
        }
        return out;
      }
    }
    return Value{};
  }

  bool strict_;
  std::vector<std::string> dup_errors_;
  std::vector<std::string> faults_;
};

}  // namespace

std::optional<std::string> internal::DecodingFault(const Node& n) {
  auto r = Converter(false).Decode(n);
  if (!r) return r.error().message();
  return std::nullopt;
}

Result<nlohmann::json> ToJSON(const Node& node, ToJSONOptions options) {
  return Converter(options.strict).Run(node);
}

Result<nlohmann::json> ParseJSON(std::string_view text, ToJSONOptions options, Limits limits) {
  CV_ASSIGN_OR_RETURN(Node n, Load(text, limits));
  return ToJSON(n, options);
}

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

}  // namespace cv::yaml
