/*
 * Describes the version's messages to the codec, each as a compile-time specialization of
 * cv::proto::Wire for one model record and the tag Form. A table ties record members to field
 * numbers and names; with no encoding code per message, what goes on the wire follows from these
 * rows and the member types. Rows stand in declaration order, while the bytes expected in
 * wire_examples.h go by ascending number, so the two orders must be kept apart. A field number
 * identifies data already encoded: changing or reusing one makes older bytes decode wrongly. A
 * specialization has to be visible before the codec is instantiated for its record.
 */
#pragma once
// Wire tables of the cloud.corvane.io/v1alpha1 messages: per message its full
// name, its index in the schema's message list and its fields in declaration
// order (member, number, schema name, record field name, flags). Included only
// by the codec's own translation units and tests.

#include <string_view>
#include <tuple>

#include "pkg/apis/cloud/v1alpha1/wire.h"

// Opens the specialization and leaves the tuple's brace open for the rows. NAME serves as the
// record type and, stringized, as the end of the full name: Pool gives
// "corvane.cloud.v1alpha1.Pool". INDEX runs from 0 to 114 in table order, sorted by byte value, so
// a message inserted in the middle shifts every later index. File() is a function, so the schema
// is fetched when asked for and plays no part in the constants. Qualified names let the tables
// stand outside any namespace.
#define CV_WIRE_TABLE(NAME, INDEX)                                                          \
  template <>                                                                               \
  struct cv::proto::Wire<::cv::apis::cloud::model::NAME, ::cv::apis::cloud::v1alpha1::Form> { \
    using R = ::cv::apis::cloud::model::NAME;                                               \
    static constexpr std::string_view kFullName = "corvane.cloud.v1alpha1." #NAME;          \
    static constexpr int kIndex = INDEX;                                                    \
    static const SchemaFile& File() { return ::cv::apis::cloud::v1alpha1::ProtoSchema(); }  \
    static constexpr auto kFields = std::tuple{
// Closes the tuple and the struct; the semicolon written after CV_WIRE_END ends the struct's
// declaration. A comma after the last row is allowed in a braced list, and a message without rows
// gets an empty tuple.
#define CV_WIRE_END \
  };                \
  }

CV_WIRE_TABLE(AmqpConfig, 0)
CV_WIRE_END;

// Each element repeats the key, empty ones included: two empty categories take four bytes, an
// empty list none. On the wire a list that is set but empty looks the same as an unset one.
CV_WIRE_TABLE(AuditLog, 1)
    Field{&R::Categories, 1, "categories", "Categories"},
CV_WIRE_END;

// MinReplicas is left out when unset, while MaxReplicas is written even as 0. A negative value
// takes a ten-byte varint, so a minimum of -1 costs 11 bytes with its key.
CV_WIRE_TABLE(AutoScalingPolicy, 2)
    Field{&R::MinReplicas, 1, "minReplicas", "MinReplicas"},
    Field{&R::MaxReplicas, 2, "maxReplicas", "MaxReplicas"},
CV_WIRE_END;

// The numbers jump from 1 to 5. All six strings are written even when empty, which makes the
// smallest encoding 12 bytes.
CV_WIRE_TABLE(AwsPoolMemberSpec, 3)
    Field{&R::Region, 1, "region", "Region"},
    Field{&R::ClusterName, 5, "clusterName", "ClusterName"},
    Field{&R::AdminRoleARN, 6, "adminRoleARN", "AdminRoleARN"},
    Field{&R::PermissionBoundaryARN, 7, "permissionBoundaryARN", "PermissionBoundaryARN"},
    Field{&R::AccessKeyID, 8, "accessKeyID", "AccessKeyID"},
    Field{&R::SecretAccessKey, 9, "secretAccessKey", "SecretAccessKey", cv::proto::kMasked},
CV_WIRE_END;

CV_WIRE_TABLE(BillingAccountSpec, 4)
    Field{&R::Email, 1, "email", "Email"},
CV_WIRE_END;

// With nothing set, just the image is written, as 1a 00; the other members are left out until
// present.
CV_WIRE_TABLE(BookKeeper, 5)
    Field{&R::Replicas, 1, "replicas", "Replicas"},
    Field{&R::ResourceSpec, 2, "resourceSpec", "ResourceSpec"},
    Field{&R::Image, 3, "image", "Image"},
    Field{&R::AutoScalingPolicy, 4, "autoScalingPolicy", "AutoScalingPolicy"},
    Field{&R::Resources, 5, "resources", "Resources"},
CV_WIRE_END;

CV_WIRE_TABLE(BookKeeperNodeResourceSpec, 6)
    Field{&R::NodeType, 1, "nodeType", "NodeType"},
    Field{&R::StorageSize, 2, "storageSize", "StorageSize"},
CV_WIRE_END;

CV_WIRE_TABLE(BookKeeperSetReference, 7)
    Field{&R::Namespace, 1, "namespace", "Namespace"},
    Field{&R::Name, 2, "name", "Name"},
