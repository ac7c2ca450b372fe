#pragma once
// The describe verb: the generic describer of any object (name, namespace,
// labels, annotations, then the rest of the object as Title Case fields) and
// the object's events; core namespaces have a describer of their own.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"
#include "platform/kubectl/builder.h"

namespace cv::kubectl {

class Factory;

// "creationTimestamp" -> "Creation Timestamp", "apiVersion" -> "API Version";
// fields with characters other than letters and '-' stay as they are.
std::string SmartLabelFor(std::string_view field);

// Writes the generic description of `obj` and, when `events` is not null, its
// events (a list of core v1 Event objects) to `out`: without the managed
// fields and the last-applied-configuration annotation, and with the text
// escaped for the terminal.
void DescribeObject(std::ostream& out, const nlohmann::json& obj, const std::vector<nlohmann::json>* events,
                    const Clock& clock);

struct DescribeOptions {
  FilenameOptions filenames;
  std::string selector;
  bool all_namespaces = false;
  std::string namespace_;
  bool explicit_namespace = false;
  std::string program = "kubectl";
  bool show_events = true;
  int64_t chunk_size = 500;

  Result<void> Complete(const Factory& f, const std::vector<std::string>& args);
  Result<void> Run(const Factory& f, const std::vector<std::string>& args, const IOStreams& streams);

 private:
  // The description of the object as the server has it now.
  Result<std::string> Describe(const Factory& f, const Info& info) const;
  // TYPE NAME_PREFIX: describes the objects of `type` whose names start with
  // `prefix`; `original` when there are none.
  Result<void> DescribeMatching(const Factory& f, const cv::Error& original, const std::string& type,
                                const std::string& prefix, const IOStreams& streams) const;
};

// The platform's describe command; `program` is named in its hints.
// Failures are reported through the error reporter (status 1).
std::unique_ptr<cli::Command> NewCmdDescribe(const std::string& program, std::shared_ptr<Factory> f,
                                             const IOStreams& streams);

}  // namespace cv::kubectl
