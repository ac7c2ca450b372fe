/*
 * Pins the JSON form of the kinds byte for byte and checks that it reads back to an equal record.
 * Default-constructed objects show which fields print when unset, and filled ones show key order,
 * number and time formats, and nested sections. Further tests cover decoding: unknown keys, null
 * against empty, exact error texts, and the size and depth limits. Check does the round trip;
 * tests that look at one direction call ToJson or FromJson directly.
 */
#include <gtest/gtest.h>

#include "pkg/apis/cloud/v1alpha1/families.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_identity.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_organization.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_pool.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_pulsar.h"
#include "platform/record/json.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

// A fragment without outer braces, to be placed inside a larger object. An unset creation time
// still prints as null, while the other metadata fields are left out.
constexpr char kEmptyMeta[] = R"("metadata":{"creationTimestamp":null})";

// Encodes v to exactly `want` and decodes `want` back to v.
template <class T>
std::string Check(const T& v, const std::string& want) {
  // Expectations here are of the non-fatal kind because gtest's ASSERT macros need a function
  // returning void. The text is returned so that callers can collect it.
  EXPECT_EQ(ToJson(v), want);
  T back;
  auto r = FromJson(want, back);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  EXPECT_TRUE(back == v) << want;
  return want;
}

// T cannot be deduced from the arguments, so callers name it explicitly.
template <class T>
std::string EmptyJson(const std::string& want) {
  return Check(T{}, want);
}

// Every kind and list kind, default-constructed: byte-exact form and read back.
TEST(KindJson, EmptyObjects) {
  // Being a std::string lets the expressions below start with "{" + m; two string literals cannot
  // be added.
  const std::string m = kEmptyMeta;
  const std::string ref = R"({"namespace":"","name":""})";
  // Shows for each kind which unset fields print and which vanish: in PulsarCluster, broker prints
  // with null replicas, while bookkeeper is absent. Secret also carries fields beside spec and
  // status at the top level.
  const std::string checked[] = {
      EmptyJson<PulsarInstance>("{" + m + R"(,"spec":{"availabilityMode":""},"status":{"auth":null}})"),
      EmptyJson<PulsarCluster>("{" + m + R"(,"spec":{"instanceName":"","location":"","poolMemberRef":)" + ref +
                                       R"(,"broker":{"replicas":null}},"status":{}})"),
      EmptyJson<Pool>("{" + m + R"(,"spec":{"type":"","deploymentType":""},"status":{}})"),
      EmptyJson<PoolMember>("{" + m + R"(,"spec":{"type":"","poolName":""},"status":{"observedGeneration":0}})"),
      EmptyJson<PoolOption>("{" + m + R"(,"spec":{"cloudType":"","poolRef":)" + ref + R"(,"locations":null},"status":{}})"),
      EmptyJson<ServiceAccount>("{" + m + R"(,"spec":{},"status":{}})"),
      EmptyJson<ServiceAccountBinding>("{" + m + R"(,"spec":{"poolMemberRef":)" + ref + R"(},"status":{}})"),
      EmptyJson<RoleBinding>("{" + m + R"(,"spec":{"subjects":null,"roleRef":{"kind":"","name":"","apiGroup":""}},"status":{}})"),
      EmptyJson<ClusterRoleBinding>("{" + m + R"(,"spec":{"subjects":null,"roleRef":{"kind":"","name":"","apiGroup":""}},"status":{}})"),
      EmptyJson<User>("{" + m + R"(,"spec":{"email":""},"status":{}})"),
      EmptyJson<Organization>("{" + m + R"(,"spec":{},"status":{}})"),
      EmptyJson<Secret>("{" + m + R"(,"spec":{},"status":{},"instanceName":"","location":"","poolMemberRef":)" + ref + "}"),
      EmptyJson<SelfRegistration>("{" + m + R"(,"spec":{"displayName":"","type":"","aws":null,"stripe":null},"status":{}})"),
      EmptyJson<StripeSubscription>("{" + m + R"(,"spec":{"customerId":""},"status":{}})"),
  };
  // Ties the table to the number of kinds; a new kind needs a row and a higher count.
  EXPECT_EQ(std::size(checked), 14u);

  // List metadata has no creation time, so it prints as {}, and unset items print as null.
  const std::string list = R"({"metadata":{},"items":null})";
  EmptyJson<PulsarInstanceList>(list);
  EmptyJson<PulsarClusterList>(list);
  EmptyJson<PoolList>(list);
  EmptyJson<PoolMemberList>(list);
  EmptyJson<PoolOptionList>(list);
  EmptyJson<ServiceAccountList>(list);
  EmptyJson<ServiceAccountBindingList>(list);
  EmptyJson<RoleBindingList>(list);
  EmptyJson<ClusterRoleBindingList>(list);
  EmptyJson<UserList>(list);
  EmptyJson<OrganizationList>(list);
  EmptyJson<SecretList>(list);
  EmptyJson<SelfRegistrationList>(list);
  EmptyJson<StripeSubscriptionList>(list);

  // Present but empty items print as [] and, through the read back in Check, must also decode as
  // present.
  PulsarClusterList present;
  present.Items = List<PulsarCluster>::Empty();
  Check(present, R"({"metadata":{},"items":[]})");
}

