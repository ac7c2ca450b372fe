/*
 * Declares how callers reach the cloud v1alpha1 resources: an abstract interface with one accessor
 * per resource, and a final class that implements it over a shared group client. An accessor
 * returns a new typed client, bound to the namespace it was given, or to none for cluster-scoped
 * kinds. The accessor definitions are generated from records.def, so the names here have to follow
 * its pattern: kind Pool needs PoolInterface, PoolList and Pools. A scope flag that disagrees with
 * a signature here fails to compile.
 */
#pragma once
// The typed clients of cloud.corvane.io/v1alpha1.

#include <memory>
#include <string_view>

#include "pkg/apis/cloud/v1alpha1/types.h"
#include "platform/base/error.h"
#include "platform/rest/client.h"
#include "platform/rest/config.h"
#include "platform/rest/typed.h"

namespace cv::client::clientset::typed::cloud::v1alpha1 {

namespace api = ::cv::apis::cloud::v1alpha1;

using ClusterRoleBindingInterface = rest::typed::ResourceInterface<api::ClusterRoleBinding, api::ClusterRoleBindingList>;
using OrganizationInterface = rest::typed::ResourceInterface<api::Organization, api::OrganizationList>;
using PoolInterface = rest::typed::ResourceInterface<api::Pool, api::PoolList>;
using PoolMemberInterface = rest::typed::ResourceInterface<api::PoolMember, api::PoolMemberList>;
using PoolOptionInterface = rest::typed::ResourceInterface<api::PoolOption, api::PoolOptionList>;
using PulsarClusterInterface = rest::typed::ResourceInterface<api::PulsarCluster, api::PulsarClusterList>;
using PulsarInstanceInterface = rest::typed::ResourceInterface<api::PulsarInstance, api::PulsarInstanceList>;
using RoleBindingInterface = rest::typed::ResourceInterface<api::RoleBinding, api::RoleBindingList>;
using SecretInterface = rest::typed::ResourceInterface<api::Secret, api::SecretList>;
using SelfRegistrationInterface = rest::typed::ResourceInterface<api::SelfRegistration, api::SelfRegistrationList>;
using ServiceAccountBindingInterface =
    rest::typed::ResourceInterface<api::ServiceAccountBinding, api::ServiceAccountBindingList>;
using ServiceAccountInterface = rest::typed::ResourceInterface<api::ServiceAccount, api::ServiceAccountList>;
using StripeSubscriptionInterface =
    rest::typed::ResourceInterface<api::StripeSubscription, api::StripeSubscriptionList>;
using UserInterface = rest::typed::ResourceInterface<api::User, api::UserList>;

// Callers that hold this type can be given another implementation. A new kind needs an alias
// above, a pure virtual here, an override in CloudV1alpha1Client and a record for the definition.
class CloudV1alpha1Interface {
 public:
  // Virtual because an implementation may be destroyed through this type.
  virtual ~CloudV1alpha1Interface() = default;
  // Cluster-scoped, like Organizations and SelfRegistrations, so there is no namespace to give.
  virtual std::unique_ptr<ClusterRoleBindingInterface> ClusterRoleBindings() const = 0;
  virtual std::unique_ptr<OrganizationInterface> Organizations() const = 0;
  // ns decides the request path, whatever namespace an object carries: Pools("S") updates N at
  // /namespaces/S/pools/N. An empty ns lists across namespaces, but fails for create, get, update
  // and delete.
  virtual std::unique_ptr<PoolMemberInterface> PoolMembers(std::string_view ns) const = 0;
  virtual std::unique_ptr<PoolOptionInterface> PoolOptions(std::string_view ns) const = 0;
  virtual std::unique_ptr<PoolInterface> Pools(std::string_view ns) const = 0;
  virtual std::unique_ptr<PulsarClusterInterface> PulsarClusters(std::string_view ns) const = 0;
  virtual std::unique_ptr<PulsarInstanceInterface> PulsarInstances(std::string_view ns) const = 0;
  // The group version's REST interface; null when the group client is absent.
  virtual std::shared_ptr<rest::RESTClient> RESTClient() const = 0;
  virtual std::unique_ptr<RoleBindingInterface> RoleBindings(std::string_view ns) const = 0;
  virtual std::unique_ptr<SecretInterface> Secrets(std::string_view ns) const = 0;
  virtual std::unique_ptr<SelfRegistrationInterface> SelfRegistrations() const = 0;
  virtual std::unique_ptr<ServiceAccountBindingInterface> ServiceAccountBindings(std::string_view ns) const = 0;
  virtual std::unique_ptr<ServiceAccountInterface> ServiceAccounts(std::string_view ns) const = 0;
  virtual std::unique_ptr<StripeSubscriptionInterface> StripeSubscriptions(std::string_view ns) const = 0;
  virtual std::unique_ptr<UserInterface> Users(std::string_view ns) const = 0;
};

// Its one field is the group client, and the accessors are const, so calling them leaves the
// client itself unchanged.
class CloudV1alpha1Client final : public CloudV1alpha1Interface {
 public:
  // A client of a copy of `config` with the group's defaults (the caller's
  // configuration is unchanged); the REST client's error is returned as it is.
  static Result<std::shared_ptr<CloudV1alpha1Client>> NewForConfig(const rest::Config& config);
  // Takes a group client that is already built; NewForConfig is the way in from a configuration.
  // With a null group, RESTClient returns null.
  explicit CloudV1alpha1Client(std::shared_ptr<const rest::typed::GroupClient> group) : group_(std::move(group)) {}

  // These overrides must keep the parameter lists that the scope flags in records.def produce:
  // none for false, one std::string_view for true.
  std::unique_ptr<ClusterRoleBindingInterface> ClusterRoleBindings() const override;
  std::unique_ptr<OrganizationInterface> Organizations() const override;
  std::unique_ptr<PoolMemberInterface> PoolMembers(std::string_view ns) const override;
  std::unique_ptr<PoolOptionInterface> PoolOptions(std::string_view ns) const override;
  std::unique_ptr<PoolInterface> Pools(std::string_view ns) const override;
  std::unique_ptr<PulsarClusterInterface> PulsarClusters(std::string_view ns) const override;
  std::unique_ptr<PulsarInstanceInterface> PulsarInstances(std::string_view ns) const override;
  std::shared_ptr<rest::RESTClient> RESTClient() const override;
  std::unique_ptr<RoleBindingInterface> RoleBindings(std::string_view ns) const override;
  std::unique_ptr<SecretInterface> Secrets(std::string_view ns) const override;
  std::unique_ptr<SelfRegistrationInterface> SelfRegistrations() const override;
  std::unique_ptr<ServiceAccountBindingInterface> ServiceAccountBindings(std::string_view ns) const override;
  std::unique_ptr<ServiceAccountInterface> ServiceAccounts(std::string_view ns) const override;
  std::unique_ptr<StripeSubscriptionInterface> StripeSubscriptions(std::string_view ns) const override;
  std::unique_ptr<UserInterface> Users(std::string_view ns) const override;

 private:
  // Passed to each resource client the accessors create, so requests for different kinds go
  // through one group client.
  std::shared_ptr<const rest::typed::GroupClient> group_;
};

// The configuration defaults of the group (SetConfigDefaults for cloud.corvane.io/v1alpha1).
void setConfigDefaults(rest::Config& config);

}  // namespace cv::client::clientset::typed::cloud::v1alpha1
