/*
 * Declares the records for Pulsar instances and for the clusters that name an instance through a
 * plain string. Sizing is built up in layers: shared resource and scaling records go into Broker
 * and BookKeeper, and those go into the cluster spec. Opt marks the values whose absence can be
 * told from zero or false, while plain integers start at zero. The types only hold data and check
 * no ranges or combinations, so code that fills them has to keep the values consistent.
 */
#pragma once
// Pulsar instances and clusters.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/apis/cloud/model/common.h"
#include "platform/meta/duration.h"
#include "platform/meta/quantity.h"
#include "platform/meta/time.h"
#include "platform/meta/types.h"
#include "platform/record/holders.h"

namespace cv::apis::cloud::model {

using InstanceAvailabilityMode = std::string;
using PulsarInstanceType = std::string;
using PulsarInstanceAuthType = std::string;
using PulsarServiceEndpointType = std::string;

// An absent TokenLifetimeSeconds differs from a stored 0, so test for presence before using the
// number.
struct OAuth2Config {
  Opt<int32_t> TokenLifetimeSeconds;
  friend bool operator==(const OAuth2Config&, const OAuth2Config&) = default;
};

struct PulsarInstanceAuth {
  PulsarInstanceAuthType Type;
  Opt<model::OAuth2Config> OAuth2;
  friend bool operator==(const PulsarInstanceAuth&, const PulsarInstanceAuth&) = default;
};

struct PulsarInstanceSpec {
  Opt<model::PoolRef> PoolRef;
  InstanceAvailabilityMode AvailabilityMode;
  std::string Plan;
  PulsarInstanceType Type;
  Opt<model::PulsarInstanceAuth> Auth;
  friend bool operator==(const PulsarInstanceSpec&, const PulsarInstanceSpec&) = default;
};

struct PulsarInstanceStatusAuthOAuth2 {
  std::string IssuerURL;
  std::string Audience;
  friend bool operator==(const PulsarInstanceStatusAuthOAuth2&, const PulsarInstanceStatusAuthOAuth2&) = default;
};

// Type uses the same alias as in PulsarInstanceAuth, but OAuth2 is a different record: the spec
// side carries the token lifetime, the status side the issuer and audience. The two cannot be
// assigned or compared with each other.
struct PulsarInstanceStatusAuth {
  PulsarInstanceAuthType Type;
  Opt<model::PulsarInstanceStatusAuthOAuth2> OAuth2;
  friend bool operator==(const PulsarInstanceStatusAuth&, const PulsarInstanceStatusAuth&) = default;
};

struct PulsarInstanceStatus {
  Opt<model::PulsarInstanceStatusAuth> Auth;
  List<model::Condition> Conditions;
  friend bool operator==(const PulsarInstanceStatus&, const PulsarInstanceStatus&) = default;
};

struct PulsarInstance final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::PulsarInstanceSpec Spec;
  model::PulsarInstanceStatus Status;

  CV_META_OBJECT_KIND(PulsarInstance)
  // "instance-<name>".
  std::string StripeSubscriptionName() const;
  bool IsFree() const;
  bool IsIstioEnabled() const;
  bool IsIstioMigrated() const;
  friend bool operator==(const PulsarInstance&, const PulsarInstance&) = default;
};

struct PulsarInstanceList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::PulsarInstance> Items;

  CV_META_LIST_KIND(PulsarInstanceList)
  friend bool operator==(const PulsarInstanceList&, const PulsarInstanceList&) = default;
};

struct PulsarServiceEndpoint {
  std::string DnsName;
  PulsarServiceEndpointType Type;
  friend bool operator==(const PulsarServiceEndpoint&, const PulsarServiceEndpoint&) = default;
};

struct BrokerNodeResourceSpec {
  std::string NodeType;
  friend bool operator==(const BrokerNodeResourceSpec&, const BrokerNodeResourceSpec&) = default;
};

struct BookKeeperNodeResourceSpec {
  std::string NodeType;
  Opt<meta::Quantity> StorageSize;
  friend bool operator==(const BookKeeperNodeResourceSpec&, const BookKeeperNodeResourceSpec&) = default;
};

// Only the lower bound can be absent. Setting MinReplicas to 3 and leaving MaxReplicas alone
// yields the pair 3 and 0, so fill MaxReplicas whenever a policy is created.
struct AutoScalingPolicy {
  Opt<int32_t> MinReplicas;
  int32_t MaxReplicas = 0;
  friend bool operator==(const AutoScalingPolicy&, const AutoScalingPolicy&) = default;
};