TEST(KindJson, FullPulsarClusterIsByteExact) {
  PulsarCluster c;
  c.TypeMeta = {"PulsarCluster", "cloud.corvane.io/v1alpha1"};
  c.ObjectMeta.Name = "c1";
  c.ObjectMeta.Namespace = "org";
  c.ObjectMeta.CreationTimestamp = meta::Time::Date(2024, 5, 6, 7, 8, 9);
  // Given out of order on purpose. Keys print in byte order, where capitals come before small
  // letters: B, a, z.
  c.ObjectMeta.Labels = {{"z", "1"}, {"a", "2"}, {"B", "3"}};
  c.Spec.InstanceName = "i1";
  c.Spec.Location = "us-east1";
  c.Spec.PoolMemberRef = {"corvane", "pm"};
  // The second member is empty and does not appear in the output.
  c.Spec.ServiceEndpoints = {{"c1.example.com", ""}};
  c.Spec.Broker.Replicas = 2;
  auto& res = c.Spec.Broker.Resources.emplace();
  // Quantities print in canonical form: 0.5 becomes 500m, and 2048Mi becomes 2Gi because 2048 /
  // 1024 = 2.
  res.Cpu = meta::Quantity::MustParse("0.5");
  res.Memory = meta::Quantity::MustParse("2048Mi");
  // DirectPercentage is left alone and still prints, as 0.
  res.HeapPercentage = 50;
  auto& bk = c.Spec.BookKeeper.emplace();
  bk.Replicas = 3;
  auto& bres = bk.Resources.emplace();
  // DefaultNodeResource gets no key of its own: its cpu and memory print at the same level as
  // ledgerDisk. The unset memory prints as null.
  bres.DefaultNodeResource.Cpu = meta::Quantity::MustParse("1");
  // Stays 1000Gi, since 1000 is not a multiple of 1024 and so has no whole Ti form.
  bres.LedgerDisk = meta::Quantity::MustParse("1000Gi");
  auto& cfg = c.Spec.Config.emplace();
  // A flag set to false must print; dropping it would lose the difference from unset.
  cfg.WebsocketEnabled = false;
  // Kafka has nothing but its presence to convey, which prints as {}.
  cfg.Protocols.emplace().Kafka.emplace();
  // An audit log without categories prints them as null rather than omitting the key.
  cfg.AuditLog.emplace();
  cfg.Custom = {{"b", "2"}, {"a", "1"}};
  // Only the operator is non-empty, so it is the only key of the toleration that prints.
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
  // Comparing text also fixes the order of keys, which comparing decoded records would not notice.
  EXPECT_EQ(ToJson(c), want);

  PulsarCluster back;
  ASSERT_TRUE(FromJson(want, back));
  // The source was built from "0.5" and "2048Mi" but is read back from "500m" and "2Gi", so
  // quantities have to compare by value.
  EXPECT_EQ(back, c);
}

