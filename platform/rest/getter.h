#pragma once
// What the generic command machinery asks of a program's connection settings.

#include "platform/base/error.h"
#include "platform/rest/clientcmd.h"
#include "platform/rest/config.h"
#include "platform/rest/discovery.h"
#include "platform/rest/restmapper.h"

namespace cv::rest {

class RESTClientGetter {
 public:
  virtual ~RESTClientGetter() = default;
  virtual Result<Config> ToRESTConfig() const = 0;
  virtual Result<DiscoveryPtr> ToDiscoveryClient() const = 0;
  virtual Result<RESTMapperPtr> ToRESTMapper() const = 0;
  virtual const clientcmd::ClientConfigLoader& ToRawKubeConfigLoader() const = 0;
};

}  // namespace cv::rest
