#pragma once
// `cvctl logs`: the logs of Pulsar functions, sinks and sources.

#include <memory>
#include <string>

#include "pkg/config/options.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::kubectl {
class Factory;
}

namespace cv::cmd::logs {

struct LogOptions {
  std::string Name;
  std::string PulsarTenant;
  std::string PulsarNamespace;
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;
};

std::unique_ptr<cli::Command> NewCmdLogs(std::shared_ptr<kubectl::Factory> factory,
                                         const cv::config::RootOptions& root, const IOStreams& streams);

}  // namespace cv::cmd::logs
