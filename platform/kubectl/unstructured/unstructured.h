#pragma once
// API objects in their JSON form (the DOM): type and object metadata accessors,
// lists and their items, group/version texts. A missing or mistyped field reads
// as empty; setters create the objects on the way.

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace cv::kubectl {

struct GroupVersion {
  std::string group;
  std::string version;
  // "group/version", or "version" for the core group.
  std::string String() const;
  bool operator==(const GroupVersion&) const = default;
};

// "group/version" -> {group, version}; "v1" -> {"", "v1"}; "" -> {"", ""}.
GroupVersion ParseGroupVersion(std::string_view api_version);
// Whether api_version reads as a group version: at most one "/".
bool IsGroupVersion(std::string_view api_version);

struct GroupKind {
  std::string group;
  std::string kind;
  bool Empty() const { return group.empty() && kind.empty(); }
  // "Kind.group", or "Kind" for the core group.
  std::string String() const;
  bool operator==(const GroupKind&) const = default;
};

// The string at `path` (keys from the root), or "" when absent or not a string.
std::string_view NestedString(const nlohmann::json& obj, std::initializer_list<std::string_view> path);
// The object at `path`, or nullptr.
const nlohmann::json* NestedField(const nlohmann::json& obj, std::initializer_list<std::string_view> path);

// Numbers as kubectl decodes them: integers that int64 holds, others as
// float64.
void AsDecodedNumbers(nlohmann::json& v);

std::string_view GetAPIVersion(const nlohmann::json& obj);
std::string_view GetKind(const nlohmann::json& obj);
GroupKind GetGroupKind(const nlohmann::json& obj);
std::string_view GetName(const nlohmann::json& obj);
std::string_view GetGenerateName(const nlohmann::json& obj);
std::string_view GetNamespace(const nlohmann::json& obj);
std::string_view GetUID(const nlohmann::json& obj);
std::string_view GetResourceVersion(const nlohmann::json& obj);
std::string_view GetCreationTimestamp(const nlohmann::json& obj);  // RFC 3339 text
std::string_view GetDeletionTimestamp(const nlohmann::json& obj);
// Labels and annotations; entries whose value is not a string are skipped.
std::map<std::string, std::string> GetLabels(const nlohmann::json& obj);
std::map<std::string, std::string> GetAnnotations(const nlohmann::json& obj);

void SetAPIVersion(nlohmann::json& obj, std::string_view v);
void SetKind(nlohmann::json& obj, std::string_view v);
void SetName(nlohmann::json& obj, std::string_view v);
void SetNamespace(nlohmann::json& obj, std::string_view v);
void SetResourceVersion(nlohmann::json& obj, std::string_view v);
void SetLabels(nlohmann::json& obj, const std::map<std::string, std::string>& labels);
void SetAnnotations(nlohmann::json& obj, const std::map<std::string, std::string>& annotations);
// Removes metadata.managedFields.
void RemoveManagedFields(nlohmann::json& obj);

// A list: an object whose "items" is an array.
bool IsList(const nlohmann::json& obj);
// A server-side table (kind Table of meta.k8s.io/v1 or v1beta1).
bool IsTable(const nlohmann::json& obj);

// The items of a list. Items without apiVersion and kind take the list's
// apiVersion and its kind without the "List" suffix.
// The rvalue forms move the items out of the list instead of copying them.
std::vector<nlohmann::json> ExtractList(const nlohmann::json& list);
std::vector<nlohmann::json> ExtractList(nlohmann::json&& list);
// The items of a list as kubectl's builder flattens a list: ExtractList's.
// An item is read as one object, never as a list: one that is a list itself
// (an object with an "items" array) fails the whole list, before any item is
// taken, with kubectl's "*unstructured.Unstructured is not a list: no Items
// field in this object".
Result<std::vector<nlohmann::json>> FlattenList(const nlohmann::json& list);
Result<std::vector<nlohmann::json>> FlattenList(nlohmann::json&& list);

// The kind "List" of apiVersion "v1" holding `items`, with
// metadata {"resourceVersion": resource_version}: what the verbs print for
// several objects.
nlohmann::json NewList(std::vector<nlohmann::json> items, std::string_view resource_version = "");

// What get hands to a generic printer (json, yaml, name, templates) for the
// objects it found: a single object as it is when one item was asked for
// (`get kind name`); a single list as a v1 List of its items keeping its
// resourceVersion; anything else as a v1 List with an empty resourceVersion.
nlohmann::json ObjectForPrinting(std::vector<nlohmann::json> objs, bool single_item_implied);

// "a=b,c=d" in key order, "<none>" when empty.
std::string FormatLabels(const std::map<std::string, std::string>& labels);

}  // namespace cv::kubectl
