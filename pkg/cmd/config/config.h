#pragma once
// `cvctl config`: writes the configuration file (`init`) and changes single
// settings of it (`set`).

#include <memory>
#include <string>

#include "pkg/config/cvconfig.h"
#include "pkg/config/options.h"
#include "platform/base/error.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"

namespace cv::cmd::config {

// The service's default settings, written by `config init`.
cv::config::CvConfig DefaultSiteConfig();

struct InitOptions {
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;

  Result<void> Run();
};

struct SetOptions {
  std::string Server;
  std::string CertificateAuthorityData;
  bool InsecureSkipTLSVerify = true;
  std::string IssuerEndpoint;
  std::string Audience;
  std::string ClientID;
  std::string Namespace;
  std::string LogsInstance;
  std::string LogsCluster;
  std::string LogsServiceURL;
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;

  // Applies the flags of `cmd` that were set; ends the process when the file
  // is missing or nothing was set.
  Result<void> Run(cli::Command& cmd);
};

std::unique_ptr<cli::Command> NewCmdConfig(const cv::config::RootOptions& root, const IOStreams& streams);
std::unique_ptr<cli::Command> NewCmdConfigInit(const cv::config::RootOptions& root, const IOStreams& streams);
std::unique_ptr<cli::Command> NewCmdConfigSet(std::shared_ptr<cv::config::Options> options,
                                              const IOStreams& streams);

}  // namespace cv::cmd::config
