/*
 * Describes Pulsar instances and the clusters that belong to them. An instance holds the plan and
 * authentication settings; a cluster names its instance and adds the broker, BookKeeper and
 * feature settings. The tables build up from node sizes and protocol switches to the two specs,
 * and use the shared pool, set and toleration records from tables_common.h. Two places need care:
 * one record is flattened in JSON but nested on the wire, and Config lists its fields out of
 * number order.
 */
#pragma once
// JSON tables of cloud.corvane.io/v1alpha1: pulsar instances and clusters.

#include "pkg/apis/cloud/model/pulsar.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_common.h"
#include "pkg/apis/cloud/v1alpha1/tables/form.h"
#include "platform/meta/tables.h"
#include "platform/record/field.h"

namespace cv::apis::cloud::v1alpha1 {

constexpr auto CvTable(record::Tag<model::OAuth2Config>, Form) {
  using T = model::OAuth2Config;
  return record::MakeTable<T>("OAuth2Config",
      CV_FIELD(TokenLifetimeSeconds, "tokenLifetimeSeconds", kOmitEmpty, 1));
}

constexpr auto CvTable(record::Tag<model::PulsarInstanceAuth>, Form) {
  using T = model::PulsarInstanceAuth;
  // Both keys are optional in what a user requests; the status has its own auth record, where the
  // same two keys are always written.
  return record::MakeTable<T>("PulsarInstanceAuth",
      CV_FIELD(Type, "type", kOmitEmpty, 1).Cast("PulsarInstanceAuthType"),
      CV_FIELD(OAuth2, "oauth2", kOmitEmpty, 2));
}

constexpr auto CvTable(record::Tag<model::PulsarInstanceSpec>, Form) {
  using T = model::PulsarInstanceSpec;
  // Only the availability mode is always written. The pool reference may be left out, but when it
  // is present its namespace and name are both written, as the PoolRef table demands.
  return record::MakeTable<T>("PulsarInstanceSpec",
      CV_FIELD(PoolRef, "poolRef", kOmitEmpty, 1),
      CV_FIELD(AvailabilityMode, "availabilityMode", kAlways, 2).Cast("InstanceAvailabilityMode"),
      CV_FIELD(Plan, "plan", kOmitEmpty, 3),
      CV_FIELD(Type, "type", kOmitEmpty, 4).Cast("PulsarInstanceType"),
      CV_FIELD(Auth, "auth", kOmitEmpty, 5));
}

constexpr auto CvTable(record::Tag<model::PulsarInstanceStatusAuthOAuth2>, Form) {
  using T = model::PulsarInstanceStatusAuthOAuth2;
  return record::MakeTable<T>("PulsarInstanceStatusAuthOAuth2",
      CV_FIELD(IssuerURL, "issuerURL", kAlways, 1),
      CV_FIELD(Audience, "audience", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::PulsarInstanceStatusAuth>, Form) {
  using T = model::PulsarInstanceStatusAuth;
  // The type cast matches the one in PulsarInstanceAuth, so requested and reported types use the
  // same names. The oauth2 record differs: the request carries a token lifetime, while the status
  // carries the issuer URL and the audience.
  return record::MakeTable<T>("PulsarInstanceStatusAuth",
      CV_FIELD(Type, "type", kAlways, 1).Cast("PulsarInstanceAuthType"),
      CV_FIELD(OAuth2, "oauth2", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::PulsarInstanceStatus>, Form) {
  using T = model::PulsarInstanceStatus;
  // The auth key is written from the start, so clients should check the values inside it and not
  // whether the key exists.
  return record::MakeTable<T>("PulsarInstanceStatus",
      CV_FIELD(Auth, "auth", kAlways, 1),
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 2));
}

CV_STANDARD_KIND_TABLES(PulsarInstance)

constexpr auto CvTable(record::Tag<model::PulsarServiceEndpoint>, Form) {
  using T = model::PulsarServiceEndpoint;
  return record::MakeTable<T>("PulsarServiceEndpoint",
      CV_FIELD(DnsName, "dnsName", kAlways, 1),
      CV_FIELD(Type, "type", kOmitEmpty, 2).Cast("PulsarServiceEndpointType"));
}

constexpr auto CvTable(record::Tag<model::BrokerNodeResourceSpec>, Form) {
  using T = model::BrokerNodeResourceSpec;
  return record::MakeTable<T>("BrokerNodeResourceSpec",
      CV_FIELD(NodeType, "nodeType", kOmitEmpty, 1));
}

constexpr auto CvTable(record::Tag<model::BookKeeperNodeResourceSpec>, Form) {
  using T = model::BookKeeperNodeResourceSpec;
  // Adds a storage size to the node type that BrokerNodeResourceSpec also has. Both keys are
  // optional, so a spec may set the size alone.
  return record::MakeTable<T>("BookKeeperNodeResourceSpec",
      CV_FIELD(NodeType, "nodeType", kOmitEmpty, 1),
      CV_FIELD(StorageSize, "storageSize", kOmitEmpty, 2));
}

constexpr auto CvTable(record::Tag<model::AutoScalingPolicy>, Form) {
  using T = model::AutoScalingPolicy;
  // The upper bound is always written and the lower one only when set, so a reader has to cope
  // with a policy that has a maximum but no minimum.
  return record::MakeTable<T>("AutoScalingPolicy",
      CV_FIELD(MinReplicas, "minReplicas", kOmitEmpty, 1),
      CV_FIELD(MaxReplicas, "maxReplicas", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::DefaultNodeResource>, Form) {
  using T = model::DefaultNodeResource;
  // These four keys also appear directly inside BookkeeperNodeResource, which embeds this record
  // inline. A key added here shows up there as well and must not clash with ledgerDisk or
  // journalDisk.
  return record::MakeTable<T>("DefaultNodeResource",
      CV_FIELD(Cpu, "cpu", kAlways, 1),
      CV_FIELD(Memory, "memory", kAlways, 2),
      CV_FIELD(HeapPercentage, "heapPercentage", kAlways, 3),
      CV_FIELD(DirectPercentage, "directPercentage", kAlways, 4));
}

constexpr auto CvTable(record::Tag<model::BookkeeperNodeResource>, Form) {
  using T = model::BookkeeperNodeResource;
  // JSON and the wire differ here. In JSON the embedded record is inline, so cpu, memory,
  // heapPercentage and directPercentage stand beside ledgerDisk and journalDisk in one object. On
  // the wire the same record is a single nested field, number 7, and because its JSON key is empty
  // WireName has to supply the name defaultNodeResource. The inline TypeMeta in Secret has no
  // number and so needs no such name.
  return record::MakeTable<T>("BookkeeperNodeResource",
      CV_FIELD(DefaultNodeResource, "", kInline, 7).WireName("defaultNodeResource"),
      CV_FIELD(LedgerDisk, "ledgerDisk", kOmitEmpty, 5),
      CV_FIELD(JournalDisk, "journalDisk", kOmitEmpty, 6));
}

constexpr auto CvTable(record::Tag<model::Broker>, Form) {
  using T = model::Broker;
  // Replicas is always written, even when an autoscaling policy is present. Node sizing has two
  // optional keys, resourceSpec and resources, and the table does not prevent both from being set.
  return record::MakeTable<T>("Broker",
      CV_FIELD(Replicas, "replicas", kAlways, 1),
      CV_FIELD(ResourceSpec, "resourceSpec", kOmitEmpty, 2),
      CV_FIELD(Image, "image", kOmitEmpty, 3),
      CV_FIELD(AutoScalingPolicy, "autoScalingPolicy", kOmitEmpty, 4),
      CV_FIELD(Resources, "resources", kOmitEmpty, 5));
}

constexpr auto CvTable(record::Tag<model::BookKeeper>, Form) {
  using T = model::BookKeeper;
  // The keys and numbers match those of Broker one for one, so a field added to only one of the
  // two ends that symmetry.
  return record::MakeTable<T>("BookKeeper",
      CV_FIELD(Replicas, "replicas", kAlways, 1),
      CV_FIELD(ResourceSpec, "resourceSpec", kOmitEmpty, 2),
      CV_FIELD(Image, "image", kOmitEmpty, 3),
      CV_FIELD(AutoScalingPolicy, "autoScalingPolicy", kOmitEmpty, 4),
      CV_FIELD(Resources, "resources", kOmitEmpty, 5));
}

// Has no settings of its own, so the kafka key in ProtocolsConfig can express only that it is
// there; AmqpConfig works the same way for amqp.
constexpr auto CvTable(record::Tag<model::KafkaConfig>, Form) {
  return record::MakeTable<model::KafkaConfig>("KafkaConfig");
}

constexpr auto CvTable(record::Tag<model::AmqpConfig>, Form) {
  return record::MakeTable<model::AmqpConfig>("AmqpConfig");
}

constexpr auto CvTable(record::Tag<model::ProtocolsConfig>, Form) {
  using T = model::ProtocolsConfig;
  return record::MakeTable<T>("ProtocolsConfig",
      CV_FIELD(Kafka, "kafka", kOmitEmpty, 1),
      CV_FIELD(Amqp, "amqp", kOmitEmpty, 2));
}

constexpr auto CvTable(record::Tag<model::AuditLog>, Form) {
  using T = model::AuditLog;
  // The categories key is written even for an empty list, so an audit log block without categories
  // remains visible as such.
  return record::MakeTable<T>("AuditLog",
      CV_FIELD(Categories, "categories", kAlways, 1));
}

constexpr auto CvTable(record::Tag<model::Config>, Form) {
  using T = model::Config;
  // Custom is listed last but has number 4, and protocols and auditLog have 5 and 6. A new field
  // takes 7, wherever its line goes. Every key is optional, so a feature switch that is absent was
  // left unset, which a reader should not confuse with a value chosen by the user.
  return record::MakeTable<T>("Config",
      CV_FIELD(WebsocketEnabled, "websocketEnabled", kOmitEmpty, 1),
      CV_FIELD(FunctionEnabled, "functionEnabled", kOmitEmpty, 2),
      CV_FIELD(TransactionEnabled, "transactionEnabled", kOmitEmpty, 3),
      CV_FIELD(Protocols, "protocols", kOmitEmpty, 5),
      CV_FIELD(AuditLog, "auditLog", kOmitEmpty, 6),
      CV_FIELD(Custom, "custom", kOmitEmpty, 4));
}

constexpr auto CvTable(record::Tag<model::PulsarClusterSpec>, Form) {
  using T = model::PulsarClusterSpec;
  // Broker is always written but bookkeeper is optional, and a cluster can instead point to sets
  // through the two reference keys. Mind the casing: the block is bookkeeper, while the reference
  // is bookKeeperSetRef. Numbers run from 1 to 10 in line order, so the next field takes 11.
  return record::MakeTable<T>("PulsarClusterSpec",
      CV_FIELD(InstanceName, "instanceName", kAlways, 1),
      CV_FIELD(Location, "location", kAlways, 2),
      CV_FIELD(PoolMemberRef, "poolMemberRef", kAlways, 3),
      CV_FIELD(ServiceEndpoints, "serviceEndpoints", kOmitEmpty, 4),
      CV_FIELD(Broker, "broker", kAlways, 5),
      CV_FIELD(BookKeeper, "bookkeeper", kOmitEmpty, 6),
      CV_FIELD(ZooKeeperSetRef, "zooKeeperSetRef", kOmitEmpty, 7),
      CV_FIELD(BookKeeperSetRef, "bookKeeperSetRef", kOmitEmpty, 8),
      CV_FIELD(Config, "config", kOmitEmpty, 9),
      CV_FIELD(Tolerations, "tolerations", kOmitEmpty, 10));
}

constexpr auto CvTable(record::Tag<model::PulsarClusterStatus>, Form) {
  using T = model::PulsarClusterStatus;
  return record::MakeTable<T>("PulsarClusterStatus",
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 1));
}

// Supplies the outer tables for the cluster kind, which embed the spec and status described just
// above.
CV_STANDARD_KIND_TABLES(PulsarCluster)

}  // namespace cv::apis::cloud::v1alpha1
