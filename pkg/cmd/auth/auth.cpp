/*
 * Builds the `auth` command tree and implements its whoami leaf. The parent has no work of its own
 * and shows its help, while the other subcommands come from their own constructors and share one
 * factory. Whoami looks up the user name for the audience in the configuration file.
 */
#include "pkg/cmd/auth/auth.h"

#include "platform/base/text.h"
#include "platform/cli/templates.h"

namespace cv::cmd::auth {

Result<void> WhoamiOptions::Complete() { return {}; }

Result<void> WhoamiOptions::Run() {
  cv::config::CvConfig cfg = Options->LoadConfigOrDie();
  auto name = Options->WhoAmI(cfg.Auth.Audience);
  if (!name) {
    // Being logged out is an answer here, not a failure: the command still succeeds. Other errors
    // go back to the caller.
    if (name.error().Is(cv::auth::ErrAuthDataNotAvailable)) {
      Streams.Err() << "Not logged in.\n";
      Streams.Err().flush();
      return {};
    }
    return Fail(name.error());
  }
  // Stripped so that control characters in the name cannot drive the terminal.
  Streams.Out() << StripControl(*name) << "\n";
  Streams.Out().flush();
  return {};
}

std::unique_ptr<cli::Command> NewCmdAuth(std::shared_ptr<cmdutil::Factory> f) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "auth";
  cmd->Short = "Authentication-related commands.";
  cmd->Run = cli::ShowHelp();

  cmd->AddCommand(NewCmdLogin(f));
  cmd->AddCommand(NewCmdActivate(f));
  cmd->AddCommand(NewCmdGetToken(f));
  cmd->AddCommand(NewCmdLogout(f->Options, f->Streams));

  auto o = std::make_shared<WhoamiOptions>();
  o->Options = f->Options;
  o->Streams = f->Streams;
  auto whoami = std::make_unique<cli::Command>();
  whoami->Use = "whoami";
  whoami->Short = "Display the logged-in user or service account.";
  whoami->Long = "Display the logged-in user or service account.";
  whoami->Example = cli::Examples(R"(
		# Display the name of the logged-in user or service account
		cvctl auth whoami)");
  // Both closures share `o`, so the options outlive this function.
  whoami->PreRunE = [o](cli::Command&, const cli::ArgList&) { return o->Complete(); };
  whoami->RunE = [o](cli::Command&, const cli::ArgList&) { return o->Run(); };
  whoami->Retain(o);
  cmd->AddCommand(std::move(whoami));

  cmd->AddCommand(NewCmdExport(f));
  cmd->AddCommand(NewCmdUserReview(f));
  return cmd;
}

}  // namespace cv::cmd::auth
