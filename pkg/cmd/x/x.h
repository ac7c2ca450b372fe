#pragma once
// `cvctl x`: experimental commands.

#include <memory>
#include <string>

#include "pkg/config/options.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::cmd::x {

struct UpdatePulsarConfigOptions {
  std::string ClusterName;
  std::string ContextName;
  bool SkipUseContext = false;
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;

  Result<void> Complete();
  Result<void> Run();
};

std::unique_ptr<cli::Command> NewCmdX(const cv::config::RootOptions& root, const IOStreams& streams);
std::unique_ptr<cli::Command> NewCmdUpdatePulsarConfig(std::shared_ptr<cv::config::Options> options,
                                                       const IOStreams& streams);

}  // namespace cv::cmd::x
