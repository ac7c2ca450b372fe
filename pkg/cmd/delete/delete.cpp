/*
 * Wraps the platform's delete command and replaces only its help texts, leaving its behaviour and
 * flags as built.
 */
#include "pkg/cmd/delete/delete.h"

#include "platform/cli/templates.h"
#include "platform/kubectl/delete.h"

namespace cv::cmd::deletecmd {

std::unique_ptr<cli::Command> NewCmdDelete(std::shared_ptr<kubectl::Factory> factory, const IOStreams& streams) {
  auto cmd = kubectl::NewCmdDelete(std::move(factory), streams);
  // Set after construction, because the platform's constructor returns a complete command whose
  // texts these assignments override.
  cmd->Long = cli::LongDesc(R"(
		Delete resources by filenames, stdin, resources and names.)");
  cmd->Example = cli::Examples(R"(
		# Delete a Pulsar cluster using the type and name specified in pulsarcluster.yaml
		cvctl delete -f ./pulsarcluster.yaml

		# Delete a Pulsar instance by its name
		cvctl delete pulsarinstance my-instance)");
  return cmd;
}

}  // namespace cv::cmd::deletecmd