TEST(KindJson, PresenceRulesOfTheSmallerKinds) {
  PoolMember pm;
  pm.Spec.Type = "generic";
  pm.Spec.Generic.emplace().MasterAuth.emplace();
  pm.Spec.PagerDuty.emplace().ServiceId = "s";
  // The key is "pagerDuty" in spec and "pagerduty" in status. Keys match by exact case, so the two
  // spellings are not interchangeable.
  pm.Status.PagerDuty.emplace().RoutingKey = "r";
  auto& cat = pm.Spec.Pulsar.emplace().Catalog.emplace();
  // Durations print in units, not as a number: 90 seconds is 1m30s.
  cat.PollInterval = meta::Duration(std::chrono::seconds(90));
  EXPECT_EQ(ToJson(pm),
            std::string("{") + kEmptyMeta +
                R"(,"spec":{"type":"generic","pulsar":{"catalog":{"image":"","pollInterval":"1m30s"},"channel":null},)"
                R"("poolName":"","generic":{"location":"","masterAuth":{}},"pagerDuty":{"serviceId":"s"}},)"
                R"("status":{"observedGeneration":0,"pagerduty":{"routingKey":"r"}}})");

  SelfRegistration sr;
  sr.Spec.Type = "stripe";
  // An empty Stripe section prints as {}, while the unset Aws prints as null instead of vanishing.
  sr.Spec.Stripe.emplace();
  EXPECT_EQ(ToJson(sr), std::string("{") + kEmptyMeta +
                            R"(,"spec":{"displayName":"","type":"stripe","aws":null,"stripe":{}},"status":{}})");

  StripeSubscription ss;
  // The value is 2^53 + 1, the smallest positive integer a double cannot hold. Passing through
  // floating point would turn it into 9007199254740992.
  ss.Spec.Quantities = {{"seats", 9007199254740993}};
  // An unset item prints as null and keeps its position in the array.
  ss.Status.SubscriptionItems = {SubscriptionItem{"s1", "p1", "n", "t"}, nullptr};
  EXPECT_EQ(ToJson(ss), std::string("{") + kEmptyMeta +
                            R"(,"spec":{"customerId":"","quantities":{"seats":9007199254740993}},)"
                            R"("status":{"subscriptionItems":[{"subscriptionId":"s1","priceId":"p1","nickName":"n","type":"t"},null]}})");
  StripeSubscription back;
  ASSERT_TRUE(FromJson(ToJson(ss), back));
  EXPECT_EQ(back, ss);
  ASSERT_EQ(back.Status.SubscriptionItems.size(), 2u);
  // A null in the array decodes to an unset element, not to a default-constructed item.
  EXPECT_FALSE(back.Status.SubscriptionItems[1].has_value());

  Secret s;
  // The value prints as held, with no base64 step, and poolMemberRef comes after data.
  s.Data = {{"k", "v"}};
  // With only Kind set, apiVersion is left out; the kind is written ahead of the metadata.
  s.TypeMeta.Kind = "Secret";
  EXPECT_EQ(ToJson(s), std::string(R"({"kind":"Secret",)") + kEmptyMeta +
                           R"(,"spec":{},"status":{},"instanceName":"","location":"","data":{"k":"v"},)"
                           R"("poolMemberRef":{"namespace":"","name":""}})");
}

