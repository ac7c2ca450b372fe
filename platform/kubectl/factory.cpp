/*
 * Turns one REST-client getter into the clients that the verbs use. A configuration comes from the
 * getter through ToRESTConfig, which fills in the pacing, and goes on into the dynamic,
 * unversioned and group-version clients. The mapper, the cached discovery client and the
 * group-version clients are kept after first use, all under one mutex.
 */
#include "platform/kubectl/factory.h"

#include "platform/rest/limiter.h"

namespace cv::kubectl {

Factory::Factory(std::shared_ptr<const rest::RESTClientGetter> getter) : getter_(std::move(getter)) {}

Result<rest::Config> Factory::ToRESTConfig() const {
  CV_ASSIGN_OR_RETURN(auto config, getter_->ToRESTConfig());
  // Rate and burst are filled in separately: a rate of 20 without a burst becomes 20 and 300.
  if (config.qps == 0) config.qps = kVerbQPS;
  if (config.burst == 0) config.burst = kVerbBurst;
  return config;
}

Result<rest::DiscoveryPtr> Factory::ToDiscoveryClient() const { return getter_->ToDiscoveryClient(); }

Result<rest::RESTMapperPtr> Factory::ToRESTMapper() const {
  // Held while the getter builds the mapper, so that callers racing for the first use share one.
  // mu_ is not recursive: nothing called under it may come back for the mapper, CachedDiscovery or
  // ClientForMapping.
  std::lock_guard<std::mutex> l(mu_);
  if (!mapper_) {
    CV_ASSIGN_OR_RETURN(mapper_, getter_->ToRESTMapper());
  }
  return mapper_;
}

Result<rest::DiscoveryPtr> Factory::CachedDiscovery() const {
  std::lock_guard<std::mutex> l(mu_);
  if (!discovery_) {
    CV_ASSIGN_OR_RETURN(discovery_, getter_->ToDiscoveryClient());
  }
  return discovery_;
}

const rest::clientcmd::ClientConfigLoader& Factory::ToRawKubeConfigLoader() const {
  return getter_->ToRawKubeConfigLoader();
}

Result<std::pair<std::string, bool>> Factory::Namespace() const {
  return getter_->ToRawKubeConfigLoader().Namespace();
}

Result<std::shared_ptr<rest::DynamicClient>> Factory::DynamicClient() const {
  CV_ASSIGN_OR_RETURN(auto config, ToRESTConfig());
  return rest::DynamicClient::NewForConfig(config);
}

Result<std::shared_ptr<rest::RESTClient>> Factory::UnversionedRESTClient() const {
  CV_ASSIGN_OR_RETURN(auto config, ToRESTConfig());
  return rest::RESTClient::UnversionedFor(config);
}

Result<std::shared_ptr<rest::RESTClient>> Factory::ClientForMapping(const rest::RESTMapping& mapping) const {
  meta::GroupVersion gv{mapping.resource.Group, mapping.resource.Version};
  // The resource is not part of the key: deployments and replicasets of apps/v1 share one entry.
  std::string key = gv.String();
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = clients_.find(key);
    if (it != clients_.end()) return it->second.client->WithLimiter(it->second.limiter());
  }
  CV_ASSIGN_OR_RETURN(auto config, ToRESTConfig());
  config.group_version = gv;
  config.api_path = gv.Group.empty() ? "/api" : "/apis";
  CV_ASSIGN_OR_RETURN(auto client, rest::RESTClient::For(config));
  // Each call's client paces itself (a new bucket of the configuration's
  // rate, unless it names a shared limiter); the transport is shared.
  Paced paced{client, [qps = config.qps, burst = config.burst, own = config.rate_limiter] {
                return rest::LimiterFor(qps, burst, own);
              }};
  // The lock was free while the client was built, so another thread may have stored this key by
  // now. emplace then keeps that entry, and this caller still gets the client it built.
  std::lock_guard<std::mutex> l(mu_);
  clients_.emplace(key, paced);
  return client;
}

Builder Factory::NewBuilder() const { return Builder(*this); }

}  // namespace cv::kubectl
