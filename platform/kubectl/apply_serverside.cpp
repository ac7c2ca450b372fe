// Server-side apply, and moving the fields of earlier client-side applies
// over to the server-side manager.

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/base/stack.h"
#include "platform/json/writer.h"
#include "platform/kubectl/apply_internal.h"
#include "platform/kubectl/lastapplied.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/meta/status.h"
#include "platform/meta/tables.h"
#include "platform/record/json.h"

namespace cv::kubectl {

using nlohmann::json;

namespace {

constexpr int kMaxPatchRetry = 5;

constexpr const char* kConflictHelp =
    "Please review the fields above--they currently have other managers. Here\n"
    "are the ways you can resolve this warning:\n"
    "* If you intend to manage all of these fields, please re-run the apply\n"
    "  command with the `--force-conflicts` flag.\n"
    "* If you do not intend to manage all of the fields, please edit your\n"
    "  manifest to remove references to the fields that should keep their\n"
    "  current managers.\n"
    "* You may co-own fields by updating your manifest to match the existing\n"
    "  value; in this case, you'll become the manager if the other manager(s)\n"
    "  stop managing the field (remove it from their configuration).\n"
    "See https://kubernetes.io/docs/reference/using-api/server-side-apply/#conflicts";

std::string_view Str(const json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                              : std::string_view();
}

bool IsEntry(const json& e, std::string_view manager, std::string_view operation, std::string_view subresource) {
  return e.is_object() && Str(e, "manager") == manager && Str(e, "operation") == operation &&
         Str(e, "subresource") == subresource;
}

// Field sets in their fieldsV1 form are nested maps: their union is a deep merge.
void UnionInto(json& into, const json& from) {
  if (!from.is_object()) return;
  if (!into.is_object()) into = json::object();
  for (const auto& [k, v] : from.items()) EnsureStack([&] { UnionInto(into[k], v); });
}

// The managers of Update entries that own the last-applied annotation.
std::set<std::string> ClientSideManagers(const json& obj) {
  std::set<std::string> out;
  const json* mf = NestedField(obj, {"metadata", "managedFields"});
  if (mf == nullptr || !mf->is_array()) return out;
  for (const auto& e : *mf) {
    if (!e.is_object() || Str(e, "operation") != "Update") continue;
    const json* f = NestedField(e, {"fieldsV1", "f:metadata", "f:annotations"});
    if (f != nullptr && f->is_object() && f->contains(std::string("f:") + kLastAppliedConfigAnnotation)) {
      out.insert(std::string(Str(e, "manager")));
    }
  }
  return out;
}

// Whether an Apply entry of the managed fields owns the annotation itself.
bool AppliedAnnotationOwned(const json& obj) {
  const json* mf = NestedField(obj, {"metadata", "managedFields"});
  if (mf == nullptr || !mf->is_array()) return false;
  const std::string field = std::string("f:") + kLastAppliedConfigAnnotation;
  for (const auto& e : *mf) {
    if (!e.is_object() || Str(e, "operation") != "Apply") continue;
    const json* f = NestedField(e, {"fieldsV1", "f:metadata", "f:annotations", field});
    // A field set's member: a leaf ({}), or a node that marks itself (".").
    if (f != nullptr && f->is_object() && (f->empty() || f->contains("."))) return true;
  }
  return false;
}

// The live annotation, applied by a manager of its own, so that it is not
// orphaned when the server-side manager takes the other fields over. Only
// under a default server-side manager (kubectl's, or the program's own name),
// the annotation's manager named after it, and only while no Apply entry
// owns the annotation yet.
Result<void> SaveLastAppliedAnnotation(ApplyOptions::State& st, const ApplyHelper& h, Info& info) {
  const std::string& manager = st.o.field_manager;
  if (manager != kFieldManagerServerSideApply && manager != st.o.program) return {};
  auto annots = GetAnnotations(*info.object);
  auto it = annots.find(kLastAppliedConfigAnnotation);
  if (it == annots.end() || AppliedAnnotationOwned(*info.object)) return {};
  std::string annotation = it->second;
  json patch = json::object();
  patch["apiVersion"] = std::string(GetAPIVersion(*info.object));
  patch["kind"] = std::string(GetKind(*info.object));
  patch["metadata"]["name"] = info.name;
  if (info.Namespaced()) patch["metadata"]["namespace"] = info.namespace_;
  patch["metadata"]["annotations"][kLastAppliedConfigAnnotation] = annotation;
  CV_ASSIGN_OR_RETURN(auto obj, h.Patch("application/apply-patch+yaml", cv::json::Marshal(patch), std::nullopt,
                                        manager + kLastAppliedManagerSuffix));
  info.Refresh(std::move(obj));
  return {};
}

// Whether the managed fields were moved.
Result<bool> MigrateToServerSide(ApplyOptions::State& st, const ApplyHelper& h, Info& info) {
  std::set<std::string> managers = ClientSideManagers(*info.object);
  Result<bool> last = false;
  for (int i = 0; i < kMaxPatchRetry; ++i) {
    CV_ASSIGN_OR_RETURN(auto patch, UpgradeManagedFieldsPatch(*info.object, managers, st.o.field_manager));
    if (!patch) return false;
    auto obj = h.Patch("application/json-patch+json", *patch);
    if (obj) {
      info.Refresh(std::move(*obj));
      return true;
    }
    if (!meta::IsConflict(obj.error())) return Fail(obj.error());
    last = Fail(obj.error());
    CV_ASSIGN_OR_RETURN(auto fresh, h.Get());
    info.Refresh(std::move(fresh));
  }
  return last;
}

}  // namespace

Result<std::optional<std::string>> UpgradeManagedFieldsPatch(const json& obj, const std::set<std::string>& csa_managers,
                                                             const std::string& ssa_manager) {
  const json* mf = NestedField(obj, {"metadata", "managedFields"});
  if (mf == nullptr || !mf->is_array()) return std::nullopt;
  json entries = *mf;
  for (const auto& csa : csa_managers) {
    auto find = [&](auto pred) -> int {
      for (size_t i = 0; i < entries.size(); ++i) {
        if (pred(entries[i])) return static_cast<int>(i);
      }
      return -1;
    };
    int target = find([&](const json& e) { return IsEntry(e, ssa_manager, "Apply", ""); });
    if (target < 0) {
      // The most recent client-side entry becomes the server-side manager's.
      target = find([&](const json& e) { return IsEntry(e, csa, "Update", ""); });
      if (target < 0) continue;
      entries[target]["operation"] = "Apply";
      entries[target]["manager"] = ssa_manager;
    }
    std::string version(Str(entries[target], "apiVersion"));
    int source = find([&](const json& e) { return IsEntry(e, csa, "Update", "") && Str(e, "apiVersion") == version; });
    if (source >= 0) {
      json fields = entries[target].value("fieldsV1", json::object());
      UnionInto(fields, entries[source].value("fieldsV1", json::object()));
      entries[target]["fieldsV1"] = std::move(fields);
    }
    json kept = json::array();
    for (auto& e : entries) {
      if (!IsEntry(e, csa, "Update", "")) kept.push_back(std::move(e));
    }
    entries = std::move(kept);
  }
  if (entries == *mf) return std::nullopt;
  // The entries as the server's records are written: fields in their
  // order, empty ones left out.
  CV_ASSIGN_OR_RETURN(auto typed,
                      (record::ParseJson<meta::Form, record::List<meta::ManagedFieldsEntry>>(cv::json::Marshal(entries))));
  cv::json::Writer rv;
  rv.String(GetResourceVersion(obj));
  return fmt::format(R"([{{"op":"replace","path":"/metadata/managedFields","value":{}}},)"
                     R"({{"op":"replace","path":"/metadata/resourceVersion","value":{}}}])",
                     record::ToJson<meta::Form>(typed), rv.Take());
}

Result<void> ServerSideApply(ApplyOptions::State& st, Info& info) {
  const ApplyOptions& o = st.o;
  ApplyHelper h(o, info);
  json manifest = *info.object;
  auto obj = h.Patch("application/apply-patch+yaml", cv::json::Marshal(manifest), o.force_conflicts, "", true);
  if (!obj) {
    const Error& e = obj.error();
    if (meta::StatusOf(e) != nullptr && meta::IsUnsupportedMediaType(e)) {
      return Fail(fmt::format("Server-side apply not available on the server: ({})", e.message()));
    }
    if (meta::IsConflict(e)) return Fail(fmt::format("{}\n{}", e.message(), kConflictHelp));
    return Fail(e);
  }
  info.Refresh(std::move(*obj));
  CV_RETURN_IF_ERROR(SaveLastAppliedAnnotation(st, h, info));
  CV_ASSIGN_OR_RETURN(bool moved, MigrateToServerSide(st, h, info));
  if (moved) {
    // Applied again, so that what the manager now owns beyond the manifest goes.
    auto again = h.Patch("application/apply-patch+yaml", cv::json::Marshal(manifest), o.force_conflicts, "", true);
    if (!again) return Fail(again.error());
    info.Refresh(std::move(*again));
  }
  return st.Applied(info, "serverside-applied");
}

}  // namespace cv::kubectl
