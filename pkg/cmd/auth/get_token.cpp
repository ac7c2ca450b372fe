/*
 * Obtains an access token for one Pulsar instance and prints it. Complete resolves the instance's
 * name and the client set, then Run fetches the instance, derives an issuer from its status, picks
 * a flow and authorizes. A key file selects client credentials; otherwise the user goes through
 * the device flow, whose prompt comes back through Prompt. The grant is printed and not stored, so
 * each run authorizes anew.
 */
#include "pkg/cmd/auth/get_token.h"

#include <fmt/format.h>

#include "pkg/auth/claims.h"
#include "pkg/cmd/auth/auth.h"
#include "platform/cli/templates.h"
#include "platform/http/http.h"
#include "platform/oauth2/client.h"

namespace cv::cmd::auth {

Result<cv::auth::Issuer> GetTokenOptions::GetIssuer(const apis::cloud::v1alpha1::PulsarInstance& instance) const {
  const auto& auth = instance.Status.Auth;
  // The order matters: each optional is tested before it is dereferenced, and short-circuiting
  // stops at the first one missing.
  if (!auth.has_value() || auth->Type != "oauth2" || !auth->OAuth2.has_value()) {
    return Fail("the pulsar instance is not ready to receive tokens, try again in a few minutes");
  }
  // The URL comes from the server: only an http(s) issuer is asked for tokens.
  if (!os::IsOpenableURL(auth->OAuth2->IssuerURL)) {
    return Fail(fmt::format("the pulsar instance's issuer URL {} is not an http or https URL",
                            http::QuoteURL(auth->OAuth2->IssuerURL)));
  }
  // The issuer mixes two sources: the address and audience come from the instance, the client id
  // from the user's configuration file.
  cv::config::CvConfig cfg = Options->LoadConfigOrDie();
  return cv::auth::Issuer{auth->OAuth2->IssuerURL, cfg.Auth.ClientID, auth->OAuth2->Audience};
}

Result<std::unique_ptr<cv::auth::Flow>> GetTokenOptions::GetFlow(const cv::auth::Issuer& issuer) {
  // A null transport means the shared default, so options built without Complete still work.
  auto transport = Transport ? Transport : oauth2::SharedTransport();
  // The key file wins when --login is given as well.
  if (!KeyFile.empty()) {
    CV_ASSIGN_OR_RETURN(auto flow, cv::auth::NewClientCredentialsFlow(issuer, KeyFile, transport, *FlowClock));
    return std::unique_ptr<cv::auth::Flow>(std::move(flow));
  }
  cv::auth::DeviceCodeFlowOptions options;
  options.additional_scopes = {"admin"};
  options.allow_refresh = false;
  // The callback captures `this`, so these options must stay alive and in place until the flow has
  // finished authorizing.
  CV_ASSIGN_OR_RETURN(auto flow, cv::auth::NewDeviceCodeFlow(
                                     issuer, options,
                                     [this](const cv::auth::DeviceCodeResult& code) { return Prompt(code); },
                                     transport, *FlowClock));
  return std::unique_ptr<cv::auth::Flow>(std::move(flow));
}

Result<void> GetTokenOptions::Prompt(const cv::auth::DeviceCodeResult& code) {
  return PromptDeviceCode(code, SkipOpen, osInteractor.get(), Streams.Out());
}

// Run relies on what is set here, above all the client set, which it uses without a check.
Result<void> GetTokenOptions::Complete(const cmdutil::Factory& f, const cli::ArgList& args) {
  osInteractor = f.Browser();
  Transport = f.IssuerTransport();
  FlowClock = f.FlowClock;
  // Neither flow is chosen silently. The check comes before the namespace and client set are
  // resolved, so a missing flag is reported first.
  if (KeyFile.empty() && !Login) {
    return Fail("use --login to use your user credentials or --key-file to use a service account");
  }
  auto ns = Options->Namespace();
  if (!ns) return Fail("ToRawKubeConfigLoader", ns.error());
  Namespace = ns->first;
  ResourceName = args.empty() ? std::string() : args[0];
  if (ResourceName.empty()) return Fail("please specify the pulsar instance to get a token for");
  CV_ASSIGN_OR_RETURN(Clientset, f.Clientset());
  return {};
}

Result<void> GetTokenOptions::Run() {
  CV_ASSIGN_OR_RETURN(auto instance, Clientset->CloudV1alpha1()->PulsarInstances(Namespace)->Get(
                                         http::Context{}, ResourceName, meta::GetOptions{}));
  CV_ASSIGN_OR_RETURN(cv::auth::Issuer issuer, GetIssuer(instance));
  CV_ASSIGN_OR_RETURN(auto flow, GetFlow(issuer));
  CV_ASSIGN_OR_RETURN(cv::auth::AuthorizationGrant grant, flow->Authorize());
  // The grant's token is optional, and it is dereferenced from here on.
  if (!grant.token) return Fail("the issuer returned no access token");
  std::ostream& out = Streams.Out();
  if (DumpToken) cv::auth::DumpToken(out, *grant.token);
  // With a key file the greeting is left out, so without --dump the output is the bare token and a
  // newline, ready for a script to capture. After a user login, a token without a readable user
  // name is an error and the token is not printed.
  if (KeyFile.empty()) {
    CV_ASSIGN_OR_RETURN(std::string name, cv::auth::ExtractUserName(*grant.token));
    out << fmt::format(
        "Logged in as {}.\nWelcome to Apache Pulsar!\n\nUse the following access token to access Pulsar instance "
        "'{}/{}':\n\n",
        StripControl(name), Namespace, ResourceName);
  }
  // Printed as received, unlike the name above: it has to be usable as it stands.
  out << grant.token->access_token << "\n";
  out.flush();
  return {};
}

std::unique_ptr<cli::Command> NewCmdGetToken(std::shared_ptr<cmdutil::Factory> factory,
                                             cmdutil::RunFunc<GetTokenOptions> runF) {
  auto o = std::make_shared<GetTokenOptions>();
  o->Options = factory->Options;
  o->Streams = factory->Streams;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "get-token [INSTANCE]";
  cmd->Short = "Get an access token for a Pulsar instance.";
  cmd->Long = "Get an access token for a Pulsar instance.";
  cmd->Example = cli::Examples(R"(
		# Get the Pulsar instance access token with the logged-in user
		cvctl auth get-token PULSAR_INSTANCE_NAME --login)");
  cmd->Args = cli::MinimumNArgs(1);
  // The closure holds the factory too, since Complete needs it when the command runs, after this
  // function has returned.
  cmd->RunE = [o, factory, runF](cli::Command&, const cli::ArgList& args) -> Result<void> {
    CV_RETURN_IF_ERROR(o->Complete(*factory, args));
    return runF ? runF(*o) : o->Run();
  };
  cli::FlagSet& f = cmd->Flags();
  f.StringVarP(&o->KeyFile, "key-file", "f", "", "Path to the private key file");
  f.BoolVar(&o->Login, "login", false, "Adopt an interactive login.");
  f.BoolVar(&o->SkipOpen, "skip-open", false, "The Web browser are not opened automatically.");
  f.BoolVar(&o->DumpToken, "dump", false, "Show debugging information.");
  (void)f.MarkHidden("dump");
  cmd->Retain(o);
  return cmd;
}

}  // namespace cv::cmd::auth
