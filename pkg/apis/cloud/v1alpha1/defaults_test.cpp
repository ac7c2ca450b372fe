/*
 * Runs each defaulting function on small hand-built objects and checks two things: gaps are
 * filled, and values already given stay. Where absence matters, the tests look at the optional
 * itself or at its JSON, since a null and an empty section print differently. The inputs include
 * explicit zeros, names that differ only in case, and sections that do not match the type.
 */
#include <gtest/gtest.h>

#include "pkg/apis/cloud/v1alpha1/defaults.h"
#include "pkg/apis/cloud/v1alpha1/families.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

// The non-empty default namespace gives references something to inherit.
PulsarCluster Cluster(std::string ns = "org") {
  PulsarCluster c;
  c.ObjectMeta.Namespace = std::move(ns);
  return c;
}

TEST(SetDefaultsPulsarCluster, BookKeeperAndBrokerReplicas) {
  PulsarCluster bare = Cluster();
  // Establishes the starting state: unset replicas print as null, so the 1 found afterwards comes
  // from defaulting.
  EXPECT_NE(ToJson(bare).find(R"("broker":{"replicas":null})"), std::string::npos);
  SetDefaults_PulsarCluster(&bare);
  EXPECT_EQ(*bare.Spec.Broker.Replicas, 1);
  ASSERT_TRUE(bare.Spec.BookKeeper);
  PulsarCluster want_bk = Cluster();
  want_bk.Spec.BookKeeper.emplace().Replicas = 3;
  // Compares the whole section, so any field filled besides Replicas would fail the test.
  EXPECT_EQ(*bare.Spec.BookKeeper, *want_bk.Spec.BookKeeper);

  PulsarCluster with_set = Cluster();
  // Only Name is set; the reference inherits "org", and its presence keeps BookKeeper from being
  // created.
  with_set.Spec.BookKeeperSetRef.emplace().Name = "bk";
  SetDefaults_PulsarCluster(&with_set);
  EXPECT_FALSE(with_set.Spec.BookKeeper);
  EXPECT_EQ(with_set.Spec.BookKeeperSetRef->Namespace, "org");

  // With both present, the reference wins: the inline section stays but its Replicas remain unset,
  // and the namespace "other" is not replaced.
  PulsarCluster both = Cluster();
  both.Spec.BookKeeperSetRef.emplace().Namespace = "other";
  both.Spec.BookKeeper.emplace().Image = "img";
  SetDefaults_PulsarCluster(&both);
  EXPECT_FALSE(both.Spec.BookKeeper->Replicas);
  EXPECT_EQ(both.Spec.BookKeeperSetRef->Namespace, "other");

  // Zero is a given value, unlike unset, so neither the 1 nor the 3 may replace it.
  PulsarCluster zero = Cluster();
  zero.Spec.Broker.Replicas = 0;
  zero.Spec.BookKeeper.emplace().Replicas = 0;
  SetDefaults_PulsarCluster(&zero);
  EXPECT_EQ(*zero.Spec.Broker.Replicas, 0);
  EXPECT_EQ(*zero.Spec.BookKeeper->Replicas, 0);
}

TEST(SetDefaultsPulsarCluster, ZooKeeperSetNamespace) {
  PulsarCluster other = Cluster();
  // The braces fill Namespace first, then Name.
  other.Spec.ZooKeeperSetRef = ZooKeeperSetReference{"other-ns", "zk"};
  SetDefaults_PulsarCluster(&other);
  EXPECT_EQ(other.Spec.ZooKeeperSetRef->Namespace, "other-ns");

  PulsarCluster empty = Cluster();
  empty.Spec.ZooKeeperSetRef = ZooKeeperSetReference{"", "zk"};
  SetDefaults_PulsarCluster(&empty);
  EXPECT_EQ(empty.Spec.ZooKeeperSetRef->Namespace, "org");
}

