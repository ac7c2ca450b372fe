#include <gtest/gtest.h>

#include <tuple>

#include "pkg/apis/cloud/v1alpha1/json.h"
#include "pkg/apis/cloud/v1alpha1/tables_identity.h"
#include "pkg/apis/cloud/v1alpha1/tables_organization.h"
#include "pkg/apis/cloud/v1alpha1/tables_pool.h"
#include "pkg/apis/cloud/v1alpha1/tables_pulsar.h"
#include "platform/meta/testing/random_fill.h"
#include "platform/record/json.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

constexpr char kEmptyMeta[] = R"("metadata":{"creationTimestamp":null})";

template <class T>
std::string EmptyJson() {
  return ToJson(T{});
}

// Every kind and list kind, default-constructed: byte-exact form and read back.
TEST(KindJson, EmptyObjects) {
  const std::string m = kEmptyMeta;
  const std::string ref = R"({"namespace":"","name":""})";
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {EmptyJson<PulsarInstance>(), "{" + m + R"(,"spec":{"availabilityMode":""},"status":{"auth":null}})"},
      {EmptyJson<PulsarCluster>(), "{" + m + R"(,"spec":{"instanceName":"","location":"","poolMemberRef":)" + ref +
                                       R"(,"broker":{"replicas":null}},"status":{}})"},
      {EmptyJson<Pool>(), "{" + m + R"(,"spec":{"type":"","deploymentType":""},"status":{}})"},
      {EmptyJson<PoolMember>(), "{" + m + R"(,"spec":{"type":"","poolName":""},"status":{"observedGeneration":0}})"},
      {EmptyJson<PoolOption>(),
       "{" + m + R"(,"spec":{"cloudType":"","poolRef":)" + ref + R"(,"locations":null},"status":{}})"},
      {EmptyJson<ServiceAccount>(), "{" + m + R"(,"spec":{},"status":{}})"},
      {EmptyJson<ServiceAccountBinding>(), "{" + m + R"(,"spec":{"poolMemberRef":)" + ref + R"(},"status":{}})"},
      {EmptyJson<RoleBinding>(),
       "{" + m + R"(,"spec":{"subjects":null,"roleRef":{"kind":"","name":"","apiGroup":""}},"status":{}})"},
      {EmptyJson<ClusterRoleBinding>(),
       "{" + m + R"(,"spec":{"subjects":null,"roleRef":{"kind":"","name":"","apiGroup":""}},"status":{}})"},
      {EmptyJson<User>(), "{" + m + R"(,"spec":{"email":""},"status":{}})"},
      {EmptyJson<Organization>(), "{" + m + R"(,"spec":{},"status":{}})"},
      {EmptyJson<Secret>(),
       "{" + m + R"(,"spec":{},"status":{},"instanceName":"","location":"","poolMemberRef":)" + ref + "}"},
      {EmptyJson<SelfRegistration>(),
       "{" + m + R"(,"spec":{"displayName":"","type":"","aws":null,"stripe":null},"status":{}})"},
      {EmptyJson<StripeSubscription>(), "{" + m + R"(,"spec":{"customerId":""},"status":{}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  const std::string list = R"({"metadata":{},"items":null})";
  EXPECT_EQ(EmptyJson<PulsarInstanceList>(), list);
  EXPECT_EQ(EmptyJson<PulsarClusterList>(), list);
  EXPECT_EQ(EmptyJson<PoolList>(), list);
  EXPECT_EQ(EmptyJson<PoolMemberList>(), list);
  EXPECT_EQ(EmptyJson<PoolOptionList>(), list);
  EXPECT_EQ(EmptyJson<ServiceAccountList>(), list);
  EXPECT_EQ(EmptyJson<ServiceAccountBindingList>(), list);
  EXPECT_EQ(EmptyJson<RoleBindingList>(), list);
  EXPECT_EQ(EmptyJson<ClusterRoleBindingList>(), list);
  EXPECT_EQ(EmptyJson<UserList>(), list);
  EXPECT_EQ(EmptyJson<OrganizationList>(), list);
  EXPECT_EQ(EmptyJson<SecretList>(), list);
  EXPECT_EQ(EmptyJson<SelfRegistrationList>(), list);
  EXPECT_EQ(EmptyJson<StripeSubscriptionList>(), list);

  PulsarClusterList present;
  present.Items = List<PulsarCluster>::Empty();
  EXPECT_EQ(ToJson(present), R"({"metadata":{},"items":[]})");
}

TEST(KindJson, FullPulsarClusterIsByteExact) {
  PulsarCluster c;
  c.TypeMeta = {"PulsarCluster", "cloud.corvane.io/v1alpha1"};
  c.ObjectMeta.Name = "c1";
  c.ObjectMeta.Namespace = "org";
  c.ObjectMeta.CreationTimestamp = meta::Time::Date(2024, 5, 6, 7, 8, 9);
  c.ObjectMeta.Labels = {{"z", "1"}, {"a", "2"}, {"B", "3"}};
  c.Spec.InstanceName = "i1";
  c.Spec.Location = "us-east1";
  c.Spec.PoolMemberRef = {"corvane", "pm"};
  c.Spec.ServiceEndpoints = {{"c1.example.com", ""}};
  c.Spec.Broker.Replicas = 2;
  auto& res = c.Spec.Broker.Resources.emplace();
  res.Cpu = meta::Quantity::MustParse("0.5");
  res.Memory = meta::Quantity::MustParse("2048Mi");
  res.HeapPercentage = 50;
  auto& bk = c.Spec.BookKeeper.emplace();
  bk.Replicas = 3;
  auto& bres = bk.Resources.emplace();
  bres.DefaultNodeResource.Cpu = meta::Quantity::MustParse("1");
  bres.LedgerDisk = meta::Quantity::MustParse("1000Gi");
  auto& cfg = c.Spec.Config.emplace();
  cfg.WebsocketEnabled = false;
  cfg.Protocols.emplace().Kafka.emplace();
  cfg.AuditLog.emplace();
  cfg.Custom = {{"b", "2"}, {"a", "1"}};
  c.Spec.Tolerations = {{"", "Exists", "", ""}};
  c.Status.Conditions = {{"Ready", "True", "", "", meta::Time::Date(2024, 1, 2, 3, 4, 5)}};

  const std::string want =
      R"({"kind":"PulsarCluster","apiVersion":"cloud.corvane.io/v1alpha1",)"
      R"("metadata":{"name":"c1","namespace":"org","creationTimestamp":"2024-05-06T07:08:09Z","labels":{"B":"3","a":"2","z":"1"}},)"
      R"("spec":{"instanceName":"i1","location":"us-east1","poolMemberRef":{"namespace":"corvane","name":"pm"},)"
      R"("serviceEndpoints":[{"dnsName":"c1.example.com"}],)"
      R"("broker":{"replicas":2,"resources":{"cpu":"500m","memory":"2Gi","heapPercentage":50,"directPercentage":0}},)"
      R"("bookkeeper":{"replicas":3,"resources":{"cpu":"1","memory":null,"heapPercentage":0,"directPercentage":0,"ledgerDisk":"1000Gi"}},)"
      R"("config":{"websocketEnabled":false,"protocols":{"kafka":{}},"auditLog":{"categories":null},"custom":{"a":"1","b":"2"}},)"
      R"("tolerations":[{"operator":"Exists"}]},)"
      R"("status":{"conditions":[{"type":"Ready","status":"True","lastTransitionTime":"2024-01-02T03:04:05Z"}]}})";
  EXPECT_EQ(ToJson(c), want);

  PulsarCluster back;
  ASSERT_TRUE(FromJson(want, back));
  EXPECT_EQ(back, c);
}

TEST(KindJson, PresenceRulesOfTheSmallerKinds) {
  PoolMember pm;
  pm.Spec.Type = "generic";
  pm.Spec.Generic.emplace().MasterAuth.emplace();
  pm.Spec.PagerDuty.emplace().ServiceId = "s";
  pm.Status.PagerDuty.emplace().RoutingKey = "r";
  auto& cat = pm.Spec.Pulsar.emplace().Catalog.emplace();
  cat.PollInterval = meta::Duration(std::chrono::seconds(90));
  EXPECT_EQ(ToJson(pm),
            std::string("{") + kEmptyMeta +
                R"(,"spec":{"type":"generic","pulsar":{"catalog":{"image":"","pollInterval":"1m30s"},"channel":null},)"
                R"("poolName":"","generic":{"location":"","masterAuth":{}},"pagerDuty":{"serviceId":"s"}},)"
                R"("status":{"observedGeneration":0,"pagerduty":{"routingKey":"r"}}})");

  SelfRegistration sr;
  sr.Spec.Type = "stripe";
  sr.Spec.Stripe.emplace();
  EXPECT_EQ(ToJson(sr), std::string("{") + kEmptyMeta +
                            R"(,"spec":{"displayName":"","type":"stripe","aws":null,"stripe":{}},"status":{}})");

  StripeSubscription ss;
  ss.Spec.Quantities = {{"seats", 9007199254740993}};
  ss.Status.SubscriptionItems = {SubscriptionItem{"s1", "p1", "n", "t"}, nullptr};
  EXPECT_EQ(ToJson(ss), std::string("{") + kEmptyMeta +
                            R"(,"spec":{"customerId":"","quantities":{"seats":9007199254740993}},)"
                            R"("status":{"subscriptionItems":[{"subscriptionId":"s1","priceId":"p1","nickName":"n","type":"t"},null]}})");
  StripeSubscription back;
  ASSERT_TRUE(FromJson(ToJson(ss), back));
  EXPECT_EQ(back, ss);
  ASSERT_EQ(back.Status.SubscriptionItems.size(), 2u);
  EXPECT_FALSE(back.Status.SubscriptionItems[1].has_value());

  Secret s;
  s.Data = {{"k", "v"}};
  s.TypeMeta.Kind = "Secret";
  EXPECT_EQ(ToJson(s), std::string(R"({"kind":"Secret",)") + kEmptyMeta +
                           R"(,"spec":{},"status":{},"instanceName":"","location":"","data":{"k":"v"},)"
                           R"("poolMemberRef":{"namespace":"","name":""}})");
}

TEST(KindJson, DecodeIgnoresUnknownKeysAndKeepsNullAsUnset) {
  PulsarCluster c;
  ASSERT_TRUE(FromJson(R"({"kind":"PulsarCluster","Kind":"x","extra":{"deep":[1,{"a":null}]},
      "metadata":{"name":"c","annotations":null,"labels":{},"managedFields":[{"manager":"m","fieldsV1":{"f:spec":{ }}}]},
      "spec":{"broker":{"replicas":null,"Replicas":4},"bookkeeper":null,"InstanceName":"no","instanceName":"yes",
              "tolerations":[]}})",
                       c));
  EXPECT_EQ(c.TypeMeta.Kind, "PulsarCluster");
  EXPECT_FALSE(c.ObjectMeta.Annotations.has_value());
  EXPECT_TRUE(c.ObjectMeta.Labels.has_value());
  EXPECT_TRUE(c.ObjectMeta.Labels.empty());
  ASSERT_EQ(c.ObjectMeta.ManagedFields.size(), 1u);
  EXPECT_EQ(c.ObjectMeta.ManagedFields[0].FieldsV1->raw, R"({"f:spec":{ }})");
  EXPECT_FALSE(c.Spec.Broker.Replicas.has_value());
  EXPECT_FALSE(c.Spec.BookKeeper.has_value());
  EXPECT_EQ(c.Spec.InstanceName, "yes");
  EXPECT_TRUE(c.Spec.Tolerations.has_value());
  // Quantities are read from text or bare numbers and written canonically.
  PulsarCluster q;
  ASSERT_TRUE(FromJson(R"({"spec":{"broker":{"resources":{"cpu":0.25,"memory":"1024Mi"}}}})", q));
  EXPECT_NE(ToJson(q).find(R"("cpu":"250m","memory":"1Gi")"), std::string::npos);
}

