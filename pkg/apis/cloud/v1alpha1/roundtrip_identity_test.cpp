// decode(encode(x)) == x for randomly filled instances of every record of
// this group; the four groups together cover all 115 records.
#include "pkg/apis/cloud/v1alpha1/roundtrip_test_util.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

using Records = std::tuple<
    ClusterRoleBinding,
    ClusterRoleBindingList,
    ClusterRoleBindingSpec,
    ClusterRoleBindingStatus,
    Invitation,
    RoleBinding,
    RoleBindingList,
    RoleBindingSpec,
    RoleBindingStatus,
    RoleRef,
    ServiceAccount,
    ServiceAccountBinding,
    ServiceAccountBindingList,
    ServiceAccountBindingSpec,
    ServiceAccountBindingStatus,
    ServiceAccountList,
    ServiceAccountSpec,
    ServiceAccountStatus,
    Subject,
    User,
    UserList,
    UserName,
    UserSpec,
    UserStatus>;

TEST(RandomRoundTrips, IdentityRecords) {
  static_assert(std::tuple_size_v<Records> == 24);
  testing::RoundTripAll<Records>(20240609, 20);
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
