#pragma once
// The describe verb: the generic describer of any object (name, namespace,
// labels, annotations, then the rest of the object as Title Case fields) and
// the object's events.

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

namespace cv::kubectl {

class Factory;

// "creationTimestamp" -> "Creation Timestamp", "apiVersion" -> "API Version";
// fields with characters other than letters and '-' stay as they are.
std::string SmartLabelFor(std::string_view field);

// Writes the generic description of `obj` and, when `events` is not null, its
// events (a list of core v1 Event objects) to `out`.
void DescribeObject(std::ostream& out, const nlohmann::json& obj, const std::vector<nlohmann::json>* events,
                    const Clock& clock);

struct DescribeOptions {
  std::string namespace_;
  bool explicit_namespace = false;
  std::string program = "kubectl";
  bool show_events = true;
  int64_t chunk_size = 500;

  Result<void> Complete(const Factory& f, const std::vector<std::string>& args);
  Result<void> Run(const Factory& f, const std::vector<std::string>& args, const IOStreams& streams);
};

// The platform's describe command; `program` is named in its hints.
// Failures are reported through the error reporter (status 1).
std::unique_ptr<cli::Command> NewCmdDescribe(const std::string& program, std::shared_ptr<Factory> f,
                                             const IOStreams& streams);

}  // namespace cv::kubectl
