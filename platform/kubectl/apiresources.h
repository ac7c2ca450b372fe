#pragma once
// The api-resources verb: the resources the server offers.

#include <memory>
#include <string>

#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::kubectl {

class Factory;

struct APIResourcesOptions {
  bool no_headers = false;
  bool cached = false;
  std::string api_group;
  bool namespaced = true;
  bool namespaced_set = false;
  std::string output;
};

// The platform's api-resources command: NAME, SHORTNAMES, APIGROUP,
// NAMESPACED, KIND of every resource with at least one verb, by group.
std::unique_ptr<cli::Command> NewCmdAPIResources(std::shared_ptr<Factory> f, const IOStreams& streams);

}  // namespace cv::kubectl
