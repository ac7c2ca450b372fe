// The file mode of create: the platform's create from manifests, with the
// program's field manager and print flags.
#include <memory>

#include "pkg/cmd/create/create.h"
#include "pkg/cmd/create/resource.h"
#include "platform/kubectl/create.h"

namespace cv::cmd::create {

FileMode NewFileMode(std::shared_ptr<kubectl::Factory> factory, const IOStreams& streams) {
  auto o = std::make_shared<kubectl::CreateOptions>();
  o->field_manager = kFieldManager;
  FileMode mode;
  mode.AddFlags = [o](cli::Command& cmd) {
    cmd.Retain(o);
    o->AddFlags(cmd);
    AddCreatePrintFlags(cmd, o->print);
  };
  mode.HasSources = [o] { return !o->filenames.Filenames.empty() || !o->filenames.Kustomize.empty(); };
  mode.Run = [o, factory, streams](cli::Command& cmd, const cli::ArgList& args) -> Result<void> {
    CV_RETURN_IF_ERROR(o->Complete(cmd, streams));
    CV_RETURN_IF_ERROR(o->ValidateArgs(cmd, args));
    return o->Run(*factory, streams);
  };
  return mode;
}

}  // namespace cv::cmd::create