CV_WIRE_END;

// Declared as 7, 5, 6 but encoded as 5, 6, 7. The default resource is held by value and appears
// even when empty; the disks are left out when unset.
CV_WIRE_TABLE(BookkeeperNodeResource, 8)
    Field{&R::DefaultNodeResource, 7, "defaultNodeResource", "DefaultNodeResource"},
    Field{&R::LedgerDisk, 5, "ledgerDisk", "LedgerDisk"},
    Field{&R::JournalDisk, 6, "journalDisk", "JournalDisk"},
CV_WIRE_END;

// Same members and numbers as BookKeeper, but the specialization is chosen by record type, so the
// rows have to be repeated.
CV_WIRE_TABLE(Broker, 9)
    Field{&R::Replicas, 1, "replicas", "Replicas"},
    Field{&R::ResourceSpec, 2, "resourceSpec", "ResourceSpec"},
    Field{&R::Image, 3, "image", "Image"},
    Field{&R::AutoScalingPolicy, 4, "autoScalingPolicy", "AutoScalingPolicy"},
    Field{&R::Resources, 5, "resources", "Resources"},
CV_WIRE_END;

CV_WIRE_TABLE(BrokerNodeResourceSpec, 10)
    Field{&R::NodeType, 1, "nodeType", "NodeType"},
CV_WIRE_END;

// The usual shape of an object: metadata, spec and status, all by value. A default binding is
// therefore 30 bytes: 2 + 16 of metadata, 2 + 8 of spec and 2 for the empty status. Field 1 is
// "metadata" in the schema but ObjectMeta in the record, so the row needs both strings.
CV_WIRE_TABLE(ClusterRoleBinding, 11)
    Field{&R::ObjectMeta, 1, "metadata", "ObjectMeta"},
    Field{&R::Spec, 2, "spec", "Spec"},
    Field{&R::Status, 3, "status", "Status"},
CV_WIRE_END;

// Field 2 repeats once per item. The list metadata is by value, so a list without items still has
// bytes; PoolList and PulsarClusterList take 8.
CV_WIRE_TABLE(ClusterRoleBindingList, 12)
    Field{&R::ListMeta, 1, "metadata", "ListMeta"},
    Field{&R::Items, 2, "items", "Items"},
CV_WIRE_END;

CV_WIRE_TABLE(ClusterRoleBindingSpec, 13)
    Field{&R::Subjects, 1, "subjects", "Subjects"},
    Field{&R::RoleRef, 2, "roleRef", "RoleRef"},
CV_WIRE_END;

CV_WIRE_TABLE(ClusterRoleBindingStatus, 14)
    Field{&R::Conditions, 1, "conditions", "Conditions"},
CV_WIRE_END;

// A zero LastTransitionTime is still written, as an empty message, so a default condition is five
// empty fields, 10 bytes.
CV_WIRE_TABLE(Condition, 15)
    Field{&R::Type, 1, "type", "Type"},
    Field{&R::Status, 2, "status", "Status"},
    Field{&R::Reason, 3, "reason", "Reason"},
    Field{&R::Message, 4, "message", "Message"},
    Field{&R::LastTransitionTime, 5, "lastTransitionTime", "LastTransitionTime"},
CV_WIRE_END;

// The map comes last in the record, but number 4 puts it ahead of protocols and the audit log in
// the bytes. The switches are optional bools with three states: unset (no bytes), false and true
// (two bytes each). A config with nothing set is 0 bytes long.
CV_WIRE_TABLE(Config, 16)
    Field{&R::WebsocketEnabled, 1, "websocketEnabled", "WebsocketEnabled"},
    Field{&R::FunctionEnabled, 2, "functionEnabled", "FunctionEnabled"},
    Field{&R::TransactionEnabled, 3, "transactionEnabled", "TransactionEnabled"},
    Field{&R::Protocols, 5, "protocols", "Protocols"},
    Field{&R::AuditLog, 6, "auditLog", "AuditLog"},
    Field{&R::Custom, 4, "custom", "Custom"},
CV_WIRE_END;

// The percentages are plain numbers, written even as 0; cpu and memory are left out when unset. A
// heap of 50 alone gives 18 32 20 00.
CV_WIRE_TABLE(DefaultNodeResource, 17)
    Field{&R::Cpu, 1, "cpu", "Cpu"},
    Field{&R::Memory, 2, "memory", "Memory"},
    Field{&R::HeapPercentage, 3, "heapPercentage", "HeapPercentage"},
    Field{&R::DirectPercentage, 4, "directPercentage", "DirectPercentage"},
CV_WIRE_END;

// TLS is optional. A TLS message of 127 bytes makes an otherwise empty domain 133 bytes, one of
// 128 makes it 135, because the length prefix grows along with the content.
CV_WIRE_TABLE(Domain, 18)
    Field{&R::Name, 1, "name", "Name"},
    Field{&R::Type, 2, "type", "Type"},
    Field{&R::TLS, 3, "tls", "TLS"},
