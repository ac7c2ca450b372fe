#pragma once
// `cvctl apply`: the platform's apply with the program's texts, only
// -f/--filename in its help, hidden sub-commands and the field manager "cvctl".

#include <memory>

#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::kubectl {
class Factory;
}

namespace cv::cmd::apply {

// The field manager apply records unless --field-manager names another.
inline constexpr const char* kFieldManager = "cvctl";

std::unique_ptr<cli::Command> NewCmdApply(std::shared_ptr<kubectl::Factory> factory, const IOStreams& streams);

}  // namespace cv::cmd::apply
