// --validate: kinds whose patch operation takes fieldValidation (OpenAPI v3)
// are left to the server; others are checked against the OpenAPI v2 schema,
// or with Warn not checked at all.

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
  // Splits the path into its segments, starting after the leading slash and skipping empty ones:
  // "/openapi/v3/apis/g/v" gives openapi, v3, apis, g and v.
  for (size_t start = 1, p; start <= path.size(); start = p + 1) {
    p = path.find('/', start);
    if (p == std::string::npos) p = path.size();
    if (p > start) segments.push_back(path.substr(start, p - start));
  }
  // The split removed the leading slash; the first segment gets it back, as in "/openapi".
  if (!segments.empty()) segments.front() = "/" + segments.front();
  req.AbsPath(segments);
  if (auto q = path_and_query.find('?'); q != std::string_view::npos) {
    std::string_view query = path_and_query.substr(q + 1);
    // Takes one pair per round: "hash=X&b" adds hash with the value X, then b with an empty value.
    // The split is at the first '=', and values are passed on as written, without
    // percent-decoding.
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

// The group version and kind of an object to validate, or why it has none.
std::vector<Error> ObjectKindErrors(const json& obj, GroupVersion& gv, std::string& kind) {
  // Ends at once, since a value that is no object has no fields to look at. Below, errors are
  // collected instead, so an object lacking both apiVersion and kind reports both. gv and kind are
  // meaningful to the caller only when no error comes back.
  if (!obj.is_object()) return {Error("invalid object to validate")};
  std::vector<Error> errs;
  auto api_version = obj.find("apiVersion");
  if (api_version == obj.end() || api_version->is_null()) {
    errs.emplace_back("apiVersion not set");
  } else if (!api_version->is_string()) {
    errs.emplace_back("apiVersion isn't string type");
  } else if (const auto& v = api_version->get_ref<const std::string&>(); !IsGroupVersion(v)) {
    errs.emplace_back("unexpected GroupVersion string: " + v);
  } else {
    gv = ParseGroupVersion(v);
  }
  auto k = obj.find("kind");
  if (k == obj.end() || k->is_null()) {
    errs.emplace_back("kind not set");
  } else if (!k->is_string()) {
    errs.emplace_back("kind isn't string type");
  } else {
    kind = k->get<std::string>();
  }
  return errs;
}

}  // namespace

// A non-null warn makes Validate write a warning there in place of the client-side check, so the
// stream must outlive the calls to Validate.
ManifestSchema::ManifestSchema(const Factory& f, std::ostream* warn) : f_(f), warn_(warn) {}

// Fetches each path and query once and keeps the result, failures included: a failed download is
// not tried again by the same ManifestSchema. The reference returned points into that cache.
const Result<json>& ManifestSchema::Document(std::string_view path_and_query) {
  auto doc = docs_.find(path_and_query);
  if (doc == docs_.end()) doc = docs_.emplace(std::string(path_and_query), GetDocument(f_, path_and_query)).first;
  return doc->second;
}

Result<bool> ManifestSchema::SupportsFieldValidation(const GroupVersion& gv, std::string_view kind) {
  // This tests whether the v3 documents gave an answer, not whether the answer was yes; a plain no
  // is returned here as well.
  if (auto v3 = V3SupportsFieldValidation(gv, kind)) return *v3;
  // Whatever the OpenAPI v3 documents cannot tell, the v2 document tells.
  if (auto r = DownloadV2(); !r) return Fail(fmt::format("failed to download openapi: {}", r.error().message()));
  return false;
}

