/*
 * Converts the group, version, kind and name records to text and partly back, reads booleans, and
 * prints label selectors. TypeMeta keeps group and version joined in APIVersion, so its getter and
 * setter go through GroupVersion's Parse and String.
 */
#include "platform/meta/types.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace cv::meta {

std::string GroupVersion::String() const {
  if (Group.empty()) return Version;
  return Group + "/" + Version;
}

// Splits at the first slash: "apps/v1" gives group "apps" and version "v1", while "v1" gives an
// empty group, matching what String writes for one.
GroupVersion GroupVersion::Parse(std::string_view api_version) {
  size_t slash = api_version.find('/');
  if (slash == std::string_view::npos) return {"", std::string(api_version)};
  return {std::string(api_version.substr(0, slash)), std::string(api_version.substr(slash + 1))};
}

std::string GroupVersionResource::String() const { return Group + "/" + Version + ", Resource=" + Resource; }

std::string GroupResource::String() const {
  if (Group.empty()) return Resource;
  return Resource + "." + Group;
}

GroupVersionKind TypeMeta::GetGroupVersionKind() const {
  GroupVersion gv = GroupVersion::Parse(APIVersion);
  return {gv.Group, gv.Version, Kind};
}

void TypeMeta::SetGroupVersionKind(const GroupVersionKind& gvk) {
  APIVersion = gvk.GetGroupVersion().String();
  Kind = gvk.Kind;
}

std::string NamespacedName::String() const {
  if (Namespace.empty()) return Name;
  return Namespace + "/" + Name;
}

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return Fail(fmt::format("strconv.ParseBool: parsing \"{}\": invalid syntax", s));
}

std::string FormatLabelSelector(const LabelSelector& s) {
  std::vector<std::pair<std::string, std::string>> reqs;  // (key, text)
  for (const auto& [k, v] : s.MatchLabels) reqs.emplace_back(k, k + "=" + v);
  for (const auto& e : s.MatchExpressions) {
    // Sorts a copy, so the caller's selector keeps its order and equal value sets print alike.
    std::vector<std::string> vals(e.Values.begin(), e.Values.end());
    std::sort(vals.begin(), vals.end());
    if (e.Operator == "In") {
      reqs.emplace_back(e.Key, fmt::format("{} in ({})", e.Key, fmt::join(vals, ",")));
    } else if (e.Operator == "NotIn") {
      reqs.emplace_back(e.Key, fmt::format("{} notin ({})", e.Key, fmt::join(vals, ",")));
    } else if (e.Operator == "Exists") {
      reqs.emplace_back(e.Key, e.Key);
    } else if (e.Operator == "DoesNotExist") {
      reqs.emplace_back(e.Key, "!" + e.Key);
    } else {
      // One unknown operator replaces the whole text, including requirements already collected.
      return "<error>";
    }
  }
  // Only keys are compared, and the stable sort keeps labels ahead of expressions with the same
  // key. Label b=1 with Exists on a and b prints as "a,b=1,b".
  std::stable_sort(reqs.begin(), reqs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& r : reqs) {
    if (!out.empty()) out += ',';
    out += r.second;
  }
  return out.empty() ? "<none>" : out;
}

}  // namespace cv::meta
