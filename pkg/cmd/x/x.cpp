#include "pkg/cmd/x/x.h"

#include "platform/cli/templates.h"

namespace cv::cmd::x {

Result<void> UpdatePulsarConfigOptions::Complete() { return {}; }

Result<void> UpdatePulsarConfigOptions::Run() { return {}; }

std::unique_ptr<cli::Command> NewCmdUpdatePulsarConfig(std::shared_ptr<cv::config::Options> options,
                                                       const IOStreams& streams) {
  auto o = std::make_shared<UpdatePulsarConfigOptions>();
  o->Options = std::move(options);
  o->Streams = streams;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "update-pulsar-config";
  cmd->Short = "Add a cluster to the Pulsar client configuration file.";
  cmd->Example = cli::Examples(R"(
		# Add a cluster to the Pulsar client configuration file.
		cvctl x update-pulsar-config --cluster-name <cluster>)");
  cmd->RunE = [o](cli::Command&, const cli::ArgList&) -> Result<void> {
    CV_RETURN_IF_ERROR(o->Complete());
    return o->Run();
  };
  cmd->Flags().StringVar(&o->ClusterName, "cluster-name", "", "The name of the pulsar cluster.");
  cmd->Flags().StringVar(&o->ContextName, "context-name", "", "The name of the context to create.");
  cmd->Flags().BoolVar(&o->SkipUseContext, "skip-use-context", false, "If true, the current context is not changed.");
  (void)cmd->MarkFlagRequired("cluster-name");
  cmd->Retain(o);
  return cmd;
}

std::unique_ptr<cli::Command> NewCmdX(const cv::config::RootOptions& root, const IOStreams& streams) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "x";
  cmd->Short = "Experimental commands.";
  cmd->Run = cli::ShowHelp();
  cmd->AddCommand(NewCmdUpdatePulsarConfig(root.Options, streams));
  return cmd;
}

}  // namespace cv::cmd::x
