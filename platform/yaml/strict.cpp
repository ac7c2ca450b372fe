// Strict decoding of a node tree into records, with Go's messages.

#include <fmt/format.h>

#include "platform/base/base64.h"
#include "platform/yaml/resolve.h"
#include "platform/yaml/tags.h"
#include "platform/yaml/yaml.h"

namespace cv::yaml {

using internal::kTagBinary;
using internal::ResolveScalar;
using internal::Resolved;

void StrictDecoder::TypeError(const Node& node, std::string_view type_name) {
  std::string tag = node.ShortTag();
  std::string value;
  if (tag != "!!seq" && tag != "!!map") {
    // Text of up to 10 bytes is shown whole; longer text keeps its first 7, so `12345678901` (11
    // bytes) reads `1234567...`.
    value = node.value.size() > 10 ? " `" + node.value.substr(0, 7) + "...`" : " `" + node.value + "`";
  }
  errors_.push_back(fmt::format("line {}: cannot unmarshal {}{} into {}", node.line, tag, value, type_name));
}

void StrictDecoder::String(const Node& node, std::string& out) {
  if (node.IsNull()) {
    out.clear();
    return;
  }
  if (!node.IsScalar()) {
    TypeError(node, "string");
    return;
  }
  // Text that fails to decode as base64 records no error here: it falls through and is stored as
  // written.
  if (node.tag == kTagBinary) {
    if (auto decoded = Base64Decode(node.value)) {
      out = std::move(*decoded);
      return;
    }
  }
  // The text is not resolved to a type first, so a plain 0x1F gives "0x1F", not "31".
  out = node.value;
}

void StrictDecoder::Bool(const Node& node, bool& out) {
  if (node.IsNull()) {
    out = false;
    return;
  }
  Resolved r;
  // A scalar that resolves to another kind is refused: quoted 'true' is a !!str. `out` then keeps
  // its earlier value.
  if (node.IsScalar() && ResolveScalar(node, r) && r.kind == Resolved::kBool) {
    out = r.b;
    return;
  }
  TypeError(node, "bool");
}

void StrictDecoder::Record(const Node& node, std::string_view type_name, std::span<const Field> fields) {
  if (node.IsNull()) return;
  if (!node.IsMapping()) {
    TypeError(node, type_name);
    return;
  }
  // Local to this call, so a nested record tracks its own repeated keys.
  std::vector<bool> done(fields.size(), false);
  for (const auto& [k, v] : node.entries) {
    if (!k.IsScalar()) {
      TypeError(k, "string");
      continue;
    }
    std::string name = k.IsNull() ? std::string() : k.value;
    // An index equal to fields.size() means no field matched.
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
    if (done[idx]) {
      errors_.push_back(fmt::format("line {}: field {} already set in type {}", k.line, name, type_name));
      continue;
    }
    // Set before decoding, so a repeated key is an error even if its first value failed to decode;
    // the later value is never decoded.
    done[idx] = true;
    // Passing this decoder on puts the errors of nested records into the same list, in document
    // order.
    fields[idx].decode(*this, v);
  }
}

Error StrictDecoder::Err() const {
  // With no errors recorded this still builds an Error holding just the heading, so callers check
  // ok() first.
  std::string msg = "yaml: unmarshal errors:";
  for (const std::string& e : errors_) msg += "\n  " + e;
  return Error(std::move(msg));
}

}  // namespace cv::yaml