CV_WIRE_END;

// The schema name is "name" although the member is CertificateName.
CV_WIRE_TABLE(DomainTLS, 19)
    Field{&R::CertificateName, 1, "name", "CertificateName"},
CV_WIRE_END;

CV_WIRE_TABLE(ExecConfig, 20)
    Field{&R::Command, 1, "command", "Command"},
    Field{&R::Args, 2, "args", "Args"},
    Field{&R::Env, 3, "env", "Env"},
    Field{&R::APIVersion, 4, "apiVersion", "APIVersion"},
CV_WIRE_END;

CV_WIRE_TABLE(ExecEnvVar, 21)
    Field{&R::Name, 1, "name", "Name"},
    Field{&R::Value, 2, "value", "Value"},
CV_WIRE_END;

CV_WIRE_TABLE(GCloudOrganizationSpec, 22)
    Field{&R::Project, 1, "project", "Project"},
CV_WIRE_END;

// Both node counts are written even when 0, so the empty message is 12 bytes. An initial count of
// -1 needs 11 bytes in place of 2, 21 in all.
CV_WIRE_TABLE(GCloudPoolMemberSpec, 23)
    Field{&R::Location, 1, "location", "Location"},
    Field{&R::InitialNodeCount, 2, "initialNodeCount", "InitialNodeCount"},
    Field{&R::MaxNodeCount, 3, "maxNodeCount", "MaxNodeCount"},
    Field{&R::MachineType, 4, "machineType", "MachineType"},
    Field{&R::Project, 5, "project", "Project"},
    Field{&R::ClusterName, 6, "clusterName", "ClusterName"},
CV_WIRE_END;

// Without fields, the message says something just by being present: PoolSpec writes 12 00 when it
// is set and nothing otherwise.
CV_WIRE_TABLE(GCloudPoolSpec, 24)
CV_WIRE_END;

CV_WIRE_TABLE(GenericPoolMemberSpec, 25)
    Field{&R::Location, 1, "location", "Location"},
    Field{&R::Endpoint, 2, "endpoint", "Endpoint"},
    Field{&R::MasterAuth, 3, "masterAuth", "MasterAuth"},
CV_WIRE_END;

CV_WIRE_TABLE(InstalledCSV, 26)
    Field{&R::Name, 1, "name", "Name"},
    Field{&R::Phase, 2, "phase", "Phase"},
CV_WIRE_END;

CV_WIRE_TABLE(Invitation, 27)
    Field{&R::Expiration, 1, "expiration", "Expiration"},
    Field{&R::Decision, 2, "decision", "Decision"},
CV_WIRE_END;

CV_WIRE_TABLE(KafkaConfig, 28)
CV_WIRE_END;

// Exec is declared fourth but numbered 6, so it is encoded after password and username. It is
// optional, and when present but empty it still holds two empty strings.
CV_WIRE_TABLE(MasterAuth, 29)
    Field{&R::ClientCertificate, 1, "clientCertificate", "ClientCertificate"},
    Field{&R::ClientKey, 2, "clientKey", "ClientKey", cv::proto::kMasked},
    Field{&R::ClusterCaCertificate, 3, "clusterCaCertificate", "ClusterCaCertificate"},
    Field{&R::Exec, 6, "exec", "Exec"},
    Field{&R::Password, 4, "password", "Password", cv::proto::kMasked},
    Field{&R::Username, 5, "username", "Username"},
CV_WIRE_END;

// The lifetime is optional, so 0 and unset differ: 0 takes two bytes, unset none. 3600 is 08 90
// 1c, since 3600 = 28 * 128 + 16.
CV_WIRE_TABLE(OAuth2Config, 30)
    Field{&R::TokenLifetimeSeconds, 1, "tokenLifetimeSeconds", "TokenLifetimeSeconds"},
CV_WIRE_END;

CV_WIRE_TABLE(Organization, 31)
    Field{&R::ObjectMeta, 1, "metadata", "ObjectMeta"},
    Field{&R::Spec, 2, "spec", "Spec"},
    Field{&R::Status, 3, "status", "Status"},
CV_WIRE_END;

CV_WIRE_TABLE(OrganizationList, 32)
    Field{&R::ListMeta, 1, "metadata", "ListMeta"},
    Field{&R::Items, 2, "items", "Items"},
CV_WIRE_END;