TEST(KindJson, DecodeErrorsNameTheField) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({"spec":{"broker":{"replicas":"2"}}})",
       "json: cannot unmarshal string into Go struct field Broker.spec.broker.replicas of type int32"},
      {R"({"spec":{"broker":{"replicas":1.5}}})",
       "json: cannot unmarshal number 1.5 into Go struct field Broker.spec.broker.replicas of type int32"},
      {R"({"spec":{"broker":{"replicas":2147483648}}})",
       "json: cannot unmarshal number 2147483648 into Go struct field Broker.spec.broker.replicas of type int32"},
      {R"({"spec":{"tolerations":{}}})",
       "json: cannot unmarshal object into Go struct field PulsarClusterSpec.spec.tolerations of type "
       "[]v1alpha1.Toleration"},
      {R"({"metadata":{"labels":{"a":1}}})",
       "json: cannot unmarshal number into Go struct field ObjectMeta.metadata.labels of type string"},
      {R"({"spec":{"broker":{"resources":{"cpu":"1ki"}}}})", "spec.broker.resources.cpu: unable to parse quantity's suffix"},
      {R"({"status":{"conditions":[{"lastTransitionTime":"yesterday"}]}})",
       "status.conditions.lastTransitionTime: parsing time \"yesterday\" as \"2006-01-02T15:04:05Z07:00\": cannot parse"},
      {R"([])", "json: cannot unmarshal array into Go value of type v1alpha1.PulsarCluster"},
      {R"({"spec":)", "json: unexpected end of JSON input (at offset 8)"},
      {R"({"spec":{}} x)", "json: invalid character 'x' after top-level value (at offset 12)"},
  };
  for (const auto& c : cases) {
    PulsarCluster pc;
    auto r = FromJson(c.json, pc);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().message(), c.error) << c.json;
  }
  PulsarCluster pc;
  std::string deep(200, '[');
  EXPECT_FALSE(FromJson(R"({"x":)" + deep, pc, {.max_depth = 100}));
  EXPECT_FALSE(FromJson(R"({"spec":{}})", pc, {.max_bytes = 4}));
}

