/*
 * Edits a YAML configuration as an ordered tree and writes it back whole. Opening reads the text,
 * and parsing turns it into a tree with sorted keys and makes sure both entry sections exist. Each
 * setter changes the tree in memory and also records itself as an edit. Save does not write that
 * tree: it takes a lock, reads the file again, replays the recorded edits on the fresh copy and
 * replaces the file with the result.
 */
#include "pkg/cmd/x/pulsar_config.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/base/stack.h"
#include "platform/yaml/yaml.h"

namespace cv::cmd::x {

using Tree = nlohmann::ordered_json;

// Held behind a pointer, so the header needs no JSON type.
struct updateContext::Document {
  Tree value = Tree::object();
  // The changes made to `value`, made again to the file as it is at Save.
  std::vector<std::function<Result<void>(updateContext&)>> edits;
};

// These members are defined here because unique_ptr needs the complete Document to destroy it. A
// moved-from object has no Document and must not be used until it is assigned again.
updateContext::updateContext() : content_(std::make_unique<Document>()) {}
updateContext::~updateContext() = default;
updateContext::updateContext(updateContext&&) noexcept = default;
updateContext& updateContext::operator=(updateContext&&) noexcept = default;

namespace {

// 16 * 2^20, that is 16777216 bytes.
constexpr size_t kMaxFileBytes = size_t{16} << 20;
constexpr std::string_view kProcessError = "unable to process the Pulsar client configuration data";
constexpr std::string_view kOpenError = "unable to open the Pulsar client configuration file";

// The generic value with every mapping's keys in the order they are written in.
Tree Generic(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      std::vector<std::string> keys;
      for (const auto& [k, _] : v.items()) keys.push_back(k);
      // The source object is ordered by plain string comparison, which can differ from the YAML
      // key order; the ordered tree then keeps the order of insertion.
      std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return yaml::MapKeyLess(a, b); });
      Tree out = Tree::object();
      for (const auto& k : keys) out[k] = EnsureStack([&] { return Generic(v.at(k)); });
      return out;
    }
    case nlohmann::json::value_t::array: {
      Tree out = Tree::array();
      for (const auto& e : v) out.push_back(EnsureStack([&] { return Generic(e); }));
      return out;
    }
    case nlohmann::json::value_t::string:
      return v.get<std::string>();
    case nlohmann::json::value_t::boolean:
      return v.get<bool>();
    case nlohmann::json::value_t::number_integer:
      return v.get<int64_t>();
    case nlohmann::json::value_t::number_unsigned:
      return v.get<uint64_t>();
    case nlohmann::json::value_t::number_float:
      return v.get<double>();
    default:
      return nullptr;
  }
}

// Sets `key` of the generic mapping `map`, keeping its keys sorted.
void SetSorted(Tree& map, const std::string& key, Tree value) {
  // Rebuilds the mapping because an ordered tree appends new keys at the end. Setting b in {a, c}
  // copies a, puts b in front of c and then copies c. An existing entry of the same name is
  // skipped and so replaced. This relies on the mapping being sorted already.
  Tree out = Tree::object();
  bool placed = false;
  for (auto& [k, v] : map.items()) {
    if (k == key) continue;
    if (!placed && yaml::MapKeyLess(key, k)) {
      out[key] = std::move(value);
      placed = true;
    }
    out[k] = std::move(v);
  }
  // No larger key was found, or the mapping was empty, so the new one goes last.
  if (!placed) out[key] = std::move(value);
  map = std::move(out);
}

}  // namespace

// Empty or null text gives an empty tree, and a top level that is not a mapping is an error.
Result<updateContext> parseUpdateContext(const std::string& path, std::string_view text) {
  updateContext uc;
  uc.ConfigPath = path;
  Tree& content = uc.content_->value;
  auto node = yaml::Load(text);
  if (!node) return Fail(kProcessError, node.error());
  if (!node->IsNull()) {
    if (!node->IsMapping()) {
      yaml::StrictDecoder d;
      d.TypeError(*node, "map[string]interface {}");
      return Fail(kProcessError, d.Err());
    }
    auto doc = yaml::ToJSON(*node);
    if (!doc) return Fail(kProcessError, doc.error());
    content = Generic(*doc);
  }
  // A missing or null section becomes an empty mapping, which SetEntries requires. A section of
  // another type is left alone here and makes SetEntries fail later.
  for (const char* section : {"auth-info", "contexts"}) {
    auto it = content.find(section);
    if (it == content.end() || it->is_null()) SetSorted(content, section, Tree::object());
  }
  return uc;
}

