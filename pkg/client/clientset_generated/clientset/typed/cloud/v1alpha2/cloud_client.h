/*
 * Declares the access point for the cloud v1alpha2 resources: an abstract interface and the final
 * class that implements it over one shared group client. A caller gets the class from
 * NewForConfig, or wraps a group client it already holds, then asks an accessor for the typed
 * client of one resource and sends requests through that. The accessors are const and return a
 * typed client owned by the caller.
 */
#pragma once
// The typed clients of cloud.corvane.io/v1alpha2.

#include <memory>
#include <string_view>

#include "pkg/apis/cloud/v1alpha2/types.h"
#include "platform/base/error.h"
#include "platform/rest/client.h"
#include "platform/rest/config.h"
#include "platform/rest/typed.h"

namespace cv::client::clientset::typed::cloud::v1alpha2 {

namespace api = ::cv::apis::cloud::v1alpha2;

using AWSSubscriptionInterface = rest::typed::ResourceInterface<api::AWSSubscription, api::AWSSubscriptionList>;
using BookKeeperSetInterface = rest::typed::ResourceInterface<api::BookKeeperSet, api::BookKeeperSetList>;
using BookKeeperSetOptionInterface =
    rest::typed::ResourceInterface<api::BookKeeperSetOption, api::BookKeeperSetOptionList>;
using MonitorSetInterface = rest::typed::ResourceInterface<api::MonitorSet, api::MonitorSetList>;
using ZooKeeperSetInterface = rest::typed::ResourceInterface<api::ZooKeeperSet, api::ZooKeeperSetList>;
using ZooKeeperSetOptionInterface =
    rest::typed::ResourceInterface<api::ZooKeeperSetOption, api::ZooKeeperSetOptionList>;

// Code that depends on this type instead of the concrete client can be given another
// implementation, for instance in a test.
class CloudV1alpha2Interface {
 public:
  // Virtual because an implementation may be destroyed through a pointer to this interface.
  virtual ~CloudV1alpha2Interface() = default;
  // Takes no namespace, unlike the other resource accessors: a list request goes to
  // /apis/cloud.corvane.io/v1alpha2/awssubscriptions, with no namespaces part.
  virtual std::unique_ptr<AWSSubscriptionInterface> AWSSubscriptions() const = 0;
  // The namespace is fixed here, not per request: with ns "org", getting "x" asks for
  // namespaces/org/bookkeepersetoptions/x below the group version's path.
  virtual std::unique_ptr<BookKeeperSetOptionInterface> BookKeeperSetOptions(std::string_view ns) const = 0;
  virtual std::unique_ptr<BookKeeperSetInterface> BookKeeperSets(std::string_view ns) const = 0;
  virtual std::unique_ptr<MonitorSetInterface> MonitorSets(std::string_view ns) const = 0;
  // The group version's REST interface; null when the group client is absent.
  virtual std::shared_ptr<rest::RESTClient> RESTClient() const = 0;
  virtual std::unique_ptr<ZooKeeperSetOptionInterface> ZooKeeperSetOptions(std::string_view ns) const = 0;
  virtual std::unique_ptr<ZooKeeperSetInterface> ZooKeeperSets(std::string_view ns) const = 0;
};

class CloudV1alpha2Client final : public CloudV1alpha2Interface {
 public:
  // A client of a copy of `config` with the group's defaults (the caller's
  // configuration is unchanged); the REST client's error is returned as it is.
  static Result<std::shared_ptr<CloudV1alpha2Client>> NewForConfig(const rest::Config& config);
  // Accepts a null group without complaint; RESTClient then returns null.
  explicit CloudV1alpha2Client(std::shared_ptr<const rest::typed::GroupClient> group) : group_(std::move(group)) {}

  std::unique_ptr<AWSSubscriptionInterface> AWSSubscriptions() const override;
  std::unique_ptr<BookKeeperSetOptionInterface> BookKeeperSetOptions(std::string_view ns) const override;
  std::unique_ptr<BookKeeperSetInterface> BookKeeperSets(std::string_view ns) const override;
  std::unique_ptr<MonitorSetInterface> MonitorSets(std::string_view ns) const override;
  std::shared_ptr<rest::RESTClient> RESTClient() const override;
  std::unique_ptr<ZooKeeperSetOptionInterface> ZooKeeperSetOptions(std::string_view ns) const override;
  std::unique_ptr<ZooKeeperSetInterface> ZooKeeperSets(std::string_view ns) const override;

 private:
  // Held by shared ownership and as const, so several holders can use one group client and none
  // can change it through this pointer.
  std::shared_ptr<const rest::typed::GroupClient> group_;
};

// The configuration defaults of the group (SetConfigDefaults for cloud.corvane.io/v1alpha2).
void setConfigDefaults(rest::Config& config);

}  // namespace cv::client::clientset::typed::cloud::v1alpha2