TEST(SetDefaultsPulsarInstance, TypeModeAndPoolNamespace) {
  PulsarInstance bare;
  bare.ObjectMeta.Namespace = "org";
  SetDefaults_PulsarInstance(&bare);
  EXPECT_EQ(bare.Spec.Type, "standard");
  EXPECT_EQ(bare.Spec.AvailabilityMode, "regional");
  // Defaulting completes a reference but does not create one.
  EXPECT_FALSE(bare.Spec.PoolRef);
  EXPECT_FALSE(bare.IsFree());

  PulsarInstance free;
  free.ObjectMeta.Namespace = "org";
  free.Spec.Type = "free";
  free.Spec.AvailabilityMode = "zonal";
  // An empty namespace with a name present is the one state of PoolRef that gets completed.
  free.Spec.PoolRef = PoolRef{"", "p"};
  SetDefaults_PulsarInstance(&free);
  EXPECT_EQ(free.Spec.Type, "free");
  EXPECT_TRUE(free.IsFree());
  EXPECT_EQ(free.Spec.AvailabilityMode, "zonal");
  EXPECT_EQ(free.Spec.PoolRef->Namespace, "org");
  EXPECT_FALSE(free.Spec.Auth);
}

TEST(SetDefaultsPool, TypeAndDeploymentType) {
  struct Case {
    const char* ns;
    const char* type;
    const char* deployment;
    const char* want_type;
    const char* want_deployment;
  };
  // The two fields default independently: namespace "org" with type "aws" keeps "aws" and still
  // gets "managed". The "Corvane" row pins the case-sensitive match, and the last two rows show
  // that a given deployment type beats the namespace rule.
  const Case cases[] = {
      {"corvane", "", "", "gcloud", "hosted"},
      {"Corvane", "", "", "gcloud", "managed"},
      {"org", "aws", "", "aws", "managed"},
      {"", "", "", "gcloud", "managed"},
      {"corvane", "", "managed", "gcloud", "managed"},
      {"org", "", "hosted", "gcloud", "hosted"},
  };
  for (const auto& c : cases) {
    Pool p;
    p.ObjectMeta.Namespace = c.ns;
    p.Spec.Type = c.type;
    p.Spec.DeploymentType = c.deployment;
    SetDefaults_Pool(&p);
    EXPECT_EQ(p.Spec.Type, c.want_type) << c.ns;
    EXPECT_EQ(p.Spec.DeploymentType, c.want_deployment) << c.ns << " " << c.deployment;
  }
}

TEST(SetDefaultsPoolMember, ProviderSectionsAndMonitoring) {
  PoolMember generic;
  generic.Spec.Type = "generic";
  // A section that already exists must be completed, not replaced, so Location has to survive next
  // to the new MasterAuth.
  generic.Spec.Generic.emplace().Location = "l";
  SetDefaults_PoolMember(&generic);
  ASSERT_TRUE(generic.Spec.Generic->MasterAuth);
  EXPECT_NE(ToJson(generic).find(R"("generic":{"location":"l","masterAuth":{}})"), std::string::npos);
  EXPECT_FALSE(generic.Spec.GCloud);

  PoolMember gcloud;
  gcloud.Spec.Type = "gcloud";
  // A section belonging to another type is left as it is; defaulting adds the matching one beside
  // it.
  gcloud.Spec.AWS.emplace().Region = "r";
  SetDefaults_PoolMember(&gcloud);
  EXPECT_TRUE(gcloud.Spec.GCloud);
  EXPECT_EQ(gcloud.Spec.AWS->Region, "r");

  PoolMember aws;
  aws.Spec.Type = "aws";
  SetDefaults_PoolMember(&aws);
  EXPECT_TRUE(aws.Spec.AWS);

  PoolMember other_case;
  other_case.Spec.Type = "GCloud";
  SetDefaults_PoolMember(&other_case);
  // "GCloud" matches none of the type names, so the result must equal an object that never went
  // through defaulting. The lambda is called on the spot to build that object.
  EXPECT_EQ(other_case, PoolMember{[] {
              PoolMember m;
              m.Spec.Type = "GCloud";
              return m;
            }()});

  // Type is empty here, which shows that the monitoring step does not depend on it.
  PoolMember monitored;
  monitored.ObjectMeta.Namespace = "pm-ns";
  monitored.Spec.Monitoring.emplace().VMagentSecretRef.Name = "agent";
  SetDefaults_PoolMember(&monitored);
  EXPECT_EQ(monitored.Spec.Monitoring->VMagentSecretRef.Namespace, "pm-ns");

  // A namespace alone must not bring a Monitoring section into being.
  PoolMember unmonitored;
  unmonitored.ObjectMeta.Namespace = "pm-ns";
  SetDefaults_PoolMember(&unmonitored);
  EXPECT_FALSE(unmonitored.Spec.Monitoring);
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
