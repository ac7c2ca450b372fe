/*
 * Logs in a service account from a key file and stores the resulting grant. The command's flags
 * fill a shared options object, and Run takes it through a fixed order: load the configuration,
 * check the store, authorize, save the grant, then look up who is logged in. Each step that fails
 * ends the run, so the welcome text appears only after all have succeeded.
 */
#include <fmt/format.h>

#include "pkg/auth/claims.h"
#include "pkg/cmd/auth/auth.h"
#include "platform/base/text.h"
#include "platform/cli/templates.h"
#include "platform/oauth2/client.h"

namespace cv::cmd::auth {

Result<void> ActivateOptions::Run() {
  cv::config::CvConfig cfg = Options->LoadConfigOrDie();
  cv::auth::Issuer issuer{cfg.Auth.IssuerEndpoint, cfg.Auth.ClientID, cfg.Auth.Audience};
  // Known before the secret is sent: whether the grant can be stored.
  if (auto r = Options->GrantStoreWritable(); !r) return Fail("Unable to store the authorization data", r.error());
  // A transport set on the options wins; otherwise the shared one is used. FlowClock is
  // dereferenced, so it must be set before Run, which the command's RunE does.
  auto flow = cv::auth::NewClientCredentialsFlow(issuer, KeyFile, Transport ? Transport : oauth2::SharedTransport(),
                                                 *FlowClock);
  if (!flow) return Fail("configuration error: unable to use client credential flow", flow.error());
  auto grant = (*flow)->Authorize();
  if (!grant) return Fail("activation failed", grant.error());
  if (DumpToken && grant->token) cv::auth::DumpToken(Streams.Out(), *grant->token);
  // Saved under the audience, the same key WhoAmI is given below, so the save has to come first.
  if (auto r = Options->SaveGrant(issuer.audience, *grant); !r) {
    return Fail("Unable to store the authorization data", r.error());
  }
  // An error here is returned as it is, and the grant saved above remains stored.
  CV_ASSIGN_OR_RETURN(std::string name, Options->WhoAmI(issuer.audience));
  Streams.Out() << fmt::format("Logged in as {}.\nWelcome to Corvane Cloud!\n", StripControl(name));
  Streams.Out().flush();
  return {};
}

std::unique_ptr<cli::Command> NewCmdActivate(std::shared_ptr<cmdutil::Factory> factory,
                                             cmdutil::RunFunc<ActivateOptions> runF) {
  auto o = std::make_shared<ActivateOptions>();
  o->Options = factory->Options;
  o->Streams = factory->Streams;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "activate-service-account";
  cmd->Short = "Activate a service account by supplying its credentials.";
  cmd->Long = "Activate a service account by supplying its credentials.";
  cmd->Example = cli::Examples(R"(
		# Activate a service account by supplying a key file
		cvctl auth activate-service-account --key-file serviceaccount.json)");
  // Transport and clock are read from the factory when the command runs, so changes made to it
  // after construction still count. A non-null runF replaces Run and receives the filled options.
  cmd->RunE = [o, factory, runF](cli::Command&, const cli::ArgList&) {
    o->Transport = factory->IssuerTransport();
    o->FlowClock = factory->FlowClock;
    return runF ? runF(*o) : o->Run();
  };
  cli::FlagSet& f = cmd->Flags();
  // The flag writes straight into the options object through this address, so that object must
  // live as long as the flag set.
  f.StringVarP(&o->KeyFile, "key-file", "f", "", "Path to the private key file.");
  (void)cmd->MarkFlagRequired("key-file");
  f.BoolVar(&o->DumpToken, "dump", false, "Show debugging information.");
  (void)f.MarkHidden("dump");
  // Ties the options to the command itself, so the addresses held by the flags do not depend on
  // the RunE closure staying in place.
  cmd->Retain(o);
  return cmd;
}

}  // namespace cv::cmd::auth
