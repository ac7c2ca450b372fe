// The conversion of a node tree into the JSON DOM, merges included.

#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/yaml/resolve.h"
#include "platform/yaml/yaml.h"

namespace cv::yaml {
namespace {

using internal::DecodeBase64;
using internal::DecodeError;
using internal::kTagBinary;
using internal::kTagMerge;
using internal::Resolve;
using internal::ResolveScalar;
using internal::Resolved;

class Converter {
 public:
  explicit Converter(bool strict) : strict_(strict) {}

  Result<nlohmann::json> Run(const Node& n) {
    auto r = Convert(n);
    if (!r) return r;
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
        if (std::isnan(r.f)) return Fail("json: unsupported value: NaN");
        if (std::isinf(r.f)) return Fail(r.f > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
        return nlohmann::json(r.f);
      case Resolved::kTimestamp:
      case Resolved::kStr:
        break;
    }
    if (n.tag == kTagBinary) {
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
      case Resolved::kUint: {
        std::string s = std::to_string(r.u);
        return std::pair{s, "i" + s};
      }
      case Resolved::kFloat: {
        std::string s = internal::FormatFloatG(r.f);
        if (s == ".inf") s = "+Inf";
        if (s == "-.inf") s = "-Inf";
        if (s == ".nan") s = "NaN";
        return std::pair{s, "f" + s};
      }
      default: {
        std::string s = k.value;
        if (k.tag == kTagBinary && !DecodeBase64(k.value, s)) {
          return Fail("yaml: !!binary value contains invalid base64 data");
        }
        return std::pair{s, "s" + s};
      }
    }
  }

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
      for (auto it = v.items.rbegin(); it != v.items.rend(); ++it) {
        if (!it->IsMapping()) return fail();
        sources.push_back(&*it);
      }
    } else {
      return fail();
    }
    for (const Node* m : sources) {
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
        nlohmann::json merged = nlohmann::json::object();
        std::set<std::string> seen;
        for (const auto& [k, v] : n.entries) {
          if (IsMergeKey(k)) {
            CV_RETURN_IF_ERROR(Merge(v, merged));
            continue;
          }
          CV_ASSIGN_OR_RETURN(auto key, Key(k));
          CV_ASSIGN_OR_RETURN(nlohmann::json value, Convert(v));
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
  std::vector<std::string> dup_errors_;
};

}  // namespace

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
