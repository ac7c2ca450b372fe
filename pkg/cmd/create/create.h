#pragma once
// `cvctl create`: resources from files or standard input, and typed
// sub-commands that create one resource from flags.

#include <functional>
#include <memory>

#include "pkg/cmdutil/factory.h"
#include "platform/base/error.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::kubectl {
class Factory;
}

namespace cv::cmd::create {

// The file mode of create (-f/-k), as the group drives it.
struct FileMode {
  // Registers the mode's flags on the group's command.
  std::function<void(cli::Command& cmd)> AddFlags;
  // Whether -f or -k named anything.
  std::function<bool()> HasSources;
  // Complete, ValidateArgs and RunCreate, the first error returned.
  std::function<Result<void>(cli::Command& cmd, const cli::ArgList& args)> Run;
};

// The file mode over the command factory (create_file.cpp).
FileMode NewFileMode(std::shared_ptr<kubectl::Factory> factory, const IOStreams& streams);

// `factory`: the platform command factory over the shared Options; `f`: the
// program's own, which gives the typed sub-commands their client set.
std::unique_ptr<cli::Command> NewCmdCreate(std::shared_ptr<kubectl::Factory> factory,
                                           std::shared_ptr<cmdutil::Factory> f);

}  // namespace cv::cmd::create
