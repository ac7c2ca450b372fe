/*
 * Ends the current login through the shared config options and reports it on the output stream.
 * NewCmdLogout binds one LogoutOptions to the command, whose RunE calls Run.
 */
#include "pkg/cmd/auth/auth.h"
#include "platform/cli/templates.h"

namespace cv::cmd::auth {

Result<void> LogoutOptions::Run() {
  if (auto r = Options->Logout(); !r) return Fail("unable to logout", r.error());
  Streams.Out() << "Goodbye!\n";
  Streams.Out().flush();
  return {};
}

std::unique_ptr<cli::Command> NewCmdLogout(std::shared_ptr<cv::config::Options> options,
                                           const IOStreams& streams) {
  auto o = std::make_shared<LogoutOptions>();
  o->Options = std::move(options);
  o->Streams = streams;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "logout";
  cmd->Short = "Clear the current user or service account activation.";
  cmd->Example = cli::Examples(R"(
		# Log out from the current account and clear the activation
		cvctl auth logout)");
  // The lambda's copy of the shared pointer keeps the options alive after this function has
  // returned.
  cmd->RunE = [o](cli::Command&, const cli::ArgList&) { return o->Run(); };
  cmd->Retain(o);
  return cmd;
}

}  // namespace cv::cmd::auth
