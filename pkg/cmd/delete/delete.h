#pragma once
// `cvctl delete`: the platform's delete with the program's texts and all of
// its flags.

#include <memory>

#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::kubectl {
class Factory;
}

namespace cv::cmd::deletecmd {

std::unique_ptr<cli::Command> NewCmdDelete(std::shared_ptr<kubectl::Factory> factory, const IOStreams& streams);

}  // namespace cv::cmd::deletecmd
