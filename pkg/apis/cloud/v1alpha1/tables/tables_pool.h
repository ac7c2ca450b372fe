/*
 * Covers pools, their members and the options offered for them, with most of the detail in the
 * pool member. Its spec is a tree: the cloud-specific, Pulsar, Istio, monitoring and PagerDuty
 * records are defined first, and PoolMemberSpec then gathers them under optional keys. Credentials
 * at several depths of that tree carry Masked(), so a new secret field needs the mark in its own
 * table. Some numbers are skipped and some keys break the usual casing; both are part of the
 * format and have to stay as they are.
 */
#pragma once
// JSON tables of cloud.corvane.io/v1alpha1: pools, pool members and pool options.

#include "pkg/apis/cloud/model/pool.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_common.h"
#include "pkg/apis/cloud/v1alpha1/tables/form.h"
#include "platform/meta/tables.h"
#include "platform/record/field.h"

namespace cv::apis::cloud::v1alpha1 {

// The record has no members, so a gcloud key in a pool spec can say only that it is there. The
// settings for Google Cloud are in GCloudPoolMemberSpec.
constexpr auto CvTable(record::Tag<model::GCloudPoolSpec>, Form) {
  return record::MakeTable<model::GCloudPoolSpec>("GCloudPoolSpec");
}

constexpr auto CvTable(record::Tag<model::SharingConfig>, Form) {
  using T = model::SharingConfig;
  return record::MakeTable<T>("SharingConfig",
      CV_FIELD(Namespaces, "namespaces", kAlways, 1));
}

constexpr auto CvTable(record::Tag<model::PoolSpec>, Form) {
  using T = model::PoolSpec;
  // Type and deploymentType are always written, even when unset. Sharing is optional, but once
  // present it always carries its namespaces key, so a missing sharing block and one with an empty
  // list stay distinguishable in JSON.
  return record::MakeTable<T>("PoolSpec",
      CV_FIELD(Type, "type", kAlways, 1).Cast("PoolType"),
      CV_FIELD(GCloud, "gcloud", kOmitEmpty, 2),
      CV_FIELD(CloudFeature, "cloudFeature", kOmitEmpty, 3),
      CV_FIELD(Sharing, "sharing", kOmitEmpty, 4),
      CV_FIELD(DeploymentType, "deploymentType", kAlways, 5).Cast("PoolDeploymentType"));
}

constexpr auto CvTable(record::Tag<model::PoolStatus>, Form) {
  using T = model::PoolStatus;
  return record::MakeTable<T>("PoolStatus",
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 1));
}

CV_STANDARD_KIND_TABLES(Pool)

constexpr auto CvTable(record::Tag<model::GCloudPoolMemberSpec>, Form) {
  using T = model::GCloudPoolMemberSpec;
  // Location is the one key always written. An empty node count, machine type, project or cluster
  // name is left out, so a reader sees a missing key and not a zero or an empty string.
  return record::MakeTable<T>("GCloudPoolMemberSpec",
      CV_FIELD(Location, "location", kAlways, 1),
      CV_FIELD(InitialNodeCount, "initialNodeCount", kOmitEmpty, 2),
      CV_FIELD(MaxNodeCount, "maxNodeCount", kOmitEmpty, 3),
      CV_FIELD(MachineType, "machineType", kOmitEmpty, 4),
      CV_FIELD(Project, "project", kOmitEmpty, 5),
      CV_FIELD(ClusterName, "clusterName", kOmitEmpty, 6));
}