// Suger (12) and stripe (11) are declared among lower numbers, yet the bytes go by number, so an
// empty suger ends the message. Type, marketplace token, billing type and display name are plain
// strings and make the smallest encoding 8 bytes. The maps differ in value type: cloud features
// hold bools, metadata holds strings.
CV_WIRE_TABLE(OrganizationSpec, 33)
    Field{&R::Domains, 1, "domains", "Domains"},
    Field{&R::DefaultPoolRef, 2, "defaultPoolRef", "DefaultPoolRef"},
    Field{&R::Type, 3, "type", "Type"},
    Field{&R::GCloud, 4, "gcloud", "GCloud"},
    Field{&R::BillingAccount, 5, "billingAccount", "BillingAccount"},
    Field{&R::AWSMarketplaceToken, 6, "awsMarketplaceToken", "AWSMarketplaceToken", cv::proto::kMasked},
    Field{&R::Suger, 12, "suger", "Suger"},
    Field{&R::CloudFeature, 7, "cloudFeature", "CloudFeature"},
    Field{&R::BillingType, 8, "billingType", "BillingType"},
    Field{&R::Stripe, 11, "stripe", "Stripe"},
    Field{&R::DisplayName, 9, "displayName", "DisplayName"},
    Field{&R::Metadata, 10, "metadata", "Metadata"},
CV_WIRE_END;

CV_WIRE_TABLE(OrganizationStatus, 34)
    Field{&R::Conditions, 1, "conditions", "Conditions"},
    Field{&R::SubscriptionName, 2, "subscriptionName", "SubscriptionName"},
CV_WIRE_END;

// DaysUntilDue is optional: unset adds nothing, 0 adds 2 bytes and -30 adds 11, on top of 2 for
// the empty collection method.
CV_WIRE_TABLE(OrganizationStripe, 35)
    Field{&R::CollectionMethod, 1, "collectionMethod", "CollectionMethod"},
    Field{&R::DaysUntilDue, 2, "daysUntilDue", "DaysUntilDue"},
CV_WIRE_END;

CV_WIRE_TABLE(OrganizationSuger, 36)
    Field{&R::BuyerIDs, 1, "buyerIDs", "BuyerIDs"},
CV_WIRE_END;

CV_WIRE_TABLE(Pool, 37)
    Field{&R::ObjectMeta, 1, "metadata", "ObjectMeta"},
    Field{&R::Spec, 2, "spec", "Spec"},
    Field{&R::Status, 3, "status", "Status"},
CV_WIRE_END;

// An item costs its own size plus key and length. A default pool is 18 + 6 + 2 = 26 bytes, so two
// make 8 + 2 * (2 + 26) = 64.
CV_WIRE_TABLE(PoolList, 38)
    Field{&R::ListMeta, 1, "metadata", "ListMeta"},
    Field{&R::Items, 2, "items", "Items"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolMember, 39)
    Field{&R::ObjectMeta, 1, "metadata", "ObjectMeta"},
    Field{&R::Spec, 2, "spec", "Spec"},
    Field{&R::Status, 3, "status", "Status"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolMemberIstioGatewaySelector, 40)
    Field{&R::MatchLabels, 1, "matchLabels", "MatchLabels"},
CV_WIRE_END;

// Both members are written even when empty; the TLS message then holds its one empty string, so
// the spec takes 6 bytes.
CV_WIRE_TABLE(PoolMemberIstioGatewaySpec, 41)
    Field{&R::Selector, 1, "selector", "Selector"},
    Field{&R::TLS, 2, "tls", "TLS"},
CV_WIRE_END;

// The one field has number 2, so its key is 12, not 0a.
CV_WIRE_TABLE(PoolMemberIstioGatewayTls, 42)
    Field{&R::CertSecretName, 2, "certSecretName", "CertSecretName"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolMemberIstioSpec, 43)
    Field{&R::Revision, 1, "revision", "Revision"},
    Field{&R::Gateway, 2, "gateway", "Gateway"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolMemberList, 44)
    Field{&R::ListMeta, 1, "metadata", "ListMeta"},
    Field{&R::Items, 2, "items", "Items"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolMemberMonitoring, 45)
    Field{&R::Project, 1, "project", "Project"},
    Field{&R::VMinsertBackendServiceName, 2, "vminsertBackendServiceName", "VMinsertBackendServiceName"},
    Field{&R::VMagentSecretRef, 3, "vmagentSecretRef", "VMagentSecretRef"},
    Field{&R::VMTenant, 4, "vmTenant", "VMTenant"},
CV_WIRE_END;

// The record field name is "ServiceID" while the C++ member is ServiceId: the last string is a
// value of its own, not derived from the member.
CV_WIRE_TABLE(PoolMemberPagerDutySpec, 46)
    Field{&R::ServiceId, 1, "serviceId", "ServiceID"},
    Field{&R::ServiceType, 2, "serviceType", "ServiceType"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolMemberPagerDutyStatus, 47)
    Field{&R::RoutingKey, 1, "routingKey", "RoutingKey", cv::proto::kMasked},
CV_WIRE_END;

CV_WIRE_TABLE(PoolMemberPulsarSpec, 48)
    Field{&R::Catalog, 1, "catalog", "Catalog"},
    Field{&R::Channel, 2, "channel", "Channel"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolMemberPulsarSpecCatalog, 49)
    Field{&R::Image, 1, "image", "Image"},
    Field{&R::PollInterval, 2, "pollInterval", "PollInterval"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolMemberPulsarSpecChannel, 50)
    Field{&R::Name, 1, "name", "Name"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolMemberReference, 51)
    Field{&R::Namespace, 1, "namespace", "Namespace"},
    Field{&R::Name, 2, "name", "Name"},