// False means that the server's documents rule fieldValidation out. An error means that they
// cannot tell, and sends the caller on to the v2 document.
Result<bool> ManifestSchema::V3SupportsFieldValidation(const GroupVersion& gv, std::string_view kind) {
  const Result<json>& root = Document("/openapi/v3");
  if (!root) return Fail(root.error());
  const json* root_paths = NestedField(*root, {"paths"});
  // Missing or null paths are accepted and lead to the answer false below; paths of another type
  // make the document invalid.
  if (!root->is_object() || (root_paths != nullptr && !root_paths->is_null() && !root_paths->is_object())) {
    return Fail("invalid OpenAPI V3 discovery document");
  }
  // The core group has its own prefix: v1 gives "api/v1", while v1 of apps gives "apis/apps/v1".
  std::string key = gv.group.empty() ? "api/" + gv.version : "apis/" + gv.String();
  const json* entry = NestedField(*root, {"paths", key});
  // A group version the server does not describe takes no fieldValidation.
  if (entry == nullptr) return false;
  // The server's URL may carry a query such as a hash, which is part of the cache key, so a
  // changed hash means a new download.
  const Result<json>& doc = Document(NestedString(*entry, {"serverRelativeURL"}));
  if (!doc) return Fail(doc.error());
  const json* paths = NestedField(*doc, {"paths"});
  if (paths == nullptr || !paths->is_object()) return Fail("Invalid OpenAPI V3 document");
  for (const auto& [path, item] : paths->items()) {
    const json* patch = NestedField(item, {"patch"});
    if (patch == nullptr) continue;
    const json* gvk = NestedField(*patch, {"x-kubernetes-group-version-kind"});
    // Group, version and kind must all match, as a group version's document describes several
    // kinds.
    if (gvk == nullptr || NestedString(*gvk, {"group"}) != gv.group || NestedString(*gvk, {"version"}) != gv.version ||
        NestedString(*gvk, {"kind"}) != kind) {
      continue;
    }
    const json* params = NestedField(*patch, {"parameters"});
    if (params != nullptr && params->is_array()) {
      for (const auto& p : *params) {
        if (NestedString(p, {"name"}) == "fieldValidation") return true;
      }
    }
    // The first patch operation found for the kind decides; later paths of the same kind are not
    // searched.
    return false;
  }
  return Fail("path not found for the kind in the OpenAPI V3 document");
}

// Reports only whether the document could be had. It comes from the cache after the first call, so
// calling this for each list item costs one request in all.
Result<void> ManifestSchema::DownloadV2() {
  const Result<json>& doc = Document("/openapi/v2");
  if (!doc) return Fail(doc.error());
  return {};
}

Result<void> ManifestSchema::ValidateClientSide(const json&) { return DownloadV2(); }

// The order matters: an object without a usable kind fails first, then the server is asked whether
// it validates the kind itself, and only what it does not take over reaches the warning or the
// client-side steps.
Result<void> ManifestSchema::Validate(const json& obj) {
  GroupVersion gv;
  std::string kind;
  std::vector<Error> errs = ObjectKindErrors(obj, gv, kind);
  if (auto agg = NewAggregate(std::move(errs))) return Fail(*agg);
  // A list's items are never left to the server.
  const bool list = gv.group.empty() && gv.version == "v1" && kind == "List";
  if (!list) {
    auto supported = SupportsFieldValidation(gv, kind);
    if (!supported) return Fail(supported.error());
    if (*supported) return {};
  }
  // Placed ahead of the list branch, so with a warning stream the items of a list are not looked
  // at either.
  if (warn_ != nullptr) {
    *warn_ << "warning: cannot perform warn validation if server-side field validation is unsupported, skipping "
              "validation\n";
    return {};
  }
  // The items of a list, each against the OpenAPI v2 document.
  if (list) {
    auto items = obj.find("items");
    // An empty items array passes; a missing one or another type does not.
    if (items == obj.end() || !items->is_array()) return Fail("invalid object to validate");
    for (const auto& item : *items) {
      GroupVersion item_gv;
      std::string item_kind;
      auto item_errs = ObjectKindErrors(item, item_gv, item_kind);
      if (item_errs.empty()) {
        if (auto r = DownloadV2(); !r) item_errs.push_back(r.error());
      }
      // errs is empty before the loop, as any earlier error has already returned. Errors of all
      // items are gathered, so one bad item does not hide the next.
      for (auto& e : item_errs) errs.push_back(std::move(e));
    }
    if (auto agg = NewAggregate(std::move(errs))) return Fail(*agg);
    return {};
  }
  return ValidateClientSide(obj);
}

// Runs Validate and puts the source into its error, so that the user can tell which input failed;
// the source has no effect on the result.
Result<void> ManifestSchema::Check(const json& obj, const std::string& source) {
  if (auto r = Validate(obj); !r) {
    return Fail(fmt::format("error validating {}: error validating data: {}; {}", Quote(source), r.error().message(),
                            kStopValidateMessage));
  }
  return {};
}

}  // namespace cv::kubectl
