#pragma once
// The apply verb: create or update resources from manifests, client-side
// (the last-applied-configuration annotation and a three-way merge patch) or
// server-side (apply patches), with dry runs and pruning by label selector.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"
#include "platform/kubectl/builder.h"
#include "platform/kubectl/delete.h"
#include "platform/kubectl/printers/printers.h"

namespace cv::kubectl {

class Factory;

// The field managers of apply when --field-manager is not given.
inline constexpr const char* kFieldManagerClientSideApply = "kubectl-client-side-apply";
inline constexpr const char* kFieldManagerServerSideApply = "kubectl";
// The manager that keeps the annotation of objects applied server-side: the
// server-side manager's name with this after it ("kubectl-last-applied").
inline constexpr const char* kLastAppliedManagerSuffix = "-last-applied";

// A kind that --prune considers.
struct PruneResource {
  std::string group, version, kind;
  bool namespaced = false;
  // "group/version, Kind=kind, Namespaced=true"
  std::string String() const;
};

struct ApplyOptions {
  // Flags.
  PrintFlags print;
  FilenameOptions filenames;
  std::string selector;
  bool all = false;
  bool overwrite = true;
  bool prune = false;
  std::vector<std::string> prune_allowlist;
  bool server_side = false;
  bool force_conflicts = false;
  std::string field_manager_flag = kFieldManagerClientSideApply;
  std::string dry_run_flag = "none";
  std::string validate_flag = "strict";
  std::string subresource;
  bool openapi_patch = true;
  // Deletion (prune, --force re-creation).
  std::string cascade = "background";
  bool force = false;
  int grace_period = -1;
  std::chrono::nanoseconds timeout{0};
  bool wait = false;

  // Completed.
  std::string program = "kubectl";
  std::string command_path;
  std::string field_manager;
  DryRunStrategy dry_run = DryRunStrategy::kNone;
  std::string field_validation = "Strict";
  std::string propagation_policy = "Background";
  std::string namespace_;
  bool enforce_namespace = false;
  std::vector<PruneResource> prune_resources;

  // Reads the flags of `cmd`; refuses arguments, bad flag values and a
  // missing -f/-k.
  Result<void> Complete(const Factory& f, cli::Command& cmd, const std::vector<std::string>& args,
                        const IOStreams& streams);
  Result<void> Validate() const;
  Result<void> Run(const Factory& f, const IOStreams& streams);

  struct State;
};

// The platform's apply command; `program` is named in its hints and
// warnings. Failures are reported through the error reporter (status 1).
std::unique_ptr<cli::Command> NewCmdApply(const std::string& program, std::shared_ptr<Factory> f,
                                          const IOStreams& streams);

}  // namespace cv::kubectl