CV_WIRE_END;

// An empty spec writes just type and pool name, 4 bytes; the other ten members are left out until
// set.
CV_WIRE_TABLE(PoolMemberSpec, 52)
    Field{&R::Type, 1, "type", "Type"},
    Field{&R::GCloud, 2, "gcloud", "GCloud"},
    Field{&R::Pulsar, 3, "pulsar", "Pulsar"},
    Field{&R::PoolName, 4, "poolName", "PoolName"},
    Field{&R::Domains, 5, "domains", "Domains"},
    Field{&R::Generic, 6, "generic", "Generic"},
    Field{&R::AWS, 7, "aws", "AWS"},
    Field{&R::Tessaloom, 8, "tessaloom", "Tessaloom"},
    Field{&R::Istio, 9, "istio", "Istio"},
    Field{&R::Taints, 10, "taints", "Taints"},
    Field{&R::Monitoring, 11, "monitoring", "Monitoring"},
    Field{&R::PagerDuty, 12, "pagerDuty", "PagerDuty"},
CV_WIRE_END;

// Generation and server version are written even at 0 or empty. Field 4 is "pagerduty" in the
// schema, while PoolMemberSpec has "pagerDuty"; keep each spelling as it stands.
CV_WIRE_TABLE(PoolMemberStatus, 53)
    Field{&R::ObservedGeneration, 1, "observedGeneration", "ObservedGeneration"},
    Field{&R::Conditions, 2, "conditions", "Conditions"},
    Field{&R::InstalledCSVs, 3, "installedCSVs", "InstalledCSVs"},
    Field{&R::PagerDuty, 4, "pagerduty", "PagerDuty"},
    Field{&R::ServerVersion, 5, "serverVersion", "ServerVersion"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolOption, 54)
    Field{&R::ObjectMeta, 1, "metadata", "ObjectMeta"},
    Field{&R::Spec, 2, "spec", "Spec"},
    Field{&R::Status, 3, "status", "Status"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolOptionList, 55)
    Field{&R::ListMeta, 1, "metadata", "ListMeta"},
    Field{&R::Items, 2, "items", "Items"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolOptionLocation, 56)
    Field{&R::Location, 1, "location", "Location"},
CV_WIRE_END;

// The member CloudType is "type" in the schema. The pool reference is by value, so an empty spec
// is 8 bytes. Features map names to bools, and false entries are kept: x=false adds 7 bytes.
CV_WIRE_TABLE(PoolOptionSpec, 57)
    Field{&R::CloudType, 1, "type", "CloudType"},
    Field{&R::PoolRef, 2, "poolRef", "PoolRef"},
    Field{&R::Locations, 3, "locations", "Locations"},
    Field{&R::Features, 4, "features", "Features"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolOptionStatus, 58)
    Field{&R::Conditions, 1, "conditions", "Conditions"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolRef, 59)
    Field{&R::Namespace, 1, "namespace", "Namespace"},
    Field{&R::Name, 2, "name", "Name"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolSpec, 60)
    Field{&R::Type, 1, "type", "Type"},
    Field{&R::GCloud, 2, "gcloud", "GCloud"},
    Field{&R::CloudFeature, 3, "cloudFeature", "CloudFeature"},
    Field{&R::Sharing, 4, "sharing", "Sharing"},
    Field{&R::DeploymentType, 5, "deploymentType", "DeploymentType"},
CV_WIRE_END;

CV_WIRE_TABLE(PoolStatus, 61)
    Field{&R::Conditions, 1, "conditions", "Conditions"},
CV_WIRE_END;

// Both members are messages without fields, so the encoding records just which are present:
// neither is 0 bytes, both are 4.
CV_WIRE_TABLE(ProtocolsConfig, 62)
    Field{&R::Kafka, 1, "kafka", "Kafka"},
    Field{&R::Amqp, 2, "amqp", "Amqp"},
CV_WIRE_END;

CV_WIRE_TABLE(PulsarCluster, 63)
    Field{&R::ObjectMeta, 1, "metadata", "ObjectMeta"},
    Field{&R::Spec, 2, "spec", "Spec"},
    Field{&R::Status, 3, "status", "Status"},
CV_WIRE_END;

CV_WIRE_TABLE(PulsarClusterList, 64)
    Field{&R::ListMeta, 1, "metadata", "ListMeta"},
    Field{&R::Items, 2, "items", "Items"},
CV_WIRE_END;

