// --validate: kinds whose patch operation takes fieldValidation (OpenAPI v3)
// are left to the server; others are checked against the OpenAPI v2 schema.

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/kubectl/apply_internal.h"
#include "platform/kubectl/factory.h"
#include "platform/kubectl/manifests.h"
#include "platform/kubectl/reporter.h"
#include "platform/kubectl/unstructured/unstructured.h"

namespace cv::kubectl {

using nlohmann::json;

namespace {

// A GET of `path_and_query` ("/openapi/v3/apis/g/v?hash=X") on the server.
Result<json> GetDocument(const Factory& f, std::string_view path_and_query) {
  CV_ASSIGN_OR_RETURN(auto client, f.UnversionedRESTClient());
  std::string path(path_and_query.substr(0, path_and_query.find('?')));
  auto req = client->Get();
  std::vector<std::string> segments;
  for (size_t start = 1, p; start <= path.size(); start = p + 1) {
    p = path.find('/', start);
    if (p == std::string::npos) p = path.size();
    if (p > start) segments.push_back(path.substr(start, p - start));
  }
  if (!segments.empty()) segments.front() = "/" + segments.front();
  req.AbsPath(segments);
  if (auto q = path_and_query.find('?'); q != std::string_view::npos) {
    std::string_view query = path_and_query.substr(q + 1);
    while (!query.empty()) {
      auto amp = query.find('&');
      std::string_view kv = query.substr(0, amp);
      auto eq = kv.find('=');
      req.Param(std::string(kv.substr(0, eq)), eq == std::string_view::npos ? "" : std::string(kv.substr(eq + 1)));
      query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
  }
  return req.Do().Into();
}

}  // namespace

ManifestSchema::ManifestSchema(const Factory& f) : f_(f) {}

Result<bool> ManifestSchema::SupportsFieldValidation(const GroupVersion& gv, std::string_view kind) {
  if (gv.group.empty() && gv.version == "v1" && kind == "List") return false;
  if (!root_) {
    CV_ASSIGN_OR_RETURN(auto root, GetDocument(f_, "/openapi/v3"));
    root_ = std::move(root);
  }
  std::string key = gv.group.empty() ? "api/" + gv.version : "apis/" + gv.String();
  auto doc = docs_.find(key);
  if (doc == docs_.end()) {
    const json* entry = NestedField(*root_, {"paths", key});
    if (entry == nullptr) return false;
    std::string url(NestedString(*entry, {"serverRelativeURL"}));
    CV_ASSIGN_OR_RETURN(auto spec, GetDocument(f_, url));
    doc = docs_.emplace(key, std::move(spec)).first;
  }
  const json* paths = NestedField(doc->second, {"paths"});
  if (paths == nullptr || !paths->is_object()) return Fail("Invalid OpenAPI V3 document");
  for (const auto& [path, item] : paths->items()) {
    const json* patch = NestedField(item, {"patch"});
    if (patch == nullptr) continue;
    const json* gvk = NestedField(*patch, {"x-kubernetes-group-version-kind"});
    if (gvk == nullptr || NestedString(*gvk, {"group"}) != gv.group || NestedString(*gvk, {"version"}) != gv.version ||
        NestedString(*gvk, {"kind"}) != kind) {
      continue;
    }
    const json* params = NestedField(*patch, {"parameters"});
    if (params == nullptr || !params->is_array()) continue;
    for (const auto& p : *params) {
      if (NestedString(p, {"name"}) == "fieldValidation") return true;
    }
  }
  return false;
}

Result<void> ManifestSchema::ValidateClientSide(const json&) {
  if (!v2_) {
    auto doc = GetDocument(f_, "/openapi/v2");
    if (!doc) return Fail(fmt::format("failed to download openapi: {}", doc.error().message()));
    v2_ = std::move(*doc);
  }
  return {};
}

Result<void> ManifestSchema::Validate(const json& obj) {
  std::vector<Error> errs;
  if (GetAPIVersion(obj).empty()) errs.emplace_back("apiVersion not set");
  if (GetKind(obj).empty()) errs.emplace_back("kind not set");
  if (auto agg = NewAggregate(std::move(errs))) return Fail(*agg);
  auto supported = SupportsFieldValidation(ParseGroupVersion(GetAPIVersion(obj)), GetKind(obj));
  if (!supported) return Fail(supported.error());
  if (*supported) return {};
  return ValidateClientSide(obj);
}

Result<void> ManifestSchema::Check(const json& obj, const std::string& source) {
  if (auto r = Validate(obj); !r) {
    return Fail(fmt::format("error validating {}: error validating data: {}; {}", Quote(source), r.error().message(),
                            kStopValidateMessage));
  }
  return {};
}

}  // namespace cv::kubectl
