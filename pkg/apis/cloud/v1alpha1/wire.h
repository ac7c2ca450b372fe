#pragma once
// Protocol Buffers form of the cloud.corvane.io/v1alpha1 records: the 115
// messages of the schema package corvane.cloud.v1alpha1 (generated.proto).
//
// Every record of the version is a message under the form tag v1alpha1::Form:
//   cv::proto::Size<v1alpha1::Form>(cluster)
//   cv::proto::Marshal<v1alpha1::Form>(cluster)        -> Result<std::vector<uint8_t>>
//   cv::proto::MarshalTo<v1alpha1::Form>(cluster, buf) -> Result<size_t>
//   cv::proto::String<v1alpha1::Form>(cluster)
//   cv::proto::Unmarshal<v1alpha1::Form>(cluster, bytes) -> Result<void>
// The codec walks the wire tables of wire_tables.h; nothing looks a schema up
// at run time.

#include <tuple>

#include "pkg/apis/cloud/model/common.h"
#include "pkg/apis/cloud/model/identity.h"
#include "pkg/apis/cloud/model/organization.h"
#include "pkg/apis/cloud/model/pool.h"
#include "pkg/apis/cloud/model/pulsar.h"
#include "pkg/apis/cloud/v1alpha1/form.h"
#include "platform/proto/message.h"
#include "platform/proto/meta/wire.h"

namespace cv::apis::cloud::v1alpha1 {

// The schema file's name and compressed descriptor.
const proto::SchemaFile& ProtoSchema();

// The codec's two decoding error values; the decoders return these very
// values, so a caller can tell them by identity.
extern const ErrorId WireNegativeLengthError;   // "proto: negative length found during unmarshaling"
extern const ErrorId WireIntegerOverflowError;  // "proto: integer overflow"

// Registers the platform's messages (once), then every message of the version
// in the order of the schema's message list with its map entries right after
// it, then the compressed schema. Called from the start-up init; runs once,
// and the registry fills its tables at the first lookup.
void RegisterProto();

// The 115 message types, in the order of the schema's message list.
using ProtoMessages = std::tuple<
    model::AmqpConfig,
    model::AuditLog,
    model::AutoScalingPolicy,
    model::AwsPoolMemberSpec,
    model::BillingAccountSpec,
    model::BookKeeper,
    model::BookKeeperNodeResourceSpec,
    model::BookKeeperSetReference,
    model::BookkeeperNodeResource,
    model::Broker,
    model::BrokerNodeResourceSpec,
    model::ClusterRoleBinding,
    model::ClusterRoleBindingList,
    model::ClusterRoleBindingSpec,
    model::ClusterRoleBindingStatus,
    model::Condition,
    model::Config,
    model::DefaultNodeResource,
    model::Domain,
    model::DomainTLS,
    model::ExecConfig,
    model::ExecEnvVar,
    model::GCloudOrganizationSpec,
    model::GCloudPoolMemberSpec,
    model::GCloudPoolSpec,
    model::GenericPoolMemberSpec,
    model::InstalledCSV,
    model::Invitation,
    model::KafkaConfig,
    model::MasterAuth,
    model::OAuth2Config,
    model::Organization,
    model::OrganizationList,
    model::OrganizationSpec,
    model::OrganizationStatus,
    model::OrganizationStripe,
    model::OrganizationSuger,
    model::Pool,
    model::PoolList,
    model::PoolMember,
    model::PoolMemberIstioGatewaySelector,
    model::PoolMemberIstioGatewaySpec,
    model::PoolMemberIstioGatewayTls,
    model::PoolMemberIstioSpec,
    model::PoolMemberList,
    model::PoolMemberMonitoring,
    model::PoolMemberPagerDutySpec,
    model::PoolMemberPagerDutyStatus,
    model::PoolMemberPulsarSpec,
    model::PoolMemberPulsarSpecCatalog,
    model::PoolMemberPulsarSpecChannel,
    model::PoolMemberReference,
    model::PoolMemberSpec,
    model::PoolMemberStatus,
    model::PoolOption,
    model::PoolOptionList,
    model::PoolOptionLocation,
    model::PoolOptionSpec,
    model::PoolOptionStatus,
    model::PoolRef,
    model::PoolSpec,
    model::PoolStatus,
    model::ProtocolsConfig,
    model::PulsarCluster,
    model::PulsarClusterList,
    model::PulsarClusterSpec,
    model::PulsarClusterStatus,
    model::PulsarInstance,
    model::PulsarInstanceAuth,
    model::PulsarInstanceList,
    model::PulsarInstanceSpec,
    model::PulsarInstanceStatus,
    model::PulsarInstanceStatusAuth,
    model::PulsarInstanceStatusAuthOAuth2,
    model::PulsarServiceEndpoint,
    model::RoleBinding,
    model::RoleBindingList,
    model::RoleBindingSpec,
    model::RoleBindingStatus,
    model::RoleRef,
    model::Secret,
    model::SecretList,
    model::SecretReference,
    model::SecretSpec,
    model::SecretStatus,
    model::SelfRegistration,
    model::SelfRegistrationAws,
    model::SelfRegistrationList,
    model::SelfRegistrationSpec,
    model::SelfRegistrationStatus,
    model::SelfRegistrationStripe,
    model::SelfRegistrationSuger,
    model::ServiceAccount,
    model::ServiceAccountBinding,
    model::ServiceAccountBindingList,
    model::ServiceAccountBindingSpec,
    model::ServiceAccountBindingStatus,
    model::ServiceAccountList,
    model::ServiceAccountSpec,
    model::ServiceAccountStatus,
    model::SharingConfig,
    model::StripeSubscription,
    model::StripeSubscriptionList,
    model::StripeSubscriptionSpec,
    model::StripeSubscriptionStatus,
    model::Subject,
    model::SubscriptionItem,
    model::Taint,
    model::Toleration,
    model::User,
    model::UserList,
    model::UserName,
    model::UserSpec,
    model::UserStatus,
    model::ZooKeeperSetReference>;

}  // namespace cv::apis::cloud::v1alpha1

