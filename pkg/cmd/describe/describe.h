#pragma once
// `cvctl describe`: the platform's describe with the program's texts and
// without any flag of its own.

#include <memory>

#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::kubectl {
class Factory;
}

namespace cv::cmd::describe {

std::unique_ptr<cli::Command> NewCmdDescribe(std::shared_ptr<kubectl::Factory> factory, const IOStreams& streams);

}  // namespace cv::cmd::describe