// Shared by Broker, by ZooKeeperSetSpec and, one level down, by BookkeeperNodeResource. Cpu and
// Memory can be absent, but a percentage left out reads as 0, and the type limits neither the
// percentages nor their sum.
struct DefaultNodeResource {
  Opt<meta::Quantity> Cpu;
  Opt<meta::Quantity> Memory;
  int32_t HeapPercentage = 0;
  int32_t DirectPercentage = 0;
  friend bool operator==(const DefaultNodeResource&, const DefaultNodeResource&) = default;
};

// Spelled with a small k, and distinct from BookKeeperNodeResourceSpec: this one wraps the common
// resources and adds two disk sizes, the other pairs a NodeType with a single StorageSize.
// BookKeeper has room for both, and BookKeeperSetSpec reuses this one.
struct BookkeeperNodeResource {
  model::DefaultNodeResource DefaultNodeResource;
  Opt<meta::Quantity> LedgerDisk;
  Opt<meta::Quantity> JournalDisk;
  friend bool operator==(const BookkeeperNodeResource&, const BookkeeperNodeResource&) = default;
};

struct Broker {
  Opt<int32_t> Replicas;
  Opt<model::BrokerNodeResourceSpec> ResourceSpec;
  std::string Image;
  Opt<model::AutoScalingPolicy> AutoScalingPolicy;
  Opt<model::DefaultNodeResource> Resources;
  friend bool operator==(const Broker&, const Broker&) = default;
};

struct BookKeeper {
  Opt<int32_t> Replicas;
  Opt<model::BookKeeperNodeResourceSpec> ResourceSpec;
  std::string Image;
  Opt<model::AutoScalingPolicy> AutoScalingPolicy;
  Opt<model::BookkeeperNodeResource> Resources;
  friend bool operator==(const BookKeeper&, const BookKeeper&) = default;
};

// Empty, so two values are always equal and ProtocolsConfig conveys only whether Kafka is set.
// AmqpConfig works the same way.
struct KafkaConfig {
  friend bool operator==(const KafkaConfig&, const KafkaConfig&) = default;
};

struct AmqpConfig {
  friend bool operator==(const AmqpConfig&, const AmqpConfig&) = default;
};

struct ProtocolsConfig {
  Opt<model::KafkaConfig> Kafka;
  Opt<model::AmqpConfig> Amqp;
  friend bool operator==(const ProtocolsConfig&, const ProtocolsConfig&) = default;
};

struct AuditLog {
  List<std::string> Categories;
  friend bool operator==(const AuditLog&, const AuditLog&) = default;
};

// The flags have three states: absent, false and true. Testing whether WebsocketEnabled is present
// is therefore not the same as testing its value, and code that applies defaults should fill only
// the absent ones.
struct Config {
  Opt<bool> WebsocketEnabled;
  Opt<bool> FunctionEnabled;
  Opt<bool> TransactionEnabled;
  Opt<model::ProtocolsConfig> Protocols;
  Opt<model::AuditLog> AuditLog;
  Map<std::string> Custom;
  friend bool operator==(const Config&, const Config&) = default;
};

// Broker and PoolMemberRef are always present, while BookKeeper can be described inline,
// referenced through BookKeeperSetRef, both or neither as far as the type goes. Readers must test
// each Opt separately.
struct PulsarClusterSpec {
  std::string InstanceName;
  std::string Location;
  model::PoolMemberReference PoolMemberRef;
  List<model::PulsarServiceEndpoint> ServiceEndpoints;
  model::Broker Broker;
  Opt<model::BookKeeper> BookKeeper;
  Opt<model::ZooKeeperSetReference> ZooKeeperSetRef;
  Opt<model::BookKeeperSetReference> BookKeeperSetRef;
  Opt<model::Config> Config;
  List<model::Toleration> Tolerations;
  friend bool operator==(const PulsarClusterSpec&, const PulsarClusterSpec&) = default;
};

struct PulsarClusterStatus {
  List<model::Condition> Conditions;
  friend bool operator==(const PulsarClusterStatus&, const PulsarClusterStatus&) = default;
};

struct PulsarCluster final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::PulsarClusterSpec Spec;
  model::PulsarClusterStatus Status;

  CV_META_OBJECT_KIND(PulsarCluster)
  bool IsReady() const;
  // False only when the rest-interceptor annotation is exactly "false".
  bool IsInterceptorAllowed() const;
  friend bool operator==(const PulsarCluster&, const PulsarCluster&) = default;
};

struct PulsarClusterList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::PulsarCluster> Items;

  CV_META_LIST_KIND(PulsarClusterList)
  friend bool operator==(const PulsarClusterList&, const PulsarClusterList&) = default;
};

}  // namespace cv::apis::cloud::model