CV_PROTO_WIRE_ERRORS(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::v1alpha1::WireNegativeLengthError,
                     ::cv::apis::cloud::v1alpha1::WireIntegerOverflowError);

CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::AmqpConfig);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::AuditLog);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::AutoScalingPolicy);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::AwsPoolMemberSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::BillingAccountSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::BookKeeper);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::BookKeeperNodeResourceSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::BookKeeperSetReference);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::BookkeeperNodeResource);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::Broker);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::BrokerNodeResourceSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ClusterRoleBinding);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ClusterRoleBindingList);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ClusterRoleBindingSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ClusterRoleBindingStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::Condition);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::Config);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::DefaultNodeResource);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::Domain);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::DomainTLS);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ExecConfig);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ExecEnvVar);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::GCloudOrganizationSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::GCloudPoolMemberSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::GCloudPoolSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::GenericPoolMemberSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::InstalledCSV);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::Invitation);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::KafkaConfig);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::MasterAuth);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::OAuth2Config);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::Organization);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::OrganizationList);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::OrganizationSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::OrganizationStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::OrganizationStripe);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::OrganizationSuger);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::Pool);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolList);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMember);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMemberIstioGatewaySelector);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMemberIstioGatewaySpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMemberIstioGatewayTls);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMemberIstioSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMemberList);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMemberMonitoring);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMemberPagerDutySpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMemberPagerDutyStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMemberPulsarSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMemberPulsarSpecCatalog);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMemberPulsarSpecChannel);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMemberReference);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMemberSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolMemberStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolOption);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolOptionList);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolOptionLocation);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolOptionSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolOptionStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolRef);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PoolStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ProtocolsConfig);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PulsarCluster);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PulsarClusterList);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PulsarClusterSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PulsarClusterStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PulsarInstance);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PulsarInstanceAuth);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PulsarInstanceList);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PulsarInstanceSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PulsarInstanceStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PulsarInstanceStatusAuth);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PulsarInstanceStatusAuthOAuth2);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::PulsarServiceEndpoint);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::RoleBinding);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::RoleBindingList);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::RoleBindingSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::RoleBindingStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::RoleRef);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::Secret);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::SecretList);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::SecretReference);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::SecretSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::SecretStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::SelfRegistration);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::SelfRegistrationAws);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::SelfRegistrationList);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::SelfRegistrationSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::SelfRegistrationStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::SelfRegistrationStripe);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::SelfRegistrationSuger);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ServiceAccount);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ServiceAccountBinding);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ServiceAccountBindingList);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ServiceAccountBindingSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ServiceAccountBindingStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ServiceAccountList);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ServiceAccountSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ServiceAccountStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::SharingConfig);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::StripeSubscription);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::StripeSubscriptionList);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::StripeSubscriptionSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::StripeSubscriptionStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::Subject);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::SubscriptionItem);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::Taint);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::Toleration);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::User);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::UserList);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::UserName);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::UserSpec);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::UserStatus);
CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::ZooKeeperSetReference);
