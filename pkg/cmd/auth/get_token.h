#pragma once
// The token options of a Pulsar instance: its issuer and the flow that obtains
// an access token for it.

#include <memory>
#include <string>

#include "pkg/apis/cloud/v1alpha1/types.h"
#include "pkg/auth/flows.h"
#include "pkg/config/options.h"
#include "platform/base/error.h"
#include "platform/base/iostreams.h"

namespace cv::cmd::auth {

struct GetTokenOptions {
  std::string KeyFile;
  std::shared_ptr<cv::config::Options> Options;
  IOStreams Streams;

  // The instance's OAuth 2.0 issuer with the configuration file's client id;
  // "the pulsar instance is not ready to receive tokens, try again in a few
  // minutes" until the instance publishes one.
  Result<cv::auth::Issuer> GetIssuer(const apis::cloud::v1alpha1::PulsarInstance& instance) const;
  // The client-credentials flow over KeyFile (the issuer's endpoints are
  // discovered first). Without a key file there is no flow yet.
  Result<std::unique_ptr<cv::auth::Flow>> GetFlow(const cv::auth::Issuer& issuer) const;
};

}  // namespace cv::cmd::auth