Result<updateContext> openUpdateContextAt(const std::string& path) {
  int err = 0;
  auto text = file::ReadFile(path, kMaxFileBytes, &err);
  // Only a file that does not exist counts as empty. Other read errors are returned, so that Save
  // cannot replace an unreadable file with just this run's entries.
  if (!text && err == ENOENT) text = std::string();
  if (!text) return Fail(kOpenError, text.error());
  return parseUpdateContext(path, *text);
}

Result<updateContext> openUpdateContext() {
  std::string home = path::HomeDir();
  if (home.empty()) return Fail("unable to find the home directory: $HOME is not defined");
  return openUpdateContextAt(path::Join(home, ".config/pulsar/config"));
}

Result<void> updateContext::SetEntries(const std::string& name, const PulsarContext& context,
                                       const PulsarAuthInfo& auth) {
  Tree& content = content_->value;
  // Both sections are checked before either changes.
  for (const char* section : {"contexts", "auth-info"}) {
    auto it = content.find(section);
    if (it == content.end() || !it->is_object()) {
      return Fail(Error(fmt::format("{}: {} is not a mapping of names", kProcessError, section)));
    }
  }
  // Keys are written in the order they are inserted here; they are not sorted.
  Tree ctx = Tree::object();
  ctx["admin-service-url"] = context.AdminServiceURL;
  ctx["bookie-service-url"] = context.BookieServiceURL;
  Tree info = Tree::object();
  info["locationoforigin"] = auth.LocationOfOrigin;
  info["issuer_endpoint"] = auth.IssuerEndpoint;
  info["client_id"] = auth.ClientID;
  info["audience"] = auth.Audience;
  info["scope"] = auth.Scope;
  info["key_file"] = auth.KeyFile;
  SetSorted(content["contexts"], name, std::move(ctx));
  SetSorted(content["auth-info"], name, std::move(info));
  // Captures copies of the arguments and receives its target as a parameter, so it can be replayed
  // on the object that Save reads. It is recorded only after the checks have passed.
  content_->edits.push_back([=](updateContext& f) { return f.SetEntries(name, context, auth); });
  return {};
}

// Adds the key or replaces it, at its sorted place. It does not check that a context of that name
// exists.
void updateContext::SetCurrentContext(const std::string& name) {
  SetSorted(content_->value, "current-context", name);
  content_->edits.push_back([=](updateContext& f) -> Result<void> {
    f.SetCurrentContext(name);
    return {};
  });
}

std::string updateContext::Encode() const { return yaml::Marshal(content_->value); }

// Runs in parallel each add their own context: under the lock beside the
// file, the file is read again and this run's changes made to what it holds
// now, so that none is lost between this run's first read and its write.
Result<void> updateContext::Save() const {
  // The lock is taken before the file is read again and held until the function returns, so it
  // covers the read, the edits and the replacement.
  auto lock = file::Lock::Take(ConfigPath + ".lock", ConfigPath);
  if (!lock) return Fail(kOpenError, lock.error());
  CV_ASSIGN_OR_RETURN(updateContext now, openUpdateContextAt(ConfigPath));
  // Replayed in the order they were made, so a later change to the same name wins. An edit can
  // fail here when the file's sections have changed type since the first read; nothing is written
  // then.
  for (const auto& edit : content_->edits) CV_RETURN_IF_ERROR(edit(now));
  if (auto r = file::ReplaceFile(ConfigPath, now.Encode(), 0644); !r) return Fail(kOpenError, r.error());
  return {};
}

}  // namespace cv::cmd::x
