/*
 * Sets the default outside parties of a command; each is a plain member that can be replaced after
 * construction.
 */
#include "pkg/cmdutil/factory.h"

#include "platform/oauth2/client.h"

namespace cv::cmdutil {

Factory::Factory(std::shared_ptr<config::Options> options, IOStreams streams)
    : Options(std::move(options)),
      Streams(streams),
      Browser([] { return std::make_shared<os::DefaultInteractor>(); }),
      IssuerTransport([] { return oauth2::SharedTransport(); }),
      FlowClock(&SystemClock()) {
  // Captures a share of the options, not `this`, so copies of the factory keep working. The
  // profile is read when a command asks for the client set.
  Clientset = [opts = Options]() -> Result<std::shared_ptr<client::clientset::Interface>> {
    auto config = opts->ClientConfig();
    if (!config) return Fail("ToRESTConfig", config.error());
    auto cs = client::clientset::NewForConfig(*config);
    if (!cs) return Fail("NewForConfig", cs.error());
    return std::shared_ptr<client::clientset::Interface>(std::move(*cs));
  };
}

}  // namespace cv::cmdutil
