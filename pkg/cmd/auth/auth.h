#pragma once
// `cvctl auth`: logging in, service-account activation, logout and whoami.

#include <memory>
#include <string>

#include "pkg/auth/flows.h"
#include "pkg/cmd/auth/get_token.h"
#include "pkg/cmdutil/factory.h"
#include "pkg/config/options.h"
#include "pkg/os/os_interactor.h"
#include "platform/base/error.h"
#include "platform/base/iostreams.h"
#include "platform/base/text.h"
#include "platform/cli/command.h"

namespace cv::cmd::auth {

struct LoginOptions {
  bool NoRefresh = false;
  bool SkipOpen = false;
  bool DumpToken = false;
  std::shared_ptr<os::Interactor> osInteractor;
  std::shared_ptr<cv::auth::HTTPAuthTransport> Transport;  // requests to the issuer
  Clock* FlowClock = &SystemClock();
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;

  // The device flow's callback: opens the browser unless SkipOpen and tells
  // the user what to do. Never fails.
  Result<void> Prompt(const cv::auth::DeviceCodeResult& code);
  Result<void> Run();
};

struct ActivateOptions {
  std::string KeyFile;
  bool DumpToken = false;
  std::shared_ptr<cv::auth::HTTPAuthTransport> Transport;  // requests to the issuer
  Clock* FlowClock = &SystemClock();
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;

  Result<void> Run();
};

struct LogoutOptions {
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;

  Result<void> Run();
};

struct WhoamiOptions {
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;

  Result<void> Complete();
  Result<void> Run();
};

struct ExportOptions {
  std::string Namespace;
  std::string ResourceName;  // the service account
  std::string KeyFile;
  bool SkipWait = false;
  std::shared_ptr<client::clientset::Interface> Clientset;
  Clock* PollClock = &SystemClock();
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;

  Result<void> Complete(const cmdutil::Factory& f, const cli::ArgList& args);
  Result<void> Run();
};

struct UserReviewOptions {
  std::shared_ptr<client::clientset::Interface> Clientset;
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;

  Result<void> Complete(const cmdutil::Factory& f);
  Result<void> Run();
};

std::unique_ptr<cli::Command> NewCmdAuth(std::shared_ptr<cmdutil::Factory> factory);
// With a runF, the commands hand it their parsed options instead of running.
std::unique_ptr<cli::Command> NewCmdLogin(std::shared_ptr<cmdutil::Factory> factory,
                                          cmdutil::RunFunc<LoginOptions> runF = nullptr);
std::unique_ptr<cli::Command> NewCmdActivate(std::shared_ptr<cmdutil::Factory> factory,
                                             cmdutil::RunFunc<ActivateOptions> runF = nullptr);
std::unique_ptr<cli::Command> NewCmdLogout(std::shared_ptr<cv::config::Options> options,
                                           const IOStreams& streams);

std::unique_ptr<cli::Command> NewCmdGetToken(std::shared_ptr<cmdutil::Factory> factory,
                                             cmdutil::RunFunc<GetTokenOptions> runF = nullptr);
std::unique_ptr<cli::Command> NewCmdExport(std::shared_ptr<cmdutil::Factory> factory,
                                           cmdutil::RunFunc<ExportOptions> runF = nullptr);
std::unique_ptr<cli::Command> NewCmdUserReview(std::shared_ptr<cmdutil::Factory> factory,
                                               cmdutil::RunFunc<UserReviewOptions> runF = nullptr);

// The device flow's prompt of login and get-token: opens the browser unless
// `skip_open` and tells the user what to do on `out`. Never fails.
Result<void> PromptDeviceCode(const cv::auth::DeviceCodeResult& code, bool skip_open, os::Interactor* browser,
                              std::ostream& out);

}  // namespace cv::cmd::auth
