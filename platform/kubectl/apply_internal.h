#pragma once
// Internal to the apply verb: the state of one run and the helpers its
// client-side, server-side and prune steps share.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/iostreams.h"
#include "platform/kubectl/apply.h"
#include "platform/kubectl/builder.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/meta/options.h"

namespace cv::kubectl {

// Requests of one resource with the run's field manager, validation and dry run.
class ApplyHelper {
 public:
  ApplyHelper(const ApplyOptions& o, const Info& info);
  Result<nlohmann::json> Get() const;
  // Without the object's resourceVersion.
  Result<nlohmann::json> Create(nlohmann::json obj) const;
  // `force` only for apply patches; `manager` overrides the run's field manager.
  Result<nlohmann::json> Patch(const std::string& patch_type, const std::string& data, std::optional<bool> force = {},
                               const std::string& manager = "", bool subresource = false) const;
  Result<void> Delete() const;

 private:
  rest::Request Start(rest::Request r) const;
  const ApplyOptions& o_;
  const Info& info_;
};

// The directive of a --validate value: "Strict", "Warn" or "Ignore".
Result<std::string> ParseValidation(const std::string& v);

// POSTs `obj` without its resourceVersion to the info's resource; the answer.
Result<nlohmann::json> CreateObject(const Info& info, nlohmann::json obj, DryRunStrategy dry_run,
                                    const std::string& manager, const std::string& validation);

struct ApplyOptions::State {
  const ApplyOptions& o;
  const Factory& f;
  const IOStreams& streams;
  std::set<std::string> visited_namespaces;
  std::set<std::string> visited_uids;
  std::vector<nlohmann::json> objects;  // printed at the end with -o

  void MarkNamespaceVisited(const Info& info);
  void MarkObjectVisited(const Info& info);
  // Marks the object visited, and prints it (or keeps it for -o).
  Result<void> Applied(const Info& info, const std::string& operation);
  // Prints `obj` with the name printer's operation (and the dry-run suffix).
  Result<void> Print(const std::string& operation, const nlohmann::json& obj) const;
};

// The deletions of prune and --force: grace period, cascade, dry run.
meta::DeleteOptions DeleteOptionsOf(const ApplyOptions& o);
// "Resource: ..., GroupVersionKind: ...\nName: ..., Namespace: ..." of an info.
std::string InfoString(const Info& info);
// -o names a format that prints the objects (not json names or lines).
bool ShouldPrintObject(const ApplyOptions& o);
// Go's %q of a text.
std::string Quote(std::string_view s);

Result<void> ServerSideApply(ApplyOptions::State& st, Info& info);
// The patch that moves the fields of client-side managers (Update entries
// owning the annotation) into the server-side manager's Apply entry, or none.
Result<std::optional<std::string>> UpgradeManagedFieldsPatch(const nlohmann::json& obj,
                                                             const std::set<std::string>& csa_managers,
                                                             const std::string& ssa_manager);

// The builder's check of manifest objects while --validate is on (Strict
// or Warn), with kubectl's messages.
class ManifestSchema {
 public:
  // With `warn`, objects the server cannot check are let through with a
  // warning written there.
  explicit ManifestSchema(const Factory& f, std::ostream* warn = nullptr);
  Result<void> Check(const nlohmann::json& obj, const std::string& source);

 private:
  Result<void> Validate(const nlohmann::json& obj);
  // Whether the patch operation of the kind takes fieldValidation: the
  // OpenAPI v3 documents tell, else the v2 document.
  Result<bool> SupportsFieldValidation(const GroupVersion& gv, std::string_view kind);
  // What the v3 documents tell; an error where they cannot.
  Result<bool> V3SupportsFieldValidation(const GroupVersion& gv, std::string_view kind);
  Result<void> ValidateClientSide(const nlohmann::json& obj);
  Result<void> DownloadV2();
  // A document of the server ("/openapi/v3", a group version's URL), asked
  // for once: later calls get what the first got, a failure too.
  const Result<nlohmann::json>& Document(std::string_view path_and_query);

  const Factory& f_;
  std::ostream* warn_;
  std::map<std::string, Result<nlohmann::json>, std::less<>> docs_;
};

Result<std::vector<PruneResource>> ParsePruneResources(rest::RESTMapper& mapper,
                                                       const std::vector<std::string>& allowlist);
Result<void> PruneAll(ApplyOptions::State& st);

}  // namespace cv::kubectl
