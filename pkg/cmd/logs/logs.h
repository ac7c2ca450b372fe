#pragma once
// `cvctl logs`: the logs of Pulsar functions, sinks and sources, read from the
// service's log service one page at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pkg/cmd/auth/get_token.h"
#include "pkg/cmdutil/factory.h"
#include "pkg/config/options.h"
#include "pkg/client/clientset_generated/clientset/clientset.h"
#include "platform/base/clock.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"
#include "platform/oauth2/token.h"

namespace cv::kubectl {
class Factory;
}

namespace cv::cmd::logs {

struct LogOptions {
  std::string ServiceURL;
  std::string Organization;
  std::string Instance;
  std::string Cluster;
  std::string Component;
  std::string Name;
  std::string PulsarTenant;
  std::string PulsarNamespace;
  std::string Size;
  std::string Since;
  std::string Timestamp;
  bool Follow = false;
  int ReplicaID = -1;
  bool Previous = false;
  std::string KeyFile;
  bool InsecureSkipTLSVerifyBackend = false;
  std::shared_ptr<auth::GetTokenOptions> tokenOptions;
  std::shared_ptr<client::clientset::Interface> clientset;
  // Gives the client set the key file's token is looked up with.
  std::shared_ptr<cmdutil::Factory> cmdFactory;
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;
  // The current time and the pause between followed pages.
  Clock* clock = &SystemClock();

  // Resolves the settings and pages through the log.
  Result<void> Run(const kubectl::Factory& factory);

  // The page's last (position, record): those asked with when it is empty.
  Result<std::pair<int64_t, int64_t>> getLogs(const std::string& timestamp, int64_t position, int64_t record);

 private:
  // The key file's access token: obtained anew only once the one kept is
  // stale (less than a minute left).
  Result<std::string> token();
  std::optional<oauth2::Token> token_;
  rest::Config config_;
  std::string browseMode_;
};

// The start time of --since ("<digits>s|m|h") as epoch milliseconds before
// `now`; empty for any other text. A duration beyond the clock's range is an
// error.
Result<std::string> SinceTimestamp(const std::string& since, TimePoint now);

using RunLogsFunc = std::function<Result<void>(LogOptions&)>;

// `runF`, when given, runs in place of LogOptions::Run (tests).
std::unique_ptr<cli::Command> NewCmdLogs(std::shared_ptr<kubectl::Factory> factory,
                                         std::shared_ptr<cmdutil::Factory> cmd_factory, RunLogsFunc runF = nullptr);

}  // namespace cv::cmd::logs