CV_WIRE_TABLE(PulsarClusterSpec, 65)
    Field{&R::InstanceName, 1, "instanceName", "InstanceName"},
    Field{&R::Location, 2, "location", "Location"},
    Field{&R::PoolMemberRef, 3, "poolMemberRef", "PoolMemberRef"},
    Field{&R::ServiceEndpoints, 4, "serviceEndpoints", "ServiceEndpoints"},
    Field{&R::Broker, 5, "broker", "Broker"},
    Field{&R::BookKeeper, 6, "bookkeeper", "BookKeeper"},
    Field{&R::ZooKeeperSetRef, 7, "zooKeeperSetRef", "ZooKeeperSetRef"},
    Field{&R::BookKeeperSetRef, 8, "bookKeeperSetRef", "BookKeeperSetRef"},
    Field{&R::Config, 9, "config", "Config"},
    Field{&R::Tolerations, 10, "tolerations", "Tolerations"},
CV_WIRE_END;

CV_WIRE_TABLE(PulsarClusterStatus, 66)
    Field{&R::Conditions, 1, "conditions", "Conditions"},
CV_WIRE_END;

CV_WIRE_TABLE(PulsarInstance, 67)
    Field{&R::ObjectMeta, 1, "metadata", "ObjectMeta"},
    Field{&R::Spec, 2, "spec", "Spec"},
    Field{&R::Status, 3, "status", "Status"},
CV_WIRE_END;

CV_WIRE_TABLE(PulsarInstanceAuth, 68)
    Field{&R::Type, 1, "type", "Type"},
    Field{&R::OAuth2, 2, "oauth2", "OAuth2"},
CV_WIRE_END;

CV_WIRE_TABLE(PulsarInstanceList, 69)
    Field{&R::ListMeta, 1, "metadata", "ListMeta"},
    Field{&R::Items, 2, "items", "Items"},
CV_WIRE_END;

// PoolRef and auth are left out when unset while the strings between them are written, so an empty
// spec begins at field 2.
CV_WIRE_TABLE(PulsarInstanceSpec, 70)
    Field{&R::PoolRef, 1, "poolRef", "PoolRef"},
    Field{&R::AvailabilityMode, 2, "availabilityMode", "AvailabilityMode"},
    Field{&R::Plan, 3, "plan", "Plan"},
    Field{&R::Type, 4, "type", "Type"},
    Field{&R::Auth, 5, "auth", "Auth"},
CV_WIRE_END;

CV_WIRE_TABLE(PulsarInstanceStatus, 71)
    Field{&R::Auth, 1, "auth", "Auth"},
    Field{&R::Conditions, 2, "conditions", "Conditions"},
CV_WIRE_END;

CV_WIRE_TABLE(PulsarInstanceStatusAuth, 72)
    Field{&R::Type, 1, "type", "Type"},
    Field{&R::OAuth2, 2, "oauth2", "OAuth2"},
CV_WIRE_END;

CV_WIRE_TABLE(PulsarInstanceStatusAuthOAuth2, 73)
    Field{&R::IssuerURL, 1, "issuerURL", "IssuerURL"},
    Field{&R::Audience, 2, "audience", "Audience"},
CV_WIRE_END;

CV_WIRE_TABLE(PulsarServiceEndpoint, 74)
    Field{&R::DnsName, 1, "dnsName", "DnsName"},
    Field{&R::Type, 2, "type", "Type"},
CV_WIRE_END;

CV_WIRE_TABLE(RoleBinding, 75)
    Field{&R::ObjectMeta, 1, "metadata", "ObjectMeta"},
    Field{&R::Spec, 2, "spec", "Spec"},
    Field{&R::Status, 3, "status", "Status"},
CV_WIRE_END;

CV_WIRE_TABLE(RoleBindingList, 76)
    Field{&R::ListMeta, 1, "metadata", "ListMeta"},
    Field{&R::Items, 2, "items", "Items"},
CV_WIRE_END;

CV_WIRE_TABLE(RoleBindingSpec, 77)
    Field{&R::Subjects, 1, "subjects", "Subjects"},
    Field{&R::RoleRef, 2, "roleRef", "RoleRef"},
CV_WIRE_END;

CV_WIRE_TABLE(RoleBindingStatus, 78)
    Field{&R::Conditions, 1, "conditions", "Conditions"},
CV_WIRE_END;

CV_WIRE_TABLE(RoleRef, 79)
    Field{&R::Kind, 1, "kind", "Kind"},
    Field{&R::Name, 2, "name", "Name"},
    Field{&R::APIGroup, 3, "apiGroup", "APIGroup"},
CV_WIRE_END;

// Everything after the metadata takes 14 bytes when empty, so 127 bytes of metadata make 1 + 1 +
// 127 + 14 = 143 and 200 make 1 + 2 + 200 + 14 = 217, the longer prefix adding one.
CV_WIRE_TABLE(Secret, 80)
    Field{&R::ObjectMeta, 1, "metadata", "ObjectMeta"},
    Field{&R::Spec, 2, "spec", "Spec"},
    Field{&R::Status, 3, "status", "Status"},
    Field{&R::InstanceName, 4, "instanceName", "InstanceName"},
    Field{&R::Location, 5, "location", "Location"},
    Field{&R::Data, 6, "data", "Data", cv::proto::kMasked},
    Field{&R::PoolMemberRef, 7, "poolMemberRef", "PoolMemberRef"},
    Field{&R::Tolerations, 8, "tolerations", "Tolerations"},
