// decode(encode(x)) == x for randomly filled instances of every record of
// this group; the four groups together cover all 115 records.
#include "pkg/apis/cloud/v1alpha1/roundtrip_test_util.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

using Records = std::tuple<
    AmqpConfig,
    AuditLog,
    AutoScalingPolicy,
    BookKeeper,
    BookKeeperNodeResourceSpec,
    BookKeeperSetReference,
    BookkeeperNodeResource,
    Broker,
    BrokerNodeResourceSpec,
    Condition,
    Config,
    DefaultNodeResource,
    Domain,
    DomainTLS,
    KafkaConfig,
    OAuth2Config,
    PoolMemberReference,
    PoolRef,
    ProtocolsConfig,
    PulsarCluster,
    PulsarClusterList,
    PulsarClusterSpec,
    PulsarClusterStatus,
    PulsarInstance,
    PulsarInstanceAuth,
    PulsarInstanceList,
    PulsarInstanceSpec,
    PulsarInstanceStatus,
    PulsarInstanceStatusAuth,
    PulsarInstanceStatusAuthOAuth2,
    PulsarServiceEndpoint,
    Taint,
    Toleration,
    ZooKeeperSetReference>;

TEST(RandomRoundTrips, PulsarRecords) {
  static_assert(std::tuple_size_v<Records> == 34);
  testing::RoundTripAll<Records>(20240607, 20);
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