constexpr auto CvTable(record::Tag<model::AwsPoolMemberSpec>, Form) {
  using T = model::AwsPoolMemberSpec;
  // Numbers jump from 1 to 5, and 2 to 4 have no field here. Leave the gap: renumbering
  // clusterName from 5 to 2 would make encoded data lose its cluster name. Of the access key pair
  // only the secret half carries Masked(); the key ID is written plainly.
  return record::MakeTable<T>("AwsPoolMemberSpec",
      CV_FIELD(Region, "region", kAlways, 1),
      CV_FIELD(ClusterName, "clusterName", kAlways, 5),
      CV_FIELD(AdminRoleARN, "adminRoleARN", kOmitEmpty, 6),
      CV_FIELD(PermissionBoundaryARN, "permissionBoundaryARN", kOmitEmpty, 7),
      CV_FIELD(AccessKeyID, "accessKeyID", kOmitEmpty, 8),
      CV_FIELD(SecretAccessKey, "secretAccessKey", kOmitEmpty, 9).Masked());
}

constexpr auto CvTable(record::Tag<model::ExecEnvVar>, Form) {
  using T = model::ExecEnvVar;
  return record::MakeTable<T>("ExecEnvVar",
      CV_FIELD(Name, "name", kAlways, 1),
      CV_FIELD(Value, "value", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::ExecConfig>, Form) {
  using T = model::ExecConfig;
  // The args and env keys are written even when the lists are empty, so a plain command still
  // shows three keys. Only apiVersion disappears when unset.
  return record::MakeTable<T>("ExecConfig",
      CV_FIELD(Command, "command", kAlways, 1),
      CV_FIELD(Args, "args", kAlways, 2),
      CV_FIELD(Env, "env", kAlways, 3),
      CV_FIELD(APIVersion, "apiVersion", kOmitEmpty, 4));
}

constexpr auto CvTable(record::Tag<model::MasterAuth>, Form) {
  using T = model::MasterAuth;
  // Exec is listed fourth but has number 6, while password and username keep 4 and 5; the next
  // free number is 7. The client key and the password carry Masked(), and the certificates and the
  // username do not. Every key is optional, so any one way of authenticating can be given without
  // the keys of the others.
  return record::MakeTable<T>("MasterAuth",
      CV_FIELD(ClientCertificate, "clientCertificate", kOmitEmpty, 1),
      CV_FIELD(ClientKey, "clientKey", kOmitEmpty, 2).Masked(),
      CV_FIELD(ClusterCaCertificate, "clusterCaCertificate", kOmitEmpty, 3),
      CV_FIELD(Exec, "exec", kOmitEmpty, 6),
      CV_FIELD(Password, "password", kOmitEmpty, 4).Masked(),
      CV_FIELD(Username, "username", kOmitEmpty, 5));
}

constexpr auto CvTable(record::Tag<model::GenericPoolMemberSpec>, Form) {
  using T = model::GenericPoolMemberSpec;
  // The endpoint and the credentials may be missing, but the location is always written, as it is
  // for a Google Cloud member.
  return record::MakeTable<T>("GenericPoolMemberSpec",
      CV_FIELD(Location, "location", kAlways, 1),
      CV_FIELD(Endpoint, "endpoint", kOmitEmpty, 2),
      CV_FIELD(MasterAuth, "masterAuth", kOmitEmpty, 3));
}

constexpr auto CvTable(record::Tag<model::PoolMemberPulsarSpecCatalog>, Form) {
  using T = model::PoolMemberPulsarSpecCatalog;
  return record::MakeTable<T>("PoolMemberPulsarSpecCatalog",
      CV_FIELD(Image, "image", kAlways, 1),
      CV_FIELD(PollInterval, "pollInterval", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::PoolMemberPulsarSpecChannel>, Form) {
  using T = model::PoolMemberPulsarSpecChannel;
  return record::MakeTable<T>("PoolMemberPulsarSpecChannel",
      CV_FIELD(Name, "name", kAlways, 1));
}

constexpr auto CvTable(record::Tag<model::PoolMemberPulsarSpec>, Form) {
  using T = model::PoolMemberPulsarSpec;
  // Catalog and channel are both always written, and the fields in their own tables are too, so a
  // pulsar block shows its full shape even when parts are unset.
  return record::MakeTable<T>("PoolMemberPulsarSpec",
      CV_FIELD(Catalog, "catalog", kAlways, 1),
      CV_FIELD(Channel, "channel", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::PoolMemberIstioGatewaySelector>, Form) {
  using T = model::PoolMemberIstioGatewaySelector;
  // Labels are left out when empty, but the gateway always writes its selector key, so a gateway
  // without labels shows a selector with nothing in it.
  return record::MakeTable<T>("PoolMemberIstioGatewaySelector",
      CV_FIELD(MatchLabels, "matchLabels", kOmitEmpty, 1));
}

constexpr auto CvTable(record::Tag<model::PoolMemberIstioGatewayTls>, Form) {
  using T = model::PoolMemberIstioGatewayTls;
  // The only field has number 2, not 1. Number 1 has no field in this table, and a new field
  // should not take it without checking that no encoded data uses it.
  return record::MakeTable<T>("PoolMemberIstioGatewayTls",
      CV_FIELD(CertSecretName, "certSecretName", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::PoolMemberIstioGatewaySpec>, Form) {
  using T = model::PoolMemberIstioGatewaySpec;
  return record::MakeTable<T>("PoolMemberIstioGatewaySpec",
      CV_FIELD(Selector, "selector", kAlways, 1),
      CV_FIELD(TLS, "tls", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::PoolMemberIstioSpec>, Form) {
  using T = model::PoolMemberIstioSpec;
  return record::MakeTable<T>("PoolMemberIstioSpec",
      CV_FIELD(Revision, "revision", kAlways, 1),
      CV_FIELD(Gateway, "gateway", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::SecretReference>, Form) {
  using T = model::SecretReference;
  // Follows the ZooKeeper and BookKeeper set references: the name is always written, and an empty
  // namespace is left out.
  return record::MakeTable<T>("SecretReference",
      CV_FIELD(Namespace, "namespace", kOmitEmpty, 1),
      CV_FIELD(Name, "name", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::PoolMemberMonitoring>, Form) {
  using T = model::PoolMemberMonitoring;
  // The keys do not share one casing rule: vminsert and vmagent run on in lower case, while
  // vmTenant has a capital T. Copy them exactly, because they cannot be derived from the member
  // names.
  return record::MakeTable<T>("PoolMemberMonitoring",
      CV_FIELD(Project, "project", kAlways, 1),
      CV_FIELD(VMinsertBackendServiceName, "vminsertBackendServiceName", kAlways, 2),
      CV_FIELD(VMagentSecretRef, "vmagentSecretRef", kAlways, 3),
      CV_FIELD(VMTenant, "vmTenant", kAlways, 4));
}

constexpr auto CvTable(record::Tag<model::PoolMemberPagerDutySpec>, Form) {
  using T = model::PoolMemberPagerDutySpec;
  // CV_FIELD_AS takes one name more than CV_FIELD: the member is ServiceId, the name given for it
  // is ServiceID, and the JSON key is serviceId. A plain CV_FIELD has no place for that middle
  // spelling.
  return record::MakeTable<T>("PoolMemberPagerDutySpec",
      CV_FIELD_AS(ServiceId, "ServiceID", "serviceId", kOmitEmpty, 1),
      CV_FIELD(ServiceType, "serviceType", kOmitEmpty, 2).Cast("PagerDutyServiceReferenceType"));
}

constexpr auto CvTable(record::Tag<model::PoolMemberSpec>, Form) {
  using T = model::PoolMemberSpec;
  // Type and poolName are always written; the other blocks appear only when set, so a member
  // normally shows just the blocks for its own cloud and add-ons. The casts on gcloud and pulsar
  // repeat the names passed to MakeTable for those records, so a rename there has to be made here
  // as well. Numbers run from 1 to 12 without a gap, and the next field takes 13.
  return record::MakeTable<T>("PoolMemberSpec",
      CV_FIELD(Type, "type", kAlways, 1).Cast("PoolMemberType"),
      CV_FIELD(GCloud, "gcloud", kOmitEmpty, 2).Cast("GCloudPoolMemberSpec"),
      CV_FIELD(Pulsar, "pulsar", kOmitEmpty, 3).Cast("PoolMemberPulsarSpec"),
      CV_FIELD(PoolName, "poolName", kAlways, 4),
      CV_FIELD(Domains, "domains", kOmitEmpty, 5),
      CV_FIELD(Generic, "generic", kOmitEmpty, 6),
      CV_FIELD(AWS, "aws", kOmitEmpty, 7),
      CV_FIELD(Tessaloom, "tessaloom", kOmitEmpty, 8),
      CV_FIELD(Istio, "istio", kOmitEmpty, 9),
      CV_FIELD(Taints, "taints", kOmitEmpty, 10),
      CV_FIELD(Monitoring, "monitoring", kOmitEmpty, 11),
      CV_FIELD(PagerDuty, "pagerDuty", kOmitEmpty, 12));
}

constexpr auto CvTable(record::Tag<model::PoolMemberPagerDutyStatus>, Form) {
  using T = model::PoolMemberPagerDutyStatus;
  // The routing key is a credential although it sits in the status and not in the spec, so it
  // carries Masked() too.
  return record::MakeTable<T>("PoolMemberPagerDutyStatus",
      CV_FIELD(RoutingKey, "routingKey", kOmitEmpty, 1).Masked());
}

constexpr auto CvTable(record::Tag<model::InstalledCSV>, Form) {
  using T = model::InstalledCSV;
  return record::MakeTable<T>("InstalledCSV",
      CV_FIELD(Name, "name", kAlways, 1),
      CV_FIELD(Phase, "phase", kAlways, 2));
}

constexpr auto CvTable(record::Tag<model::PoolMemberStatus>, Form) {
  using T = model::PoolMemberStatus;
  // The key is pagerduty in lower case, while the spec uses pagerDuty; a client that reads both
  // must use both spellings. The observed generation is always written, so a member not yet
  // processed shows it with its empty value.
  return record::MakeTable<T>("PoolMemberStatus",
      CV_FIELD(ObservedGeneration, "observedGeneration", kAlways, 1),
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 2),
      CV_FIELD(InstalledCSVs, "installedCSVs", kOmitEmpty, 3),
      CV_FIELD(PagerDuty, "pagerduty", kOmitEmpty, 4),
      CV_FIELD(ServerVersion, "serverVersion", kOmitEmpty, 5));
}

CV_STANDARD_KIND_TABLES(PoolMember)

constexpr auto CvTable(record::Tag<model::PoolOptionLocation>, Form) {
  using T = model::PoolOptionLocation;
  return record::MakeTable<T>("PoolOptionLocation",
      CV_FIELD(Location, "location", kAlways, 1));
}

constexpr auto CvTable(record::Tag<model::PoolOptionSpec>, Form) {
  using T = model::PoolOptionSpec;
  // The cloud type has two names: cloudType in JSON and type in the wire schema. Its cast is the
  // PoolType that PoolSpec uses for its own type, so both fields share one set of values. Features
  // are the only key left out when empty.
  return record::MakeTable<T>("PoolOptionSpec",
      CV_FIELD(CloudType, "cloudType", kAlways, 1).WireName("type").Cast("PoolType"),
      CV_FIELD(PoolRef, "poolRef", kAlways, 2),
      CV_FIELD(Locations, "locations", kAlways, 3),
      CV_FIELD(Features, "features", kOmitEmpty, 4));
}

constexpr auto CvTable(record::Tag<model::PoolOptionStatus>, Form) {
  using T = model::PoolOptionStatus;
  return record::MakeTable<T>("PoolOptionStatus",
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 1));
}

CV_STANDARD_KIND_TABLES(PoolOption)

}  // namespace cv::apis::cloud::v1alpha1
