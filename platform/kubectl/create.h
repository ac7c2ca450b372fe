#pragma once
// Create from manifests (-f files, directories, URLs, standard input, -k):
// every object is created in turn and printed, failures gathered; with
// --edit the objects are edited first, with --raw one file is posted as it is.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"
#include "platform/kubectl/builder.h"
#include "platform/kubectl/change_cause.h"
#include "platform/kubectl/printers/printers.h"

namespace cv::kubectl {

class Factory;

struct CreateOptions {
  // Flags.
  PrintFlags print;  // operation "created"
  bool record = false;
  // Only printed, never sent.
  bool dry_run = false;
  // A schema check of each object, and no key repeated in a mapping.
  bool validate = true;
  std::string field_manager;
  FilenameOptions filenames;
  std::string selector;
  bool edit = false;
  bool windows_line_endings = false;
  bool save_config = false;
  std::string raw;

  // Completed.
  std::string program = "kubectl";  // names the edit buffers
  Recorder recorder = NoopRecorder();
  // One printer for the run (YAML documents after the first are separated).
  std::shared_ptr<ResourcePrinter> printer;

  CreateOptions();

  // The file mode's flags on `cmd`.
  void AddFlags(cli::Command& cmd);
  // The recorder, the operation word of a dry run and the printer.
  Result<void> Complete(cli::Command& cmd, const IOStreams& streams);
  // Usage errors: arguments, and the flags that --raw excludes.
  Result<void> ValidateArgs(const cli::Command& cmd, const std::vector<std::string>& args) const;
  Result<void> Run(const Factory& f, const IOStreams& streams) const;

 private:
  // The objects of the file options in the namespace in effect.
  Builder ManifestBuilder(const Factory& f, const std::pair<std::string, bool>& ns, const IOStreams& streams) const;
  Result<void> RunRaw(const Factory& f, const IOStreams& streams) const;
  Result<void> RunEdit(const Factory& f, const IOStreams& streams) const;
  // The annotations of --save-config and --record, then the creation (unless
  // a dry run) and the printing.
  Result<void> CreateOne(Info& info, const IOStreams& streams) const;
};

}  // namespace cv::kubectl