// decode(encode(x)) == x for randomly filled instances of every record.
using AllRecords = std::tuple<
    AmqpConfig,
    AuditLog,
    AutoScalingPolicy,
    AwsPoolMemberSpec,
    BillingAccountSpec,
    BookKeeper,
    BookKeeperNodeResourceSpec,
    BookKeeperSetReference,
    BookkeeperNodeResource,
    Broker,
    BrokerNodeResourceSpec,
    ClusterRoleBinding,
    ClusterRoleBindingList,
    ClusterRoleBindingSpec,
    ClusterRoleBindingStatus,
    Condition,
    Config,
    DefaultNodeResource,
    Domain,
    DomainTLS,
    ExecConfig,
    ExecEnvVar,
    GCloudOrganizationSpec,
    GCloudPoolMemberSpec,
    GCloudPoolSpec,
    GenericPoolMemberSpec,
    InstalledCSV,
    Invitation,
    KafkaConfig,
    MasterAuth,
    OAuth2Config,
    Organization,
    OrganizationList,
    OrganizationSpec,
    OrganizationStatus,
    OrganizationStripe,
    OrganizationSuger,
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
    PoolMemberReference,
    PoolMemberSpec,
    PoolMemberStatus,
    PoolOption,
    PoolOptionList,
    PoolOptionLocation,
    PoolOptionSpec,
    PoolOptionStatus,
    PoolRef,
    PoolSpec,
    PoolStatus,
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
    RoleBinding,
    RoleBindingList,
    RoleBindingSpec,
    RoleBindingStatus,
    RoleRef,
    Secret,
    SecretList,
    SecretReference,
    SecretSpec,
    SecretStatus,
    SelfRegistration,
    SelfRegistrationAws,
    SelfRegistrationList,
    SelfRegistrationSpec,
    SelfRegistrationStatus,
    SelfRegistrationStripe,
    SelfRegistrationSuger,
    ServiceAccount,
    ServiceAccountBinding,
    ServiceAccountBindingList,
    ServiceAccountBindingSpec,
    ServiceAccountBindingStatus,
    ServiceAccountList,
    ServiceAccountSpec,
    ServiceAccountStatus,
    SharingConfig,
    StripeSubscription,
    StripeSubscriptionList,
    StripeSubscriptionSpec,
    StripeSubscriptionStatus,
    Subject,
    SubscriptionItem,
    Taint,
    Toleration,
    User,
    UserList,
    UserName,
    UserSpec,
    UserStatus,
    ZooKeeperSetReference>;

template <class T>
void RoundTrip(meta::testing::RandomFiller& filler, int round) {
  T v;
  filler.Fill<Form>(v);
  std::string json = record::ToJson<Form>(v);
  auto back = record::ParseJson<Form, T>(json);
  ASSERT_TRUE(back) << record::kTable<T, Form>.name << ": " << back.error().message() << "\n" << json;
  EXPECT_TRUE(*back == v) << record::kTable<T, Form>.name << " round " << round << "\n" << json;
  EXPECT_EQ(record::ToJson<Form>(*back), json);
}

TEST(KindJson, RandomRoundTripsOfEveryRecord) {
  meta::testing::RandomFiller filler(20240607);
  for (int round = 0; round < 20; ++round) {
    std::apply([&](auto... t) { (RoundTrip<decltype(t)>(filler, round), ...); }, AllRecords{});
  }
  EXPECT_EQ(std::tuple_size_v<AllRecords>, 115u);
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
