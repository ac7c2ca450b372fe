// decode(encode(x)) == x for randomly filled instances of every record of
// this group; the four groups together cover all 115 records.
#include "pkg/apis/cloud/v1alpha1/roundtrip_test_util.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

using Records = std::tuple<
    AwsPoolMemberSpec,
    ExecConfig,
    ExecEnvVar,
    GCloudPoolMemberSpec,
    GCloudPoolSpec,
    GenericPoolMemberSpec,
    InstalledCSV,
    MasterAuth,
    Pool,
    PoolList,
    PoolMember,
    PoolMemberIstioGatewaySelector,
    PoolMemberIstioGatewaySpec,
    PoolMemberIstioGatewayTls,
    PoolMemberIstioSpec,
    PoolMemberList,
    PoolMemberMonitoring,
    PoolMemberPagerDutySpec,
    PoolMemberPagerDutyStatus,
    PoolMemberPulsarSpec,
    PoolMemberPulsarSpecCatalog,
    PoolMemberPulsarSpecChannel,
    PoolMemberSpec,
    PoolMemberStatus,
    PoolOption,
    PoolOptionList,
    PoolOptionLocation,
    PoolOptionSpec,
    PoolOptionStatus,
    PoolSpec,
    PoolStatus,
    SecretReference,
    SharingConfig>;

TEST(RandomRoundTrips, PoolRecords) {
  static_assert(std::tuple_size_v<Records> == 33);
  testing::RoundTripAll<Records>(20240608, 20);
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
