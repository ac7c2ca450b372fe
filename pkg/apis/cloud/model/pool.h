/*
 * Declares value records for pools, pool members and pool options. A top-level kind joins
 * metadata, a Spec and a Status, and a list type carries its items. The smaller structs nest into
 * these, directly when the block is always present or through Opt when it may be absent. Equality
 * is defaulted and compares member by member in declaration order, so a new member joins the
 * comparison by itself but needs an operator== of its own. Inner records come first because the
 * enclosing ones need their complete types.
 */
#pragma once
// Pools, pool members and pool options.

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

using PoolType = std::string;
using PoolDeploymentType = std::string;
using PoolMemberType = std::string;
using PagerDutyServiceReferenceType = std::string;

// Has no members, so two values are always equal; the only information PoolSpec gets from it is
// whether GCloud is set.
struct GCloudPoolSpec {
  friend bool operator==(const GCloudPoolSpec&, const GCloudPoolSpec&) = default;
};

// The BookKeeperSet and ZooKeeperSet specs in sets.h use this type too, so a member added here
// reaches them as well.
struct SharingConfig {
  List<std::string> Namespaces;
  friend bool operator==(const SharingConfig&, const SharingConfig&) = default;
};

// Type and GCloud are set independently, so test GCloud itself before reading it, whatever Type
// says.
struct PoolSpec {
  PoolType Type;
  Opt<model::GCloudPoolSpec> GCloud;
  Map<bool> CloudFeature;
  Opt<model::SharingConfig> Sharing;
  PoolDeploymentType DeploymentType;
  friend bool operator==(const PoolSpec&, const PoolSpec&) = default;
};

struct PoolStatus {
  List<model::Condition> Conditions;
  friend bool operator==(const PoolStatus&, const PoolStatus&) = default;
};

// The defaulted comparison covers the meta::Object base as well as the members, so that base must
// stay comparable. To learn whether only the requested state differs, compare Spec, since a
// difference in ObjectMeta or Status also makes two pools unequal.
struct Pool final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::PoolSpec Spec;
  model::PoolStatus Status;

  CV_META_OBJECT_KIND(Pool)
  friend bool operator==(const Pool&, const Pool&) = default;
};

struct PoolList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::Pool> Items;

  CV_META_LIST_KIND(PoolList)
  friend bool operator==(const PoolList&, const PoolList&) = default;
};

struct GCloudPoolMemberSpec {
  std::string Location;
  // The initialiser gives a default-constructed spec a defined value to compare; zero therefore
  // cannot be told apart from a count nobody set.
  int32_t InitialNodeCount = 0;
  int32_t MaxNodeCount = 0;
  std::string MachineType;
  std::string Project;
  std::string ClusterName;
  friend bool operator==(const GCloudPoolMemberSpec&, const GCloudPoolMemberSpec&) = default;
};

struct AwsPoolMemberSpec {
  std::string Region;
  std::string ClusterName;
  std::string AdminRoleARN;
  std::string PermissionBoundaryARN;
  std::string AccessKeyID;
  std::string SecretAccessKey;
  friend bool operator==(const AwsPoolMemberSpec&, const AwsPoolMemberSpec&) = default;
};

struct ExecEnvVar {
  std::string Name;
  std::string Value;
  friend bool operator==(const ExecEnvVar&, const ExecEnvVar&) = default;
};

// Env is a list of pairs, so the type itself does not keep the names unique.
struct ExecConfig {
  std::string Command;
  List<std::string> Args;
  List<model::ExecEnvVar> Env;
  std::string APIVersion;
  friend bool operator==(const ExecConfig&, const ExecConfig&) = default;
};

struct MasterAuth {
  std::string ClientCertificate;
  std::string ClientKey;
  std::string ClusterCaCertificate;
  Opt<model::ExecConfig> Exec;
  std::string Password;
  std::string Username;
  friend bool operator==(const MasterAuth&, const MasterAuth&) = default;
};

struct GenericPoolMemberSpec {
  std::string Location;
  std::string Endpoint;
  // The model:: qualifier is needed because the member is named like its type: an unqualified
  // MasterAuth would change its meaning inside the class, which C++ does not allow. The same holds
  // for the other members named after their types.
  Opt<model::MasterAuth> MasterAuth;
  friend bool operator==(const GenericPoolMemberSpec&, const GenericPoolMemberSpec&) = default;
};

struct PoolMemberPulsarSpecCatalog {
  std::string Image;
  Opt<meta::Duration> PollInterval;
  friend bool operator==(const PoolMemberPulsarSpecCatalog&, const PoolMemberPulsarSpecCatalog&) = default;
};

struct PoolMemberPulsarSpecChannel {
  std::string Name;
  friend bool operator==(const PoolMemberPulsarSpecChannel&, const PoolMemberPulsarSpecChannel&) = default;
};

// Both Pulsar and Tessaloom in PoolMemberSpec have this type, so a change here alters both blocks.
struct PoolMemberPulsarSpec {
  Opt<model::PoolMemberPulsarSpecCatalog> Catalog;
  Opt<model::PoolMemberPulsarSpecChannel> Channel;
  friend bool operator==(const PoolMemberPulsarSpec&, const PoolMemberPulsarSpec&) = default;
};

struct PoolMemberIstioGatewaySelector {
  Map<std::string> MatchLabels;
  friend bool operator==(const PoolMemberIstioGatewaySelector&, const PoolMemberIstioGatewaySelector&) = default;
};