TEST(KindJson, DecodeIgnoresUnknownKeysAndKeepsNullAsUnset) {
  PulsarCluster c;
  // The keys that differ only in case are traps: if "Replicas" matched "replicas", its 4 would
  // replace the null before it, and "Kind" would overwrite the kind.
  ASSERT_TRUE(FromJson(R"({"kind":"PulsarCluster","Kind":"x","extra":{"deep":[1,{"a":null}]},
      "metadata":{"name":"c","annotations":null,"labels":{},"managedFields":[{"manager":"m","fieldsV1":{"f:spec":{ }}}]},
      "spec":{"broker":{"replicas":null,"Replicas":4},"bookkeeper":null,"InstanceName":"no","instanceName":"yes",
              "tolerations":[]}})",
                       c));
  EXPECT_EQ(c.TypeMeta.Kind, "PulsarCluster");
  // Null leaves the map unset, while {} makes it present and empty; the next checks tell the two
  // apart.
  EXPECT_FALSE(c.ObjectMeta.Annotations.has_value());
  EXPECT_TRUE(c.ObjectMeta.Labels.has_value());
  EXPECT_TRUE(c.ObjectMeta.Labels.empty());
  ASSERT_EQ(c.ObjectMeta.ManagedFields.size(), 1u);
  // This field keeps the source text verbatim, including the space inside the inner braces.
  EXPECT_EQ(c.ObjectMeta.ManagedFields[0].FieldsV1->raw, R"({"f:spec":{ }})");
  EXPECT_FALSE(c.Spec.Broker.Replicas.has_value());
  EXPECT_FALSE(c.Spec.BookKeeper.has_value());
  EXPECT_EQ(c.Spec.InstanceName, "yes");
  EXPECT_TRUE(c.Spec.Tolerations.has_value());
  // Quantities are read from text or bare numbers and written canonically.
  PulsarCluster q;
  // The bare number 0.25 is 250 thousandths, printed as 250m, and 1024Mi is exactly 1Gi.
  ASSERT_TRUE(FromJson(R"({"spec":{"broker":{"resources":{"cpu":0.25,"memory":"1024Mi"}}}})", q));
  EXPECT_NE(ToJson(q).find(R"("cpu":"250m","memory":"1Gi")"), std::string::npos);
}

TEST(KindJson, DecodeErrorsNameTheField) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The wording follows Go's encoding/json: the struct holding the field, the path from the root,
  // then the expected type. The replica count 2147483648 is one above the largest int32. Quantity
  // and time errors carry just the path, and a path through a list has no index. Offsets count
  // from zero: in the last row the x is at byte 12, and {"spec": ends after 8 bytes.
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
    // A new target for each case keeps one failed decode from affecting the next.
    PulsarCluster pc;
    auto r = FromJson(c.json, pc);
    // Fatal on purpose: the next line reads the error, which a successful Result does not have.
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().message(), c.error) << c.json;
  }
  PulsarCluster pc;
  std::string deep(200, '[');
  EXPECT_FALSE(FromJson(R"({"x":)" + deep, pc, {.max_depth = 100}));
  // The text is well formed and 11 bytes long, so the limit of 4 bytes is what refuses it.
  EXPECT_FALSE(FromJson(R"({"spec":{}})", pc, {.max_bytes = 4}));
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1

