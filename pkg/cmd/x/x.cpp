/*
 * Builds the `x` command and its subcommand that records a cluster in the Pulsar client
 * configuration. Parsed flags land in a shared options record; the command then calls Complete,
 * which fills in defaults and the client set, and Run, which needs both. Run looks up the cluster,
 * then its instance, then the issuer, and puts the resulting entries into the file.
 */
#include "pkg/cmd/x/x.h"

#include <fmt/format.h>

#include "pkg/cmd/auth/get_token.h"
#include "pkg/cmd/x/pulsar_config.h"
#include "platform/base/exit.h"
#include "platform/cli/templates.h"
#include "platform/meta/status.h"

namespace cv::cmd::x {

// Runs after flag parsing and before Run. An omitted --context-name falls back to the cluster
// name, so `--cluster-name c1` alone creates the context c1.
Result<void> UpdatePulsarConfigOptions::Complete(const cmdutil::Factory& f) {
  if (ContextName.empty()) ContextName = ClusterName;
  auto ns = Options->Namespace();
  if (!ns) return Fail("ToRawKubeConfigLoader", ns.error());
  Namespace = ns->first;
  CV_ASSIGN_OR_RETURN(clientset, f.Clientset());
  return {};
}

Result<void> UpdatePulsarConfigOptions::Run() {
  CV_ASSIGN_OR_RETURN(updateContext file, openUpdateContext());
  // Closes the file on each return below, early errors included. It is declared after `file` and
  // therefore destroyed before it, so the reference stays valid.
  struct Closer {
    updateContext& f;
    ~Closer() { f.Close(); }
  } closer{file};

  auto cloud = clientset->CloudV1alpha1();
  auto cluster = cloud->PulsarClusters(Namespace)->Get(http::Context{}, ClusterName, meta::GetOptions{});
  if (!cluster) {
    if (meta::IsNotFound(cluster.error())) {
      // A failure: `&&` after the command must not go on with the old context.
      Streams.Err() << fmt::format("Cluster '{}' not found in namespace '{}'.\n", ClusterName, Namespace);
      Streams.Err().flush();
      Exit(1);
    }
    return Fail("failed to get cluster information", cluster.error());
  }
  // The instance is named by the cluster's spec, which is why the cluster has to be fetched first.
  auto instance = cloud->PulsarInstances(Namespace)->Get(http::Context{}, cluster->Spec.InstanceName, meta::GetOptions{});
  if (!instance) return Fail("failed to get instance information", instance.error());
  auth::GetTokenOptions token{.KeyFile = "", .Options = Options, .Streams = Streams};
  CV_ASSIGN_OR_RETURN(cv::auth::Issuer issuer, token.GetIssuer(*instance));

  PulsarContext context;
  for (const auto& ep : cluster->Spec.ServiceEndpoints) {
    if (ep.Type == "service") {
      context.AdminServiceURL = "https://" + ep.DnsName;
      break;
    }
  }
  PulsarAuthInfo info{.LocationOfOrigin = file.ConfigPath,
                      .IssuerEndpoint = issuer.issuer_endpoint,
                      .ClientID = issuer.client_id,
                      .Audience = issuer.audience,
                      .Scope = "admin",
                      .KeyFile = ""};
  // The edits are made on the document in memory; an error before Save leaves them unwritten.
  CV_RETURN_IF_ERROR(file.SetEntries(ContextName, context, info));
  if (!SkipUseContext) file.SetCurrentContext(ContextName);
  CV_RETURN_IF_ERROR(file.Save());
  Streams.Out() << fmt::format("Updated Pulsar client configuration for context '{}'.", ContextName);
  Streams.Out().flush();
  return {};
}

std::unique_ptr<cli::Command> NewCmdUpdatePulsarConfig(std::shared_ptr<cmdutil::Factory> factory,
                                                       cmdutil::RunFunc<UpdatePulsarConfigOptions> runF) {
  // The flags keep raw pointers into this record, so it has to live as long as the command. The
  // RunE closure and Retain each hold a share of it.
  auto o = std::make_shared<UpdatePulsarConfigOptions>();
  o->Options = factory->Options;
  o->Streams = factory->Streams;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "update-pulsar-config";
  cmd->Short = "Add a cluster to the Pulsar client configuration file.";
  cmd->Example = cli::Examples(R"(
		# Add a cluster to the Pulsar client configuration file.
		cvctl x update-pulsar-config --cluster-name <cluster>)");
  cmd->RunE = [o, factory, runF](cli::Command&, const cli::ArgList&) -> Result<void> {
    // Complete comes first for runF too: it receives finished options, and is not called when
    // Complete fails.
    CV_RETURN_IF_ERROR(o->Complete(*factory));
    return runF ? runF(*o) : o->Run();
  };
  cmd->Flags().StringVar(&o->ClusterName, "cluster-name", "", "The name of the pulsar cluster.");
  cmd->Flags().StringVar(&o->ContextName, "context-name", "", "The name of the context to create.");
  cmd->Flags().BoolVar(&o->SkipUseContext, "skip-use-context", false, "If true, the current context is not changed.");
  (void)cmd->MarkFlagRequired("cluster-name");
  cmd->Retain(o);
  return cmd;
}

std::unique_ptr<cli::Command> NewCmdX(std::shared_ptr<cmdutil::Factory> factory) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "x";
  cmd->Short = "Experimental commands.";
  cmd->Run = cli::ShowHelp();
  cmd->AddCommand(NewCmdUpdatePulsarConfig(std::move(factory)));
  return cmd;
}

}  // namespace cv::cmd::x
