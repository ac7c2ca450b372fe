#pragma once
// The storage strategies of the internal cloud kinds: <Kind>Strategy over the
// framework's default storage strategy (with the kind's validation) and
// <Kind>StatusStrategy over its default status strategy.

#include <set>
#include <string>
#include <string_view>

#include "pkg/apis/cloud/types.h"
#include "platform/apiserver/field.h"
#include "platform/apiserver/strategy.h"

namespace cv::apis::cloud {

using apiserver::Context;
using apiserver::field::ErrorList;

// The only namespaces a service-account subject of a ClusterRoleBinding may lie in.
inline constexpr std::string_view ReservedNamespaces[] = {"cv-system", "corvane"};

// A kind's two strategy types. VALIDATES: the strategy has a Validate of its
// own; SCOPED: whether both answer namespace-scoped.
#define CV_CLOUD_STRATEGIES(Kind, VALIDATES, SCOPED)                                           \
  class Kind##Strategy : public apiserver::StorageStrategy {                                 \
   public:                                                                                   \
    explicit Kind##Strategy(const apiserver::DefaultStrategyRefs& d) : StorageStrategy(d) {} \
    bool NamespaceScoped() const override { return SCOPED; }                                 \
    CV_CLOUD_VALIDATE_##VALIDATES                                                            \
  };                                                                                         \
  class Kind##StatusStrategy : public apiserver::StatusStrategy {                           \
   public:                                                                                   \
    explicit Kind##StatusStrategy(const apiserver::DefaultStrategyRefs& d) : StatusStrategy(d) {} \
    bool NamespaceScoped() const override { return SCOPED; }                                 \
  };
#define CV_CLOUD_VALIDATE_true ErrorList Validate(const Context& ctx, const meta::Object& obj) const override;
#define CV_CLOUD_VALIDATE_false

CV_CLOUD_STRATEGIES(AWSSubscription, true, false)
CV_CLOUD_STRATEGIES(BookKeeperSet, true, true)
CV_CLOUD_STRATEGIES(BookKeeperSetOption, false, true)
CV_CLOUD_STRATEGIES(ClusterRoleBinding, true, false)
CV_CLOUD_STRATEGIES(MonitorSet, true, true)
CV_CLOUD_STRATEGIES(Organization, true, false)
CV_CLOUD_STRATEGIES(Pool, true, true)
CV_CLOUD_STRATEGIES(PoolOption, false, true)
CV_CLOUD_STRATEGIES(PulsarCluster, true, true)
CV_CLOUD_STRATEGIES(PulsarInstance, true, true)
CV_CLOUD_STRATEGIES(RoleBinding, true, true)
CV_CLOUD_STRATEGIES(Secret, true, true)
CV_CLOUD_STRATEGIES(ServiceAccount, true, true)
CV_CLOUD_STRATEGIES(ServiceAccountBinding, true, true)
CV_CLOUD_STRATEGIES(StripeSubscription, true, true)
CV_CLOUD_STRATEGIES(User, true, true)
CV_CLOUD_STRATEGIES(ZooKeeperSet, true, true)
CV_CLOUD_STRATEGIES(ZooKeeperSetOption, false, true)

#undef CV_CLOUD_VALIDATE_true
#undef CV_CLOUD_VALIDATE_false
#undef CV_CLOUD_STRATEGIES

// PoolMember validates on update too, and its parts one by one.
class PoolMemberStrategy : public apiserver::StorageStrategy {
 public:
  explicit PoolMemberStrategy(const apiserver::DefaultStrategyRefs& d) : StorageStrategy(d) {}
  ErrorList Validate(const Context& ctx, const meta::Object& obj) const override;
  // Validate of the new object; the stored one is not read.
  ErrorList ValidateUpdate(const Context& ctx, const meta::Object& obj, const meta::Object& old) const override;

  ErrorList ValidateDomains(const Context& ctx, const PoolMember& pm) const;
  ErrorList ValidateGCloud(const Context& ctx, const PoolMember& pm) const;
  ErrorList ValidateAws(const Context& ctx, const PoolMember& pm) const;
  ErrorList ValidateGeneric(const Context& ctx, const PoolMember& pm) const;
  ErrorList ValidateMonitoring(const Context& ctx, const PoolMember& pm) const;
  // The errors of one taint at `path`; adds its key to `keys`.
  ErrorList ValidateTaint(const Context& ctx, std::set<std::string>& keys, const apiserver::field::Path& path,
                          const Taint& taint) const;
};

class PoolMemberStatusStrategy : public apiserver::StatusStrategy {
 public:
  explicit PoolMemberStatusStrategy(const apiserver::DefaultStrategyRefs& d) : StatusStrategy(d) {}
};

}  // namespace cv::apis::cloud
