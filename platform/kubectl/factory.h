#pragma once
// The command factory of the generic verbs: clients, mapper, discovery,
// namespace and resource builders over a program's REST-client getter.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/base/error.h"
#include "platform/kubectl/builder.h"
#include "platform/rest/client.h"
#include "platform/rest/dynamic.h"
#include "platform/rest/getter.h"
#include "platform/rest/restmapper.h"

namespace cv::kubectl {

// The pacing of each client of the verbs whose configuration names none.
// kubectl paces each of its clients at 5 requests a second with a burst of
// 10, and makes a client per type named and one per object of a list or a
// manifest; the verbs make at least as many, each paced at the rate (and with
// the burst) that kubectl allows its discovery client, a rate shared services
// are sized for. Over a real network a command's own round trips keep it near
// or below 50 a second anyway. So no command is paced slower than kubectl
// paces it, and a 300-page list, or a delete of 150 named objects, is never
// held up.
inline constexpr float kVerbQPS = 50;
inline constexpr int kVerbBurst = 300;

class Factory {
 public:
  explicit Factory(std::shared_ptr<const rest::RESTClientGetter> getter);
  virtual ~Factory() = default;

  // The getter's configuration, paced at kVerbQPS and kVerbBurst where it
  // names no rate and no burst.
  Result<rest::Config> ToRESTConfig() const;
  Result<rest::DiscoveryPtr> ToDiscoveryClient() const;
  // One mapper per factory, built on first use.
  Result<rest::RESTMapperPtr> ToRESTMapper() const;
  const rest::clientcmd::ClientConfigLoader& ToRawKubeConfigLoader() const;
  // (namespace, whether -n named it).
  Result<std::pair<std::string, bool>> Namespace() const;

  Result<std::shared_ptr<rest::DynamicClient>> DynamicClient() const;
  // A client without group version (raw paths such as --raw).
  Result<std::shared_ptr<rest::RESTClient>> UnversionedRESTClient() const;
  // A client of the mapping's group version (/api/v1 or /apis/g/v), with a
  // bucket of its own.
  Result<std::shared_ptr<rest::RESTClient>> ClientForMapping(const rest::RESTMapping& mapping) const;

  // A resource builder over this factory.
  Builder NewBuilder() const;
  // The discovery client that category expansion uses (one per factory).
  Result<rest::DiscoveryPtr> CachedDiscovery() const;

  const rest::RESTClientGetter& getter() const { return *getter_; }

 private:
  std::shared_ptr<const rest::RESTClientGetter> getter_;
  mutable std::mutex mu_;
  mutable rest::RESTMapperPtr mapper_;
  mutable rest::DiscoveryPtr discovery_;
  struct Paced {
    std::shared_ptr<rest::RESTClient> client;
    std::function<std::shared_ptr<rest::RateLimiter>()> limiter;
  };
  mutable std::map<std::string, Paced> clients_;
};

}  // namespace cv::kubectl
