/*
 * Fills gaps in four kinds in place, testing each field for emptiness or absence first so that
 * given values stay. Some references without a namespace inherit that of the object holding them,
 * so ObjectMeta.Namespace has to be set beforehand. The obj pointer is dereferenced unchecked and
 * must not be null.
 */
#include "pkg/apis/cloud/v1alpha1/defaults.h"

namespace cv::apis::cloud::v1alpha1 {

void SetDefaults_PulsarInstance(PulsarInstance* obj) {
  auto& spec = obj->Spec;
  if (spec.PoolRef && spec.PoolRef->Namespace.empty()) spec.PoolRef->Namespace = obj->ObjectMeta.Namespace;
  if (spec.Type.empty()) spec.Type = "standard";
  if (spec.AvailabilityMode.empty()) spec.AvailabilityMode = "regional";
}

void SetDefaults_PulsarCluster(PulsarCluster* obj) {
  auto& spec = obj->Spec;
  const std::string& ns = obj->ObjectMeta.Namespace;
  // Replicas is an optional, so an explicit 0 counts as set and is kept.
  if (!spec.Broker.Replicas) spec.Broker.Replicas = 1;
  if (spec.ZooKeeperSetRef && spec.ZooKeeperSetRef->Namespace.empty()) spec.ZooKeeperSetRef->Namespace = ns;
  if (spec.BookKeeperSetRef) {
    if (spec.BookKeeperSetRef->Namespace.empty()) spec.BookKeeperSetRef->Namespace = ns;
    // With a set referenced, the inline BookKeeper section is neither created nor given replicas.
    return;
  }
  auto& bk = spec.BookKeeper.ensure();
  if (!bk.Replicas) bk.Replicas = 3;
}

void SetDefaults_Pool(Pool* obj) {
  auto& spec = obj->Spec;
  if (spec.Type.empty()) spec.Type = "gcloud";
  if (spec.DeploymentType.empty()) {
    // The comparison is exact and case-sensitive: "Corvane" yields "managed".
    spec.DeploymentType = obj->ObjectMeta.Namespace == "corvane" ? "hosted" : "managed";
  }
}

void SetDefaults_PoolMember(PoolMember* obj) {
  auto& spec = obj->Spec;
  if (spec.Type == "gcloud" && !spec.GCloud) spec.GCloud.emplace();
  if (spec.Type == "aws" && !spec.AWS) spec.AWS.emplace();
  if (spec.Type == "generic") {
    // An existing section keeps its other fields, such as Location; only a missing MasterAuth is
    // added.
    auto& generic = spec.Generic.ensure();
    if (!generic.MasterAuth) generic.MasterAuth.emplace();
  }
  if (spec.Monitoring && spec.Monitoring->VMagentSecretRef.Namespace.empty()) {
    spec.Monitoring->VMagentSecretRef.Namespace = obj->ObjectMeta.Namespace;
  }
}

}  // namespace cv::apis::cloud::v1alpha1
