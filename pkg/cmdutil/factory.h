#pragma once
// The factory of the program's own commands: the shared options and streams,
// and the outside parties a command reaches (the browser opener, the
// transport to the issuer, the clock the flows wait on). Commands are built as
// NewCmdX(factory, runF); tests swap what the factory makes and may pass a
// runF that receives the parsed options in place of running them.

#include <functional>
#include <memory>

#include "pkg/auth/retriever.h"
#include "pkg/client/clientset_generated/clientset/clientset.h"
#include "pkg/config/options.h"
#include "pkg/os/os_interactor.h"
#include "platform/base/clock.h"
#include "platform/base/iostreams.h"

namespace cv::cmdutil {

struct Factory {
  Factory(std::shared_ptr<config::Options> options, IOStreams streams);

  std::shared_ptr<config::Options> Options;
  IOStreams Streams;
  // The desktop's opener by default.
  std::function<std::shared_ptr<os::Interactor>()> Browser;
  // The shared issuer transport by default.
  std::function<std::shared_ptr<auth::HTTPAuthTransport>()> IssuerTransport;
  // The real clock by default.
  Clock* FlowClock;
  // The client set of the connection profile by default; failures read
  // "ToRESTConfig: %v" or "NewForConfig: %v".
  std::function<Result<std::shared_ptr<client::clientset::Interface>>()> Clientset;
};

// Receives a command's parsed options in place of its Run.
template <class O>
using RunFunc = std::function<Result<void>(O&)>;

}  // namespace cv::cmdutil