struct PoolMemberIstioGatewayTls {
  std::string CertSecretName;
  friend bool operator==(const PoolMemberIstioGatewayTls&, const PoolMemberIstioGatewayTls&) = default;
};

// Selector and TLS are held by value: once a Gateway is set both exist, and a TLS block nobody
// filled shows up as an empty CertSecretName.
struct PoolMemberIstioGatewaySpec {
  model::PoolMemberIstioGatewaySelector Selector;
  model::PoolMemberIstioGatewayTls TLS;
  friend bool operator==(const PoolMemberIstioGatewaySpec&, const PoolMemberIstioGatewaySpec&) = default;
};

struct PoolMemberIstioSpec {
  std::string Revision;
  Opt<model::PoolMemberIstioGatewaySpec> Gateway;
  friend bool operator==(const PoolMemberIstioSpec&, const PoolMemberIstioSpec&) = default;
};

struct SecretReference {
  std::string Namespace;
  std::string Name;
  friend bool operator==(const SecretReference&, const SecretReference&) = default;
};

struct PoolMemberMonitoring {
  std::string Project;
  std::string VMinsertBackendServiceName;
  // Held by value, so it has no absent state; a reference nobody filled has an empty Namespace and
  // an empty Name.
  model::SecretReference VMagentSecretRef;
  std::string VMTenant;
  friend bool operator==(const PoolMemberMonitoring&, const PoolMemberMonitoring&) = default;
};

struct PoolMemberPagerDutySpec {
  std::string ServiceId;
  PagerDutyServiceReferenceType ServiceType;
  friend bool operator==(const PoolMemberPagerDutySpec&, const PoolMemberPagerDutySpec&) = default;
};

// GCloud, AWS and Generic are separate Opts and not one variant, so the type allows none or
// several of them at once, and Type does not enforce a choice.
struct PoolMemberSpec {
  PoolMemberType Type;
  Opt<model::GCloudPoolMemberSpec> GCloud;
  Opt<model::PoolMemberPulsarSpec> Pulsar;
  std::string PoolName;
  List<model::Domain> Domains;
  Opt<model::GenericPoolMemberSpec> Generic;
  Opt<model::AwsPoolMemberSpec> AWS;
  Opt<model::PoolMemberPulsarSpec> Tessaloom;
  Opt<model::PoolMemberIstioSpec> Istio;
  List<model::Taint> Taints;
  Opt<model::PoolMemberMonitoring> Monitoring;
  Opt<model::PoolMemberPagerDutySpec> PagerDuty;
  friend bool operator==(const PoolMemberSpec&, const PoolMemberSpec&) = default;
};

// Lives in the status, apart from ServiceId and ServiceType in the spec, so comparing two specs
// does not reveal a changed RoutingKey.
struct PoolMemberPagerDutyStatus {
  std::string RoutingKey;
  friend bool operator==(const PoolMemberPagerDutyStatus&, const PoolMemberPagerDutyStatus&) = default;
};

struct InstalledCSV {
  std::string Name;
  std::string Phase;
  friend bool operator==(const InstalledCSV&, const InstalledCSV&) = default;
};

struct PoolMemberStatus {
  int64_t ObservedGeneration = 0;
  List<model::Condition> Conditions;
  List<model::InstalledCSV> InstalledCSVs;
  Opt<model::PoolMemberPagerDutyStatus> PagerDuty;
  std::string ServerVersion;
  friend bool operator==(const PoolMemberStatus&, const PoolMemberStatus&) = default;
};

struct PoolMember final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::PoolMemberSpec Spec;
  model::PoolMemberStatus Status;

  CV_META_OBJECT_KIND(PoolMember)
  bool IsReady() const;
  bool IsClusterReady() const;
  bool WaitForImagePullSecrets() const;
  bool UsePoolMemberDNS() const;
  // Name of the first domain without a type; empty when none.
  std::string IngressDomain() const;
  friend bool operator==(const PoolMember&, const PoolMember&) = default;
};

struct PoolMemberList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::PoolMember> Items;

  CV_META_LIST_KIND(PoolMemberList)
  friend bool operator==(const PoolMemberList&, const PoolMemberList&) = default;
};

struct PoolOptionLocation {
  std::string Location;
  friend bool operator==(const PoolOptionLocation&, const PoolOptionLocation&) = default;
};

// PoolRef is held by value here, whereas PulsarInstanceSpec wraps it in an Opt; a missing pool can
// show only in the contents of the reference.
struct PoolOptionSpec {
  PoolType CloudType;
  model::PoolRef PoolRef;
  List<model::PoolOptionLocation> Locations;
  Map<bool> Features;
  friend bool operator==(const PoolOptionSpec&, const PoolOptionSpec&) = default;
};

struct PoolOptionStatus {
  List<model::Condition> Conditions;
  friend bool operator==(const PoolOptionStatus&, const PoolOptionStatus&) = default;
};

struct PoolOption final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::PoolOptionSpec Spec;
  model::PoolOptionStatus Status;

  CV_META_OBJECT_KIND(PoolOption)
  friend bool operator==(const PoolOption&, const PoolOption&) = default;
};

struct PoolOptionList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::PoolOption> Items;

  CV_META_LIST_KIND(PoolOptionList)
  friend bool operator==(const PoolOptionList&, const PoolOptionList&) = default;
};

}  // namespace cv::apis::cloud::model
