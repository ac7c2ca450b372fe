#pragma once
// `cvctl get`: the platform's get with the program's texts.

#include <memory>

#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::kubectl {
class Factory;
}

namespace cv::cmd::get {

// The -o/--output help text of cvctl get.
extern const char* const kOutputHelp;

std::unique_ptr<cli::Command> NewCmdGet(std::shared_ptr<kubectl::Factory> factory, const IOStreams& streams);

// Sets get's long description and examples and its -o help text.
void wrapDescription(cli::Command& cmd);

}  // namespace cv::cmd::get