CV_WIRE_END;

CV_WIRE_TABLE(SecretList, 81)
    Field{&R::ListMeta, 1, "metadata", "ListMeta"},
    Field{&R::Items, 2, "items", "Items"},
CV_WIRE_END;

CV_WIRE_TABLE(SecretReference, 82)
    Field{&R::Namespace, 1, "namespace", "Namespace"},
    Field{&R::Name, 2, "name", "Name"},
CV_WIRE_END;

CV_WIRE_TABLE(SecretSpec, 83)
CV_WIRE_END;

CV_WIRE_TABLE(SecretStatus, 84)
CV_WIRE_END;

CV_WIRE_TABLE(SelfRegistration, 85)
    Field{&R::ObjectMeta, 1, "metadata", "ObjectMeta"},
    Field{&R::Spec, 2, "spec", "Spec"},
    Field{&R::Status, 3, "status", "Status"},
CV_WIRE_END;

CV_WIRE_TABLE(SelfRegistrationAws, 86)
    Field{&R::RegistrationToken, 1, "registrationToken", "RegistrationToken", cv::proto::kMasked},
CV_WIRE_END;

CV_WIRE_TABLE(SelfRegistrationList, 87)
    Field{&R::ListMeta, 1, "metadata", "ListMeta"},
    Field{&R::Items, 2, "items", "Items"},
CV_WIRE_END;

// Suger (6) is declared before metadata (5) but encoded after it. A present suger holds a plain
// string and takes 4 bytes even when empty; stripe has no fields and takes 2.
CV_WIRE_TABLE(SelfRegistrationSpec, 88)
    Field{&R::DisplayName, 1, "displayName", "DisplayName"},
    Field{&R::Type, 2, "type", "Type"},
    Field{&R::Aws, 3, "aws", "Aws"},
    Field{&R::Stripe, 4, "stripe", "Stripe"},
    Field{&R::Suger, 6, "suger", "Suger"},
    Field{&R::Metadata, 5, "metadata", "Metadata"},
CV_WIRE_END;

CV_WIRE_TABLE(SelfRegistrationStatus, 89)
CV_WIRE_END;

CV_WIRE_TABLE(SelfRegistrationStripe, 90)
CV_WIRE_END;

CV_WIRE_TABLE(SelfRegistrationSuger, 91)
    Field{&R::EntitlementID, 1, "entitlementID", "EntitlementID"},
CV_WIRE_END;

CV_WIRE_TABLE(ServiceAccount, 92)
    Field{&R::ObjectMeta, 1, "metadata", "ObjectMeta"},
    Field{&R::Spec, 2, "spec", "Spec"},
    Field{&R::Status, 3, "status", "Status"},
CV_WIRE_END;

CV_WIRE_TABLE(ServiceAccountBinding, 93)
    Field{&R::ObjectMeta, 1, "metadata", "ObjectMeta"},
    Field{&R::Spec, 2, "spec", "Spec"},
    Field{&R::Status, 3, "status", "Status"},
CV_WIRE_END;

CV_WIRE_TABLE(ServiceAccountBindingList, 94)
    Field{&R::ListMeta, 1, "metadata", "ListMeta"},
    Field{&R::Items, 2, "items", "Items"},
CV_WIRE_END;

// Numbers start at 4, so an empty spec begins with 22 00; the pool member reference is by value
// and follows with two empty strings.
CV_WIRE_TABLE(ServiceAccountBindingSpec, 95)
    Field{&R::ServiceAccountName, 4, "serviceAccountName", "ServiceAccountName"},
    Field{&R::PoolMemberRef, 5, "poolMemberRef", "PoolMemberRef"},
CV_WIRE_END;

CV_WIRE_TABLE(ServiceAccountBindingStatus, 96)
    Field{&R::Conditions, 1, "conditions", "Conditions"},
CV_WIRE_END;

CV_WIRE_TABLE(ServiceAccountList, 97)
    Field{&R::ListMeta, 1, "metadata", "ListMeta"},
    Field{&R::Items, 2, "items", "Items"},
CV_WIRE_END;

CV_WIRE_TABLE(ServiceAccountSpec, 98)
CV_WIRE_END;

// Key type and key data are written even when empty, so a reader can't tell an unset key from an
// empty one.
CV_WIRE_TABLE(ServiceAccountStatus, 99)
    Field{&R::PrivateKeyType, 1, "privateKeyType", "PrivateKeyType"},
    Field{&R::PrivateKeyData, 2, "privateKeyData", "PrivateKeyData", cv::proto::kMasked},
    Field{&R::Conditions, 3, "conditions", "Conditions"},
