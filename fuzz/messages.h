/*
 * Turns a first input byte into a choice: an index into the run-time list of registered messages,
 * or into a compile-time tuple of kinds. The fuzz targets and the seed writer must index the same
 * order, because a seed stores only the position. Moving an entry therefore makes existing seeds
 * stand for other types.
 */
#pragma once
// What the targets that pick by their first byte choose from, shared with
// the seed writer: the registered messages in registration order, and the
// kinds of the typed JSON decoder.

#include <string>
#include <tuple>
#include <vector>

#include "pkg/apis/authorization/v1alpha1/families.h"
#include "pkg/apis/billing/v1alpha1/families.h"
#include "pkg/apis/cloud/v1alpha1/types.h"
#include "pkg/apis/cloud/v1alpha1/families.h"
#include "pkg/apis/cloud/v1alpha2/families.h"
#include "pkg/apis/flink/v1alpha1/families.h"
#include "platform/proto/registry.h"

namespace cv::fuzz {

inline const std::vector<const proto::MessageInfo*>& Messages() {
  static const std::vector<const proto::MessageInfo*> all = [] {
    // The order of these calls sets the indexes; a group added after the last leaves the earlier
    // ones as they are.
    apis::authorization::v1alpha1::RegisterProto();
    apis::cloud::v1alpha1::RegisterProto();
    apis::billing::v1alpha1::RegisterProto();
    apis::flink::v1alpha1::RegisterProto();
    apis::cloud::v1alpha2::RegisterProto();
    std::vector<const proto::MessageInfo*> out;
    for (const std::string& name : proto::Registry::Global().Names()) {
      // A name that finds no message takes no index, so the entries are non-null.
      if (const auto* m = proto::Registry::Global().FindMessage(name)) out.push_back(m);
    }
    return out;
  }();
  return all;
}

namespace v1 = apis::cloud::v1alpha1;
using Kinds = std::tuple<
    v1::PulsarInstance, v1::PulsarInstanceList, v1::PulsarCluster, v1::PulsarClusterList, v1::Pool,
    v1::PoolList, v1::PoolMember, v1::PoolMemberList, v1::PoolOption, v1::PoolOptionList, v1::ServiceAccount,
    v1::ServiceAccountList, v1::ServiceAccountBinding, v1::ServiceAccountBindingList, v1::RoleBinding,
    v1::RoleBindingList, v1::ClusterRoleBinding, v1::ClusterRoleBindingList, v1::User, v1::UserList,
    v1::Organization, v1::OrganizationList, v1::Secret, v1::SecretList, v1::SelfRegistration,
    v1::SelfRegistrationList, v1::StripeSubscription, v1::StripeSubscriptionList>;

}  // namespace cv::fuzz
