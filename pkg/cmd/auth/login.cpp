/*
 * Runs the interactive login and holds the device-code prompt that get-token shares. Run checks
 * that a grant can be stored, builds a device flow from the configured issuer and authorizes;
 * during that step the flow calls back into Prompt. The resulting grant is saved under the
 * audience, and the user's name is then read back by the same audience.
 */
#include <fmt/format.h>

#include "pkg/auth/claims.h"
#include "pkg/cmd/auth/auth.h"
#include "platform/base/process.h"
#include "platform/cli/templates.h"
#include "platform/oauth2/client.h"

namespace cv::cmd::auth {

Result<void> PromptDeviceCode(const cv::auth::DeviceCodeResult& code, bool skip_open, os::Interactor* browser,
                              std::ostream& out) {
  bool opened = false;
  // A browser that fails to open is no error: `opened` stays false and the user gets the manual
  // steps instead. A null browser is treated the same way.
  if (!skip_open && browser != nullptr) opened = browser->OpenURL(code.verification_uri_complete).has_value();
  if (opened) {
    out << fmt::format(
        "We've launched your web browser to complete the login process.\nVerification code: {}\n\n"
        "Waiting for login to complete...\n",
        StripControl(code.user_code));
  } else {
    // The plain address goes with a code to type in, whereas the browser was offered the complete
    // one. Both values come from the issuer, hence the stripping.
    out << fmt::format(
        "Please follow these steps to complete the login procedure:\n1. Using your web browser, go to: {}\n"
        "2. Enter the following code: {}\n\nWaiting for login to complete...\n",
        StripControl(code.verification_uri), StripControl(code.user_code));
  }
  // The flow goes on to wait for the user, who must see the instructions before that.
  out.flush();
  return {};
}

Result<void> LoginOptions::Prompt(const cv::auth::DeviceCodeResult& code) {
  return PromptDeviceCode(code, SkipOpen, osInteractor.get(), Streams.Out());
}

Result<void> LoginOptions::Run() {
  cv::config::CvConfig cfg = Options->LoadConfigOrDie();
  cv::auth::Issuer issuer{cfg.Auth.IssuerEndpoint, cfg.Auth.ClientID, cfg.Auth.Audience};
  // Known before the user is sent to the browser: whether the grant can be stored.
  if (auto r = Options->GrantStoreWritable(); !r) return Fail("unable to store the authorization data", r.error());
  cv::auth::DeviceCodeFlowOptions flowOptions;
  flowOptions.allow_refresh = !NoRefresh;
  // The callback captures `this`; that holds because the flow is a local of this method and ends
  // before the options do.
  auto flow = cv::auth::NewDeviceCodeFlow(
      issuer, flowOptions, [this](const cv::auth::DeviceCodeResult& code) { return Prompt(code); },
      Transport ? Transport : oauth2::SharedTransport(), *FlowClock);
  // Building the flow and authorizing fail with different prefixes, so a bad issuer setup can be
  // told from a refused login.
  if (!flow) return Fail("configuration error: unable to use device code flow", flow.error());
  auto grant = (*flow)->Authorize();
  if (!grant) return Fail("login failed", grant.error());
  {
    // The device code is spent: the tokens are stored before a signal ends
    // the process, or the login would have to be done again.
    EndingSignalsWait wait;
    // Dumped before the save, so the debugging output is there even if storing fails.
    if (DumpToken && grant->token) cv::auth::DumpToken(Streams.Out(), *grant->token);
    if (auto r = Options->SaveGrant(issuer.audience, *grant); !r) {
      return Fail("unable to store the authorization data", r.error());
    }
  }
  // Reads back through the store, so the greeting appears after the grant was saved and found
  // again.
  CV_ASSIGN_OR_RETURN(std::string name, Options->WhoAmI(issuer.audience));
  Streams.Out() << fmt::format("Logged in as {}.\nWelcome to Corvane Cloud!\n", StripControl(name));
  Streams.Out().flush();
  return {};
}

std::unique_ptr<cli::Command> NewCmdLogin(std::shared_ptr<cmdutil::Factory> factory,
                                          cmdutil::RunFunc<LoginOptions> runF) {
  auto o = std::make_shared<LoginOptions>();
  o->Options = factory->Options;
  o->Streams = factory->Streams;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "login";
  cmd->Short = "Log in to the Corvane Cloud.";
  cmd->Long = "Authorize the tool to operate on behalf of a user.";
  cmd->Example = cli::Examples(R"(
		# Log in to the Corvane Cloud
		cvctl auth login

		# Log in and skip opening the login window
		cvctl auth login --skip-open)");
  // The browser, transport and clock are fetched when the command runs, so later changes to the
  // factory still take effect. They are set before a callback sees the options.
  cmd->RunE = [o, factory, runF](cli::Command&, const cli::ArgList&) {
    o->osInteractor = factory->Browser();
    o->Transport = factory->IssuerTransport();
    o->FlowClock = factory->FlowClock;
    return runF ? runF(*o) : o->Run();
  };
  cli::FlagSet& f = cmd->Flags();
  f.BoolVar(&o->NoRefresh, "no-refresh", false, "The refresh tokens cannot be used.");
  f.BoolVar(&o->SkipOpen, "skip-open", false, "The Web browser are not opened automatically.");
  f.BoolVar(&o->DumpToken, "dump", false, "Show debugging information.");
  (void)f.MarkHidden("dump");
  cmd->Retain(o);
  return cmd;
}

}  // namespace cv::cmd::auth
