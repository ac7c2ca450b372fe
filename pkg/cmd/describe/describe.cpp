/*
 * Wraps the platform's describe command with this program's name and help texts, and clears its
 * flags.
 */
#include "pkg/cmd/describe/describe.h"

#include "platform/cli/templates.h"
#include "platform/kubectl/describe.h"

namespace cv::cmd::describe {

std::unique_ptr<cli::Command> NewCmdDescribe(std::shared_ptr<kubectl::Factory> factory, const IOStreams& streams) {
  auto cmd = kubectl::NewCmdDescribe("cvctl", std::move(factory), streams);
  cmd->Long = cli::LongDesc(R"(
		Show details of a specific resource.)");
  cmd->Example = cli::Examples(R"(
		# Describe a Pulsar cluster
		cvctl describe pulsarcluster my-cluster)");
  // Must follow construction, since it removes the flags registered on the command until then.
  cmd->ResetFlags();
  return cmd;
}

}  // namespace cv::cmd::describe
