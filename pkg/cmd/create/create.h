#pragma once
// `cvctl create`: resources from files or standard input, and typed
// sub-commands that create one resource from flags.

#include <memory>

#include "pkg/config/options.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::kubectl {
class Factory;
}

namespace cv::cmd::create {

// `factory`: the platform command factory over the shared Options (may be
// null until the generic machinery is wired).
std::unique_ptr<cli::Command> NewCmdCreate(std::shared_ptr<kubectl::Factory> factory,
                                           const cv::config::RootOptions& root, const IOStreams& streams);

}  // namespace cv::cmd::create
