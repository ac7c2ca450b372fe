#pragma once
// `cvctl x`: experimental commands.

#include <memory>
#include <optional>
#include <string>

#include "pkg/cmdutil/factory.h"
#include "pkg/config/options.h"
#include "pkg/client/clientset_generated/clientset/clientset.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::cmd::x {

struct UpdatePulsarConfigOptions {
  std::string ClusterName;
  std::string ContextName;
  std::string Namespace;
  bool SkipUseContext = false;
  std::shared_ptr<client::clientset::Interface> clientset;
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;

  // Fills ContextName, Namespace and the client (from `f`).
  Result<void> Complete(const cmdutil::Factory& f);
  // Reads the Pulsar client configuration file, merges the cluster's context
  // and auth-info entries in and writes the file back.
  Result<void> Run();
};

std::unique_ptr<cli::Command> NewCmdX(std::shared_ptr<cmdutil::Factory> factory);
// With a runF, the command hands it its completed options instead of running.
std::unique_ptr<cli::Command> NewCmdUpdatePulsarConfig(std::shared_ptr<cmdutil::Factory> factory,
                                                       cmdutil::RunFunc<UpdatePulsarConfigOptions> runF = nullptr);

}  // namespace cv::cmd::x
