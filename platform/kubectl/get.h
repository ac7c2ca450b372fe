#pragma once
// The get verb: display one or many resources.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"
#include "platform/kubectl/builder.h"
#include "platform/kubectl/printers/printers.h"

namespace cv::kubectl {

class Factory;

struct GetOptions {
  PrintFlags print;
  FilenameOptions filenames;
  std::string raw;
  bool watch = false;
  bool watch_only = false;
  bool output_watch_events = false;
  int64_t chunk_size = 500;
  std::string label_selector;
  std::string field_selector;
  bool all_namespaces = false;
  std::string subresource;
  bool ignore_not_found = false;
  bool server_print = true;

  std::string namespace_;
  bool explicit_namespace = false;
  std::string program = "kubectl";
  std::string command_path;  // for "See '%s -h' ..."

  // Fills the namespace; refuses a missing type and flag conflicts.
  Result<void> Complete(const Factory& f, const cli::Command& cmd, const std::vector<std::string>& args,
                        const IOStreams& streams);
  Result<void> Validate() const;
  Result<void> Run(const Factory& f, const std::vector<std::string>& args, const IOStreams& streams);

 private:
  bool HumanReadable() const;
  Result<void> RawGet(const Factory& f, const IOStreams& streams);
  Result<void> Watch(const Factory& f, const std::vector<std::string>& args, const IOStreams& streams);
  // The human-readable tables of what `r` reads.
  Result<void> PrintTables(BuilderResult& r, const IOStreams& streams);
  // The items `r` reads, each printed to `stream` as it comes.
  Result<void> StreamItems(BuilderResult& r, ListStream& stream);
  // The command's outcome of the errors gathered while reading and printing.
  Result<void> Finish(std::vector<cv::Error>& errs, bool human) const;
  // The builder of what get and its watch read: sources, namespace, selectors.
  Builder SourceBuilder(const Factory& f, const std::vector<std::string>& args, const IOStreams& streams) const;
};

// The -o/--output help text of the platform's get.
extern const char* const kGetOutputHelp;

// The platform's get command; `program` is named in its hints and examples.
// Failures are reported through the error reporter (status 1).
std::unique_ptr<cli::Command> NewCmdGet(const std::string& program, std::shared_ptr<Factory> f,
                                        const IOStreams& streams);

}  // namespace cv::kubectl
