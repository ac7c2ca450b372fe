#pragma once
// The informer of the subscription intents of one namespace (all namespaces
// when empty), fed by the billing group client of a client set.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "pkg/client/clientset_generated/clientset/clientset.h"
#include "platform/meta/options.h"
#include "platform/rest/informer.h"

namespace cv::client::informers::billing::v1alpha1 {

// Changes the list options of every list and watch in place.
using TweakListOptionsFunc = std::function<void(meta::ListOptions&)>;

// Nothing is sent until the informer runs. `tweak` may be null.
std::unique_ptr<rest::cache::SharedIndexInformer> NewFilteredSubscriptionIntentInformer(
    std::shared_ptr<clientset::Interface> client, std::string ns, std::chrono::milliseconds resync,
    rest::cache::Indexers indexers, TweakListOptionsFunc tweak);

}  // namespace cv::client::informers::billing::v1alpha1
