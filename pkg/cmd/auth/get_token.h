#pragma once
// The token options of a Pulsar instance: its issuer and the flow that obtains
// an access token for it.

#include <memory>
#include <string>

#include "pkg/apis/cloud/v1alpha1/types.h"
#include "pkg/auth/flows.h"
#include "pkg/client/clientset_generated/clientset/clientset.h"
#include "pkg/cmdutil/factory.h"
#include "pkg/config/options.h"
#include "pkg/os/os_interactor.h"
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::cmd::auth {

struct GetTokenOptions {
  std::string Namespace;
  std::string ResourceName;
  std::string KeyFile;
  bool Login = false;
  bool SkipOpen = false;
  bool DumpToken = false;
  std::shared_ptr<client::clientset::Interface> Clientset;
  std::shared_ptr<os::Interactor> osInteractor;
  std::shared_ptr<cv::auth::HTTPAuthTransport> Transport;  // requests to the issuer; the default when null
  Clock* FlowClock = &SystemClock();
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;

  // The browser, issuer transport and clock of `f`; the namespace, the
  // instance from `args` and the client set.
  Result<void> Complete(const cmdutil::Factory& f, const cli::ArgList& args);
  Result<void> Run();

  // The instance's OAuth 2.0 issuer with the configuration file's client id;
  // "the pulsar instance is not ready to receive tokens, try again in a few
  // minutes" until the instance publishes one. Only http(s) issuers are used.
  Result<cv::auth::Issuer> GetIssuer(const apis::cloud::v1alpha1::PulsarInstance& instance) const;
  // The client-credentials flow over KeyFile when set, else the device flow
  // with the scope "admin" and no refresh, prompting through Prompt.
  Result<std::unique_ptr<cv::auth::Flow>> GetFlow(const cv::auth::Issuer& issuer);
  // The device flow's callback, as login's.
  Result<void> Prompt(const cv::auth::DeviceCodeResult& code);
};

}  // namespace cv::cmd::auth
