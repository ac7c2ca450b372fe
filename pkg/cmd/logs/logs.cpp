#include "pkg/cmd/logs/logs.h"

namespace cv::cmd::logs {

std::unique_ptr<cli::Command> NewCmdLogs(std::shared_ptr<kubectl::Factory> factory,
                                         const cv::config::RootOptions& root, const IOStreams& streams) {
  (void)factory;
  auto o = std::make_shared<LogOptions>();
  o->Options = root.Options;
  o->Streams = streams;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "logs";
  cmd->Short = "Display the logs of pulsar cluster.";
  // Failures are reported through the platform's error reporter, never returned.
  cmd->Run = [](cli::Command&, const cli::ArgList&) {};
  cmd->Flags().StringVar(&o->Name, "name", "", "Component Name");
  cmd->Flags().StringVar(&o->PulsarTenant, "pulsar-tenant", "", "Pulsar Tenant");
  cmd->Flags().StringVar(&o->PulsarNamespace, "pulsar-namespace", "", "Pulsar Namespace");
  (void)cmd->MarkFlagRequired("name");
  (void)cmd->MarkFlagRequired("pulsar-tenant");
  (void)cmd->MarkFlagRequired("pulsar-namespace");
  cmd->Retain(o);
  return cmd;
}

}  // namespace cv::cmd::logs