namespace cv::apis::cloud::v1alpha1 {
namespace {

// Filled forms of the kinds not covered above, one per kind.
TEST(KindJson, FilledKinds) {
  // Each block below sets just enough to make optional sections appear, and most go through Check
  // for both directions.
  const std::string m = kEmptyMeta;

  PulsarInstance inst;
  inst.Spec.PoolRef = PoolRef{"corvane", "shared"};
  inst.Spec.AvailabilityMode = "zonal";
  // A lifetime set to 0 prints, so zero and unset stay distinct.
  inst.Spec.Auth.emplace().OAuth2.emplace().TokenLifetimeSeconds = 0;
  auto& sa = inst.Status.Auth.emplace();
  sa.Type = "oauth2";
  sa.OAuth2 = PulsarInstanceStatusAuthOAuth2{"https://issuer", "urn:aud"};
  Check(inst, "{" + m +
                  R"(,"spec":{"poolRef":{"namespace":"corvane","name":"shared"},"availabilityMode":"zonal",)"
                  R"("auth":{"oauth2":{"tokenLifetimeSeconds":0}}},)"
                  R"("status":{"auth":{"type":"oauth2","oauth2":{"issuerURL":"https://issuer","audience":"urn:aud"}}}})");

  Pool pool;
  pool.Spec.Type = "gcloud";
  // Presence alone makes "gcloud":{} appear. The same goes for Sharing below, whose unset
  // namespaces print as null.
  pool.Spec.GCloud.emplace();
  // Sorted by key on output, and the false entry is kept.
  pool.Spec.CloudFeature = {{"b", false}, {"a", true}};
  pool.Spec.Sharing.emplace();
  Check(pool, "{" + m +
                  R"(,"spec":{"type":"gcloud","gcloud":{},"cloudFeature":{"a":true,"b":false},)"
                  R"("sharing":{"namespaces":null},"deploymentType":""},"status":{}})");

  PoolMember pm;
  // The empty taint value is omitted; a date given without a time prints as midnight UTC.
  pm.Spec.Taints = {{"k", "", "NoSchedule", meta::Time::Date(2024, 1, 1)}};
  auto& ex = pm.Spec.Generic.emplace().MasterAuth.emplace().Exec.emplace();
  ex.Command = "auth";
  // Env is present and empty, so it prints as [], next to args, which is unset and prints as null.
  ex.Env = List<ExecEnvVar>::Empty();
  auto& istio = pm.Spec.Istio.emplace();
  // The gateway's tls block prints with an empty certSecretName although the test never sets it.
  istio.Gateway.emplace().Selector.MatchLabels = {{"istio", "gw"}};
  pm.Status.InstalledCSVs = {{"op.v1", "Succeeded"}};
  Check(pm, "{" + m +
                R"(,"spec":{"type":"","poolName":"","generic":{"location":"","masterAuth":{"exec":)"
                R"({"command":"auth","args":null,"env":[]}}},"istio":{"revision":"","gateway":)"
                R"({"selector":{"matchLabels":{"istio":"gw"}},"tls":{"certSecretName":""}}},)"
                R"("taints":[{"key":"k","effect":"NoSchedule","timeAdded":"2024-01-01T00:00:00Z"}]},)"
                R"("status":{"observedGeneration":0,"installedCSVs":[{"name":"op.v1","phase":"Succeeded"}]}})");

  PoolOption po;
  po.Spec.Locations = {{"us-east1"}};
  // Features appear only when given; the default form of this kind has no such key, whereas
  // locations prints as null there.
  po.Spec.Features = {{"f", true}};
  Check(po, "{" + m +
                R"(,"spec":{"cloudType":"","poolRef":{"namespace":"","name":""},"locations":[{"location":"us-east1"}],)"
                R"("features":{"f":true}},"status":{}})");

  ServiceAccount acct;
  acct.Status.PrivateKeyData = "eyJ9";
  // The {} is a default time. It prints as null inside a condition, where the empty reason and
  // message are dropped.
  acct.Status.Conditions = {{"Ready", "True", "", "", {}}};
  Check(acct, "{" + m +
                  R"(,"spec":{},"status":{"privateKeyData":"eyJ9","conditions":[{"type":"Ready","status":"True",)"
                  R"("lastTransitionTime":null}]}})");

  ServiceAccountBinding binding;
  // The name prints because it is non-empty; poolMemberRef prints with empty members either way.
  binding.Spec.ServiceAccountName = "bot";
  Check(binding, "{" + m +
                     R"(,"spec":{"serviceAccountName":"bot","poolMemberRef":{"namespace":"","name":""}},"status":{}})");

  RoleBinding rb;
  // The members are kind, name, namespace, apiGroup. An empty namespace is omitted, but an empty
  // apiGroup prints as "", as the second subject shows.
  rb.Spec.Subjects = {{"User", "u@x", "", "cloud.corvane.io"}, {"ServiceAccount", "bot", "org", ""}};
  rb.Spec.RoleRef = {"Role", "admin", "cloud.corvane.io"};
  Check(rb, "{" + m +
                R"(,"spec":{"subjects":[{"kind":"User","name":"u@x","apiGroup":"cloud.corvane.io"},)"
                R"({"kind":"ServiceAccount","name":"bot","namespace":"org","apiGroup":""}],)"
                R"("roleRef":{"kind":"Role","name":"admin","apiGroup":"cloud.corvane.io"}},"status":{}})");

  ClusterRoleBinding crb;
  // Present but empty subjects print as [], against null for a default binding.
  crb.Spec.Subjects = List<Subject>::Empty();
  Check(crb, "{" + m + R"(,"spec":{"subjects":[],"roleRef":{"kind":"","name":"","apiGroup":""}},"status":{}})");

  User user;
  user.Spec.Email = "a@b";
  user.Spec.Name = UserName{"A", "B"};
  // The invitation's unset expiration prints as null, unlike the sections of the user that vanish
  // when unset.
  user.Spec.Invitation.emplace().Decision = "accepted";
  Check(user, "{" + m +
                  R"(,"spec":{"email":"a@b","name":{"first":"A","last":"B"},)"
                  R"("invitation":{"expiration":null,"decision":"accepted"}},"status":{}})");

  Organization org;
  org.Spec.Domains = {{"d.example", "service", DomainTLS{"cert"}}};
  // An empty Suger section prints its unset buyer list as null.
  org.Spec.Suger.emplace();
  org.Spec.Stripe.emplace().DaysUntilDue = 30;
  org.Spec.Metadata = {{"k", "v"}};
  org.Status.SubscriptionName = "sub";
  Check(org, "{" + m +
                 R"(,"spec":{"domains":[{"name":"d.example","type":"service","tls":{"certificateName":"cert"}}],)"
                 R"("suger":{"buyerIDs":null},"stripe":{"daysUntilDue":30},"metadata":{"k":"v"}},)"
                 R"("status":{"subscriptionName":"sub"}})");

  SelfRegistration sr;
  // Stripe stays unset and prints as null beside the filled aws section; suger has no key at all
  // unless set, as the default form shows.
  sr.Spec.Aws = SelfRegistrationAws{"tok"};
  sr.Spec.Suger = SelfRegistrationSuger{"ent"};
  Check(sr, "{" + m +
                R"(,"spec":{"displayName":"","type":"","aws":{"registrationToken":"tok"},"stripe":null,)"
                R"("suger":{"entitlementID":"ent"}},"status":{}})");

  // Checks encoding alone: a generation of 0 and a present but empty item list both drop out, so
  // the text cannot tell a decoder that the list was present. PoolMember differs, printing its
  // generation even at 0.
  StripeSubscription zero;
  zero.Status.ObservedGeneration = 0;
  zero.Status.SubscriptionItems = List<Opt<SubscriptionItem>>::Empty();
  EXPECT_EQ(ToJson(zero), "{" + m + R"(,"spec":{"customerId":""},"status":{}})");

  SecretList secrets;
  secrets.ListMeta.Continue = "next";
  // A remaining count explicitly set to 0 prints, although list metadata omits the count when it
  // is unset.
  secrets.ListMeta.RemainingItemCount = 0;
  // The item prints in its full default form, with its own metadata and null creation time but no
  // kind.
  secrets.Items = {Secret()};
  Check(secrets, R"({"metadata":{"continue":"next","remainingItemCount":0},"items":[{)" + m +
                     R"(,"spec":{},"status":{},"instanceName":"","location":"","poolMemberRef":{"namespace":"","name":""}}]})");
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
