#pragma once
// `cvctl api-resources`: the platform's api-resources with the program's
// texts and none of its own flags.

#include <memory>

#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::kubectl {
class Factory;
}

namespace cv::cmd::apiresources {

std::unique_ptr<cli::Command> NewCmdAPIResources(std::shared_ptr<kubectl::Factory> factory,
                                                 const IOStreams& streams);

}  // namespace cv::cmd::apiresources
