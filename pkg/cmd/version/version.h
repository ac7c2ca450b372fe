#pragma once
// `cvctl version`: the client's version, fixed at build time, and the API
// server's.

#include <memory>
#include <optional>
#include <string>

#include "pkg/config/options.h"
#include "platform/base/error.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"
#include "platform/rest/discovery.h"
#include "platform/runtime/discovery.h"

namespace cv::cmd::version {

// The client's record of this build (the same record as the server's
// /version; its GoVersion is the tool chain's version).
runtime::VersionInfo ClientInfo();

struct Version {
  std::optional<runtime::VersionInfo> ClientVersion;
  std::optional<runtime::VersionInfo> ServerVersion;
};

// The JSON form (two-blank indents, no final line break) and the YAML form
// (keys sorted, final line break).
std::string VersionJSON(const Version& v);
std::string VersionYAML(const Version& v);

struct VersionOptions {
  bool ClientOnly = false;
  bool Short = false;
  std::string Output;
  // The discovery client of the connection profile; none with --client.
  rest::DiscoveryPtr discoveryClient;
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;

  Result<void> Complete();
  Result<void> Run();
};

std::unique_ptr<cli::Command> NewCmdVersion(const cv::config::RootOptions& root, const IOStreams& streams);

}  // namespace cv::cmd::version
