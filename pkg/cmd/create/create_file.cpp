// The file mode of create. Until it is built, -f and -k are accepted and every
// run of the group answers with its usage text.
#include <memory>
#include <string>
#include <vector>

#include "pkg/cmd/create/create.h"

namespace cv::cmd::create {

FileMode NewFileMode(std::shared_ptr<kubectl::Factory>, const IOStreams&) {
  struct Flags {
    std::vector<std::string> filenames;
    std::string kustomize;
  };
  auto flags = std::make_shared<Flags>();
  FileMode mode;
  mode.AddFlags = [flags](cli::Command& cmd) {
    cmd.Retain(flags);
    cmd.Flags().StringSliceVarP(&flags->filenames, "filename", "f", {},
                                "Filename, directory, or URL to files to use to create the resource");
    cmd.Flags().StringVarP(&flags->kustomize, "kustomize", "k", "",
                           "Process the kustomization directory. This flag can't be used together with -f or -R.");
  };
  mode.HasSources = [] { return false; };
  mode.Run = [](cli::Command&, const cli::ArgList&) -> Result<void> { return {}; };
  return mode;
}

}  // namespace cv::cmd::create