CV_WIRE_END;

CV_WIRE_TABLE(SharingConfig, 100)
    Field{&R::Namespaces, 1, "namespaces", "Namespaces"},
CV_WIRE_END;

CV_WIRE_TABLE(StripeSubscription, 101)
    Field{&R::ObjectMeta, 1, "metadata", "ObjectMeta"},
    Field{&R::Spec, 2, "spec", "Spec"},
    Field{&R::Status, 3, "status", "Status"},
CV_WIRE_END;

CV_WIRE_TABLE(StripeSubscriptionList, 102)
    Field{&R::ListMeta, 1, "metadata", "ListMeta"},
    Field{&R::Items, 2, "items", "Items"},
CV_WIRE_END;

// A negative quantity takes the full ten-byte varint: the entry a=-1 is 3 + 1 + 10 = 14 bytes,
// hence the length 0e.
CV_WIRE_TABLE(StripeSubscriptionSpec, 103)
    Field{&R::CustomerId, 1, "customerId", "CustomerId"},
    Field{&R::Product, 2, "product", "Product"},
    Field{&R::Quantities, 3, "quantities", "Quantities"},
CV_WIRE_END;

// A generation of 300 is 08 ac 02, as 300 = 2 * 128 + 44. Subscription items may be null: a null
// one keeps its place in the list as 1a 00, while an item with empty fields has length 8.
CV_WIRE_TABLE(StripeSubscriptionStatus, 104)
    Field{&R::ObservedGeneration, 1, "observedGeneration", "ObservedGeneration"},
    Field{&R::Conditions, 2, "conditions", "Conditions"},
    Field{&R::SubscriptionItems, 3, "subscriptionItems", "SubscriptionItems"},
CV_WIRE_END;

CV_WIRE_TABLE(Subject, 105)
    Field{&R::Kind, 1, "kind", "Kind"},
    Field{&R::Name, 2, "name", "Name"},
    Field{&R::Namespace, 3, "namespace", "Namespace"},
    Field{&R::APIGroup, 4, "apiGroup", "APIGroup"},
CV_WIRE_END;

CV_WIRE_TABLE(SubscriptionItem, 106)
    Field{&R::SubscriptionId, 1, "subscriptionId", "SubscriptionId"},
    Field{&R::PriceId, 2, "priceId", "PriceId"},
    Field{&R::NickName, 3, "nickName", "NickName"},
    Field{&R::Type, 4, "type", "Type"},
CV_WIRE_END;

// TimeAdded is optional, unlike the time in Condition, so an unset one isn't written. When set,
// its zero nanoseconds are written too.
CV_WIRE_TABLE(Taint, 107)
    Field{&R::Key, 1, "key", "Key"},
    Field{&R::Value, 2, "value", "Value"},
    Field{&R::Effect, 3, "effect", "Effect"},
    Field{&R::TimeAdded, 4, "timeAdded", "TimeAdded"},
CV_WIRE_END;

CV_WIRE_TABLE(Toleration, 108)
    Field{&R::Key, 1, "key", "Key"},
    Field{&R::Operator, 2, "operator", "Operator"},
    Field{&R::Value, 3, "value", "Value"},
    Field{&R::Effect, 4, "effect", "Effect"},
CV_WIRE_END;

CV_WIRE_TABLE(User, 109)
    Field{&R::ObjectMeta, 1, "metadata", "ObjectMeta"},
    Field{&R::Spec, 2, "spec", "Spec"},
    Field{&R::Status, 3, "status", "Status"},
CV_WIRE_END;

CV_WIRE_TABLE(UserList, 110)
    Field{&R::ListMeta, 1, "metadata", "ListMeta"},
    Field{&R::Items, 2, "items", "Items"},
CV_WIRE_END;

CV_WIRE_TABLE(UserName, 111)
    Field{&R::First, 1, "first", "First"},
    Field{&R::Last, 2, "last", "Last"},
CV_WIRE_END;

// Name is optional; present but empty, it adds 6 bytes for its two empty strings.
CV_WIRE_TABLE(UserSpec, 112)
    Field{&R::Type, 1, "type", "Type"},
    Field{&R::Email, 2, "email", "Email"},
    Field{&R::Name, 3, "name", "Name"},
    Field{&R::Invitation, 4, "invitation", "Invitation"},
CV_WIRE_END;

CV_WIRE_TABLE(UserStatus, 113)
    Field{&R::Conditions, 1, "conditions", "Conditions"},
CV_WIRE_END;

// Highest index, 114, so the schema's message list needs at least 115 entries. The macros are
// undefined after this table, so a new one has to go above that point.
CV_WIRE_TABLE(ZooKeeperSetReference, 114)
    Field{&R::Namespace, 1, "namespace", "Namespace"},
    Field{&R::Name, 2, "name", "Name"},
CV_WIRE_END;

#undef CV_WIRE_TABLE
#undef CV_WIRE_END
