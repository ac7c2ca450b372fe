#pragma once
// The root command `cvctl` and the program's entry.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::cmd {

// The command tree on `streams`. Building it touches no file, directory,
// credential store or network.
std::unique_ptr<cli::Command> NewCvctlCommand(const IOStreams& streams);

// Runs the tree with `args` (without the program name). A failure the parser
// reports is written once more, bare, on the output stream; the result is
// the exit status (0 or 1). Commands that end the process themselves do so
// through cv::Exit.
int Run(const std::vector<std::string>& args, const IOStreams& streams);

// The entry: the tree on the process's standard streams and arguments; ends
// the process with status 1 on failure, returns otherwise. The process is
// made not dumpable first, and running out of memory is a failure
// ("error: out of memory").
void Execute(int argc, char** argv);

}  // namespace cv::cmd
