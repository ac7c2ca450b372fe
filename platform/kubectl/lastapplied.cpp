#include "platform/kubectl/lastapplied.h"

#include <nlohmann/json.hpp>

#include "platform/json/writer.h"

namespace cv::kubectl {

using nlohmann::json;

namespace {

// The metadata.annotations map, or nullptr when absent or when a value is
// null (kubectl's accessor reads such a map as none); fails on a mistyped one.
Result<const json*> Annotations(const json& obj) {
  if (!obj.is_object()) return Fail("object is not a JSON object");
  auto m = obj.find("metadata");
  if (m == obj.end() || m->is_null()) return nullptr;
  if (!m->is_object()) return Fail(".metadata accessor error: expected map");
  auto a = m->find("annotations");
  if (a == m->end() || a->is_null()) return nullptr;
  if (!a->is_object()) {
    return Fail(".metadata.annotations accessor error: expected map[string]string");
  }
  bool null_value = false;
  for (const auto& [k, v] : a->items()) {
    null_value = null_value || v.is_null();
    if (!v.is_string() && !v.is_null()) {
      return Fail(".metadata.annotations accessor error: contains non-string value in the map under key \"" +
                  k + "\"");
    }
  }
  if (null_value) return nullptr;
  return &*a;
}

// Go's json.Encoder form: compact, HTML-safe, newline-terminated.
std::string Encode(const json& obj) { return cv::json::Marshal(obj) + "\n"; }

// The annotations map of `obj` to write into, `read` what Annotations() read
// of it: one read as none is replaced by an empty one (the serialised form
// always carries the map, empty or not).
json& AnnotationsToWrite(json& obj, const json* read) {
  json& a = obj["metadata"]["annotations"];
  if (read == nullptr) a = json::object();
  return a;
}

}  // namespace

Result<void> CheckAnnotations(const json& obj) {
  CV_RETURN_IF_ERROR(Annotations(obj));
  return {};
}

Result<std::optional<std::string>> GetOriginalConfiguration(const json& obj) {
  CV_ASSIGN_OR_RETURN(const json* annots, Annotations(obj));
  if (annots == nullptr) return std::nullopt;
  auto it = annots->find(kLastAppliedConfigAnnotation);
  if (it == annots->end()) return std::nullopt;
  return it->get<std::string>();
}

Result<std::string> GetModifiedConfiguration(const json& obj, bool annotate) {
  CV_ASSIGN_OR_RETURN(const json* annots, Annotations(obj));
  json copy = obj;
  json& copy_annots = AnnotationsToWrite(copy, annots);
  copy_annots.erase(kLastAppliedConfigAnnotation);
  std::string modified = Encode(copy);
  if (!annotate) return modified;
  copy_annots[kLastAppliedConfigAnnotation] = std::move(modified);
  return Encode(copy);
}

Result<void> SetOriginalConfiguration(json& obj, std::string_view original) {
  CV_ASSIGN_OR_RETURN(const json* annots, Annotations(obj));
  AnnotationsToWrite(obj, annots)[kLastAppliedConfigAnnotation] = std::string(original);
  return {};
}

// GetModifiedConfiguration(obj, false) then SetOriginalConfiguration, on the
// object itself: the map it ends with is the one the text was made from.
Result<void> CreateApplyAnnotation(json& obj) {
  CV_ASSIGN_OR_RETURN(const json* annots, Annotations(obj));
  json& a = AnnotationsToWrite(obj, annots);
  a.erase(kLastAppliedConfigAnnotation);
  std::string modified = Encode(obj);
  a[kLastAppliedConfigAnnotation] = std::move(modified);
  return {};
}

Result<void> CreateOrUpdateAnnotation(bool create, json& obj) {
  if (create) return CreateApplyAnnotation(obj);
  CV_ASSIGN_OR_RETURN(auto original, GetOriginalConfiguration(obj));
  if (!original || original->empty()) return {};
  return CreateApplyAnnotation(obj);
}

}  // namespace cv::kubectl
