#include "pkg/cmdutil/factory.h"

#include "platform/oauth2/client.h"

namespace cv::cmdutil {

Factory::Factory(std::shared_ptr<config::Options> options, IOStreams streams)
    : Options(std::move(options)),
      Streams(streams),
      Browser([] { return std::make_shared<os::DefaultInteractor>(); }),
      IssuerTransport([] { return oauth2::NewDefaultTransport(); }),
      FlowClock(&SystemClock()) {}

}  // namespace cv::cmdutil
