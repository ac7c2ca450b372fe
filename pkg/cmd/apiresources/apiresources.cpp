/*
 * Wraps the platform's api-resources command, replacing its long help and examples.
 */
#include "pkg/cmd/apiresources/apiresources.h"

#include "platform/cli/templates.h"
#include "platform/kubectl/apiresources.h"

namespace cv::cmd::apiresources {

std::unique_ptr<cli::Command> NewCmdAPIResources(std::shared_ptr<kubectl::Factory> factory,
                                                 const IOStreams& streams) {
  auto cmd = kubectl::NewCmdAPIResources(std::move(factory), streams);
  cmd->Long = cli::LongDesc(R"(
		Get all available API resources in cvctl.)");
  cmd->Example = cli::Examples(R"(
		# List all cloud API resources
		cvctl api-resources)");
  // Must follow the wrapped constructor, because it drops the flags registered there; a flag added
  // above this line would be lost too.
  cmd->ResetFlags();
  return cmd;
}

}  // namespace cv::cmd::apiresources
