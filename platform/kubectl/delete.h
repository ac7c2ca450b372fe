#pragma once
// The delete verb: delete resources by manifests, by type and names, or by
// type and selector, then wait until they are gone.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"
#include "platform/kubectl/builder.h"

namespace cv::kubectl {

class Factory;

enum class DryRunStrategy { kNone, kClient, kServer };

// The --dry-run value: "none", "client", "server"; the flag given without a
// value, "true" and "false" are the deprecated forms and set `warning`.
// Otherwise "Invalid dry-run value (x). Must be \"none\", \"server\", or \"client\".".
Result<DryRunStrategy> ParseDryRun(std::string_view value, std::string* warning);

// The --cascade value as a propagation policy: "background" -> "Background",
// "foreground" -> "Foreground", "orphan" -> "Orphan"; the deprecated "true"
// and "false" (background and orphan) set `warning`.
Result<std::string> ParseCascade(std::string_view value, std::string* warning);

struct DeleteOptions {
  FilenameOptions filenames;
  std::string label_selector;
  std::string field_selector;
  bool delete_all = false;
  bool all_namespaces = false;
  bool ignore_not_found = false;
  std::string cascade = "background";
  int grace_period = -1;
  bool delete_now = false;
  bool force = false;
  bool wait = true;
  bool interactive = false;
  std::chrono::nanoseconds timeout{0};
  std::string dry_run = "none";
  std::string output;
  std::string raw;

  // Filled by Complete.
  std::string namespace_;
  bool explicit_namespace = false;
  std::string propagation_policy;
  DryRunStrategy dry_run_strategy = DryRunStrategy::kNone;

  // Reads the namespace and flags (--now, --force and --grace-period give the
  // grace period sent) and finds the resources named by `args` and the flags;
  // manifests are only checked here and read by Run.
  Result<void> Complete(const Factory& f, cli::Command& cmd, const std::vector<std::string>& args,
                        const IOStreams& streams);
  Result<void> Validate(const IOStreams& streams) const;
  Result<void> Run(const Factory& f, const IOStreams& streams);

 private:
  std::shared_ptr<Builder> builder_;
  std::shared_ptr<BuilderResult> result_;

  // The builder's result, or its failure.
  Result<void> Resolve();

  Result<void> RawDelete(const Factory& f, const IOStreams& streams) const;
  // Asks on the streams whether to delete `infos`; false when declined.
  bool Confirm(const std::vector<Info>& infos, const IOStreams& streams) const;
  void Print(const Info& info, const IOStreams& streams) const;
};

// The platform's delete command. Failures are reported through the error
// reporter (status 1).
std::unique_ptr<cli::Command> NewCmdDelete(std::shared_ptr<Factory> f, const IOStreams& streams);

}  // namespace cv::kubectl
