#include "pkg/cmd/create/create.h"

namespace cv::cmd::create {

std::unique_ptr<cli::Command> NewCmdCreate(std::shared_ptr<kubectl::Factory> factory,
                                           const cv::config::RootOptions& root, const IOStreams& streams) {
  (void)factory;
  (void)root;
  (void)streams;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create -f FILENAME";
  cmd->Short = "Create a resource from a file or from stdin.";
  // Failures are reported through the platform's error reporter, never returned.
  cmd->Run = [](cli::Command&, const cli::ArgList&) {};
  // Typed sub-commands, in this order:
  //   subscription, serviceaccount, user, rolebinding, pulsarinstance,
  //   pulsarcluster, flinkcluster, serviceaccountbinding.
  return cmd;
}

}  // namespace cv::cmd::create
