#pragma once
// The sub-commands of apply that work on the last-applied-configuration
// annotation: view-last-applied prints it, set-last-applied sets it from a
// file, edit-last-applied edits it in the user's editor.

#include <memory>
#include <string>

#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::kubectl {

class Factory;

// `program` is named in the examples; messages name the root command.
std::unique_ptr<cli::Command> NewCmdApplyViewLastApplied(std::shared_ptr<Factory> f, const IOStreams& streams,
                                                         const std::string& program = "kubectl");
std::unique_ptr<cli::Command> NewCmdApplySetLastApplied(std::shared_ptr<Factory> f, const IOStreams& streams,
                                                        const std::string& program = "kubectl");
std::unique_ptr<cli::Command> NewCmdApplyEditLastApplied(std::shared_ptr<Factory> f, const IOStreams& streams,
                                                         const std::string& program = "kubectl");

// Go's json.Indent of a JSON text with `indent` per level and no prefix:
// tokens kept as written, leading blanks dropped, trailing ones kept.
Result<std::string> IndentJSON(std::string_view text, std::string_view indent);

}  // namespace cv::kubectl
