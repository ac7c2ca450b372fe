/*
 * Reads, edits and regroups API objects held as nlohmann DOM values. Getters go through
 * NestedField, which walks a path of keys and gives null at the first mismatch; setters go through
 * Metadata or SetTop, which put an empty object in place of anything that is not one. AppendItems
 * takes lists apart for both ExtractList and FlattenList, and NewList builds them. The string
 * views that getters return point into the object's own strings, so they must not outlive it or a
 * change to that field.
 */
#include "platform/kubectl/unstructured/unstructured.h"

#include <nlohmann/json.hpp>

#include "platform/base/stack.h"

namespace cv::kubectl {

using nlohmann::json;

std::string GroupVersion::String() const {
  if (group.empty()) return version;
  return group + "/" + version;
}

GroupVersion ParseGroupVersion(std::string_view api_version) {
  // Only the first slash splits: "a/b/c" gives group "a" and version "b/c". IsGroupVersion is the
  // check that turns such text down.
  auto slash = api_version.find('/');
  if (slash == std::string_view::npos) return {"", std::string(api_version)};
  return {std::string(api_version.substr(0, slash)), std::string(api_version.substr(slash + 1))};
}

bool IsGroupVersion(std::string_view api_version) {
  auto slash = api_version.find('/');
  return slash == std::string_view::npos || api_version.find('/', slash + 1) == std::string_view::npos;
}

std::string GroupKind::String() const {
  if (group.empty()) return kind;
  return kind + "." + group;
}

const json* NestedField(const json& obj, std::initializer_list<std::string_view> path) {
  // An empty path yields obj itself. The pointer refers into obj, so it is valid only as long as
  // that element stays in place.
  const json* cur = &obj;
  for (std::string_view key : path) {
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(key);
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return cur;
}

std::string_view NestedString(const json& obj, std::initializer_list<std::string_view> path) {
  const json* v = NestedField(obj, path);
  if (v == nullptr || !v->is_string()) return {};
  return v->get_ref<const std::string&>();
}

void AsDecodedNumbers(json& v) {
  // 9223372036854775807 still fits int64 and stays an integer; 9223372036854775808 becomes a
  // double, which can lose low digits for larger values.
  if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
    v = v.get<double>();
  } else if (v.is_structured()) {
    // The recursion goes as deep as the value is nested, which is why each child is entered
    // through EnsureStack.
    for (json& e : v) EnsureStack([&] { AsDecodedNumbers(e); });
  }
}

std::string_view GetAPIVersion(const json& obj) { return NestedString(obj, {"apiVersion"}); }
std::string_view GetKind(const json& obj) { return NestedString(obj, {"kind"}); }
GroupKind GetGroupKind(const json& obj) {
  return {ParseGroupVersion(GetAPIVersion(obj)).group, std::string(GetKind(obj))};
}
std::string_view GetName(const json& obj) { return NestedString(obj, {"metadata", "name"}); }
std::string_view GetGenerateName(const json& obj) {
  return NestedString(obj, {"metadata", "generateName"});
}
std::string_view GetNamespace(const json& obj) {
  return NestedString(obj, {"metadata", "namespace"});
}
std::string_view GetUID(const json& obj) { return NestedString(obj, {"metadata", "uid"}); }
std::string_view GetResourceVersion(const json& obj) {
  return NestedString(obj, {"metadata", "resourceVersion"});
}
std::string_view GetCreationTimestamp(const json& obj) {
  return NestedString(obj, {"metadata", "creationTimestamp"});
}
std::string_view GetDeletionTimestamp(const json& obj) {
  return NestedString(obj, {"metadata", "deletionTimestamp"});
}

namespace {

std::map<std::string, std::string> StringMap(const json* m) {
  std::map<std::string, std::string> out;
  if (m == nullptr || !m->is_object()) return out;
  for (auto it = m->begin(); it != m->end(); ++it) {
    if (it.value().is_string()) out.emplace(it.key(), it.value().get<std::string>());
  }
  return out;
}

json& Metadata(json& obj) {
  if (!obj.is_object()) obj = json::object();
  // operator[] inserts null for an absent key, and null is not an object, so the next line handles
  // absent and mistyped metadata alike. A mistyped value is discarded.
  json& m = obj["metadata"];
  if (!m.is_object()) m = json::object();
  return m;
}

void SetTop(json& obj, const char* key, std::string_view v) {
  if (!obj.is_object()) obj = json::object();
  obj[key] = std::string(v);
}

json ToObject(const std::map<std::string, std::string>& m) {
  // Starting from an explicit object makes an empty map come out as {} and not null, so setting no
  // labels leaves an empty "labels" object.
  json o = json::object();
  for (const auto& [k, v] : m) o[k] = v;
  return o;
}

// J is `const json` (the items are copied) or `json` (they are moved out).
template <class J>
void AppendItems(J& list, std::vector<json>& out) {
  if (!list.is_object()) return;
  auto items = list.find("items");
  if (items == list.end() || !items->is_array()) return;
  // Both views borrow from the list. They hold through the loop because only elements of "items"
  // are moved, never these two fields.
  std::string_view api_version = GetAPIVersion(list);
  std::string_view kind = GetKind(list);
  // "PoolList" gives "Pool", while a plain "List" gives "", so untyped items of a v1 List get an
  // empty kind.
  if (kind.size() >= 4 && kind.substr(kind.size() - 4) == "List") kind.remove_suffix(4);
  out.reserve(out.size() + items->size());
  for (auto& item : *items) {
    // When the list is const, so is item, and std::move falls back to a copy. Otherwise the item
    // is moved out and null stays in its place.
    json copy = std::move(item);
    // A null item becomes an object of the list's item kind.
    if ((copy.is_object() || copy.is_null()) && GetKind(copy).empty() && GetAPIVersion(copy).empty()) {
      // Both fields must be empty to get here; an item with just one of them is kept as it is.
      // Items that are neither objects nor null are passed on unchanged.
      copy["kind"] = std::string(kind);
      copy["apiVersion"] = std::string(api_version);
    }
    out.push_back(std::move(copy));
  }
}

template <class J>
Result<std::vector<json>> Flatten(J& list) {
  // The whole array is checked before AppendItems runs, since that may move items out and a
  // refused list must stay intact.
  if (const json* items = NestedField(list, {"items"}); items != nullptr && items->is_array()) {
    for (const json& item : *items) {
      if (IsList(item)) return Fail("*unstructured.Unstructured is not a list: no Items field in this object");
    }
  }
  // Something without an "items" array skips the check and ends as an empty vector, not as a
  // failure.
  std::vector<json> out;
  AppendItems(list, out);
  return out;
}

}  // namespace

std::map<std::string, std::string> GetLabels(const json& obj) {
  return StringMap(NestedField(obj, {"metadata", "labels"}));
}
std::map<std::string, std::string> GetAnnotations(const json& obj) {
  return StringMap(NestedField(obj, {"metadata", "annotations"}));
}

void SetAPIVersion(json& obj, std::string_view v) { SetTop(obj, "apiVersion", v); }
void SetKind(json& obj, std::string_view v) { SetTop(obj, "kind", v); }
void SetName(json& obj, std::string_view v) { Metadata(obj)["name"] = std::string(v); }
void SetNamespace(json& obj, std::string_view v) { Metadata(obj)["namespace"] = std::string(v); }
void SetResourceVersion(json& obj, std::string_view v) {
  Metadata(obj)["resourceVersion"] = std::string(v);
}
void SetLabels(json& obj, const std::map<std::string, std::string>& labels) {
  Metadata(obj)["labels"] = ToObject(labels);
}
void SetAnnotations(json& obj, const std::map<std::string, std::string>& annotations) {
  Metadata(obj)["annotations"] = ToObject(annotations);
}

void RemoveManagedFields(json& obj) {
  if (!obj.is_object()) return;
  auto m = obj.find("metadata");
  if (m != obj.end() && m->is_object()) m->erase("managedFields");
}

bool IsList(const json& obj) {
  if (!obj.is_object()) return false;
  auto it = obj.find("items");
  return it != obj.end() && it->is_array();
}

bool IsTable(const json& obj) {
  if (GetKind(obj) != "Table") return false;
  std::string_view v = GetAPIVersion(obj);
  return v == "meta.k8s.io/v1" || v == "meta.k8s.io/v1beta1";
}

std::vector<json> ExtractList(const json& list) {
  std::vector<json> out;
  AppendItems(list, out);
  return out;
}

std::vector<json> ExtractList(json&& list) {
  std::vector<json> out;
  // A named rvalue reference is an lvalue of type json, so J is deduced as non-const and the items
  // are moved. The caller's list keeps an array of nulls.
  AppendItems(list, out);
  return out;
}

Result<std::vector<json>> FlattenList(const json& list) { return Flatten(list); }

Result<std::vector<json>> FlattenList(json&& list) { return Flatten(list); }

namespace {
std::string GetListResourceVersion(const json& list) {
  return std::string(NestedString(list, {"metadata", "resourceVersion"}));
}
}  // namespace

json NewList(std::vector<json> items, std::string_view resource_version) {
  json list = json::object();
  list["apiVersion"] = "v1";
  list["kind"] = "List";
  list["metadata"] = json::object({{"resourceVersion", std::string(resource_version)}});
  json arr = json::array();
  for (auto& i : items) arr.push_back(std::move(i));
  list["items"] = std::move(arr);
  return list;
}

json ObjectForPrinting(std::vector<json> objs, bool single_item_implied) {
  // With no objects the flag makes no difference: the result is a List with empty items.
  if (!single_item_implied || objs.size() != 1) return NewList(std::move(objs));
  json obj = std::move(objs[0]);
  if (!IsList(obj)) return obj;
  std::string rv = GetListResourceVersion(obj);
  // NewList starts from a fresh object, so the version is carried over by hand. ExtractList must
  // run on the old list, whose kind supplies the type of untyped items: "NamespaceList" would
  // otherwise be lost to "List".
  return NewList(ExtractList(std::move(obj)), rv);
}

std::string FormatLabels(const std::map<std::string, std::string>& labels) {
  if (labels.empty()) return "<none>";
  std::string out;
  for (const auto& [k, v] : labels) {
    // Each entry adds at least "=", so out is empty only before the first one, even if its key and
    // value are both empty.
    if (!out.empty()) out += ',';
    out += k;
    out += '=';
    out += v;
  }
  return out;
}

}  // namespace cv::kubectl
