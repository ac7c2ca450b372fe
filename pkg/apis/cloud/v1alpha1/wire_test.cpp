/*
 * Checks the wire encoding, debug text, credential masking, registration and reset of the v1alpha1
 * records, through the proto functions instantiated with Form. Expected bytes and texts are
 * written out literally, so a changed field order, separator or number format fails a comparison.
 * Records are local to each test; the registration test reads the process-wide registry and
 * therefore calls RegisterProto before looking anything up.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pkg/apis/cloud/v1alpha1/families.h"
#include "pkg/apis/cloud/v1alpha1/wire_examples.h"
#include "platform/proto/registry.h"
#include "platform/proto/testing/checks.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

using namespace model;
using testing::ToHex;

TEST(Wire, WorkedEncodingsAndSizes) { proto::testing::ExpectWorkedEncodings(testing::WireExamples()); }

// Covers four ways to encode: Marshal returns its own bytes, MarshalTo fills a span, XXX_Marshal
// appends to a vector, and MarshalToSizedBuffer needs room for the whole message.
TEST(Wire, EncodersHonourTheirBuffers) {
  // An empty message: present, empty bytes; MarshalTo into no room succeeds.
  auto empty = proto::Marshal<Form>(AmqpConfig{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(proto::MarshalTo<Form>(KafkaConfig{}, std::span<uint8_t>()).value(), 0u);

  // XXX_Marshal appends to a buffer that holds content, whatever its capacity.
  std::vector<uint8_t> buf;
  // The capacity of 16 is spare room only; an encoder that took it for content would leave buf
  // non-empty.
  buf.reserve(16);
  ASSERT_TRUE(proto::XXX_Marshal<Form>(KafkaConfig{}, buf, false));
  EXPECT_TRUE(buf.empty());
  EXPECT_EQ(buf.capacity(), 16u);
  PoolMemberReference ref{"ns", "pm"};
  // The 0xaa byte is earlier content that has to survive in front. After it come 0a 02 6e 73,
  // field 1 with the two bytes "ns", and 12 02 70 6d, field 2 with "pm": eight bytes of message.
  buf = {0xaa};
  ASSERT_TRUE(proto::XXX_Marshal<Form>(ref, buf, true));
  EXPECT_EQ(ToHex(buf), "aa 0a 02 6e 73 12 02 70 6d");

  // A buffer shorter than Size() is refused before anything is written.
  std::vector<uint8_t> small(7, 0xee);
  // ref needs 8 bytes, so 7 is the largest size that must fail. The 0xee fill makes even a partial
  // write visible in the comparison below.
  auto r = proto::MarshalToSizedBuffer<Form>(ref, small);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(proto::kErrShortBuffer));
  EXPECT_EQ(small, std::vector<uint8_t>(7, 0xee));

  EXPECT_EQ(proto::XXX_Size<Form>(static_cast<const PulsarCluster*>(nullptr)), 0);
}

// Encodes one shared record from four threads, 200 times each. Each pass overwrites the thread's
// slot, so the last result of each is what gets compared with the single-threaded one.
TEST(Wire, QuantitiesEncodeIdenticallyFromSeveralThreads) {
  BookKeeper bk;
  bk.ResourceSpec.ensure().StorageSize = meta::Quantity::MustParse("2048Mi");
  bk.Resources.ensure().LedgerDisk = meta::Quantity::MustParse("0.5");
  const std::string want = ToHex(proto::Marshal<Form>(bk).value());
  // 2048Mi equals 2Gi, and the wire carries the canonical text, not the text that was parsed: 32
  // 47 69 is ASCII for "2Gi".
  ASSERT_NE(want.find("32 47 69"), std::string::npos) << "canonical 2Gi: " << want;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes its own element without a lock. The joins must
  // precede the comparison, which reads what the threads wrote.
  std::vector<std::string> got(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) got[t] = ToHex(proto::Marshal<Form>(bk).value());
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, want);
}

TEST(Wire, DebugText) {
  struct Case {
    std::string text;
    std::string want;
  };
  AutoScalingPolicy asp0;
  AutoScalingPolicy asp1;
  // An explicit 0 differs from an unset optional: asp1 prints MinReplicas:*0 where asp0 prints
  // nil. MaxReplicas is a plain number and prints 0 when untouched.
  asp1.MinReplicas = 0;
  asp1.MaxReplicas = -1;
  Config config;
  config.TransactionEnabled = false;
  config.Custom = {{"b", "2"}, {"a", "1"}};
  ProtocolsConfig protocols;
  protocols.Kafka.ensure();
  ExecConfig exec;
  exec.Command = "x";
  exec.Args = {"a", "b"};
  PoolMemberIstioSpec istio;
  istio.Gateway.ensure().Selector.MatchLabels = {{"app", "gw"}};
  RoleBindingSpec rb;
  rb.Subjects.push_back(Subject{"User", "u1", "", ""});
  StripeSubscriptionStatus sss;
  sss.ObservedGeneration = 7;
  // A null element keeps its place in the list and prints as nil; the set one after it prints with
  // a leading &.
  sss.SubscriptionItems.push_back(nullptr);
  sss.SubscriptionItems.push_back(SubscriptionItem{"", "", "", "t"});
  StripeSubscriptionSpec ssp;
  ssp.CustomerId = "c";
  // Map text follows the byte order of the keys, not the order given here: B (0x42) comes before b
  // (0x62).
  ssp.Quantities = {{"b", 2}, {"B", -1}};
  PoolOptionSpec pos;
  pos.PoolRef = PoolRef{"ns", "n"};
  pos.Locations.push_back(PoolOptionLocation{"l1"});
  pos.Features = {{"x", true}};
  Domain domain;
  // The name holds the format's own separator and closing brace. They are expected unescaped, so
  // the text is for reading and cannot be parsed back reliably.
  domain.Name = "a,b}";
  BookkeeperNodeResource bnr;
  bnr.JournalDisk = meta::Quantity::MustParse("1Gi");
  PoolMemberPulsarSpecCatalog catalog;
  catalog.PollInterval = meta::Duration(30'000'000'000);
  Taint taint;
  // 86400 s is one day and 3661 s is 1 h 1 min 1 s, which with 500'000'000 ns gives 1970-01-02
  // 01:01:01.5.
  taint.TimeAdded = meta::Time::Unix(86400 + 3661, 500'000'000);
  ServiceAccount sa;
  sa.ObjectMeta.Name = "sa";
  sa.ObjectMeta.Labels = {{"k", "v"}};
  sa.ObjectMeta.DeletionGracePeriodSeconds = int64_t{30};

  // The String calls all run while the vector is built, before the first comparison. The Secret
  // case cuts its text at "},Spec" to keep the object metadata out of the comparison.
  for (const Case& c : std::vector<Case>{
           {proto::String<Form>(static_cast<const Config*>(nullptr)), "nil"},
           {proto::String<Form>(KafkaConfig{}), "&KafkaConfig{}"},
           {proto::String<Form>(asp0), "&AutoScalingPolicy{MinReplicas:nil,MaxReplicas:0,}"},
           {proto::String<Form>(asp1), "&AutoScalingPolicy{MinReplicas:*0,MaxReplicas:-1,}"},
           {proto::String<Form>(config),
            "&Config{WebsocketEnabled:nil,FunctionEnabled:nil,TransactionEnabled:*false,"
            "Custom:map[string]string{a: 1,b: 2,},Protocols:nil,AuditLog:nil,}"},
           {proto::String<Form>(protocols), "&ProtocolsConfig{Kafka:&KafkaConfig{},Amqp:nil,}"},
           {proto::String<Form>(exec), "&ExecConfig{Command:x,Args:[a b],Env:[]ExecEnvVar{},APIVersion:,}"},
           {proto::String<Form>(istio),
            "&PoolMemberIstioSpec{Revision:,Gateway:&PoolMemberIstioGatewaySpec{Selector:"
            "PoolMemberIstioGatewaySelector{MatchLabels:map[string]string{app: gw,},},"
            "TLS:PoolMemberIstioGatewayTls{CertSecretName:,},},}"},
           {proto::String<Form>(rb),
            "&RoleBindingSpec{Subjects:[]Subject{Subject{Kind:User,Name:u1,Namespace:,APIGroup:,},},"
            "RoleRef:RoleRef{Kind:,Name:,APIGroup:,},}"},
           {proto::String<Form>(sss),
            "&StripeSubscriptionStatus{ObservedGeneration:7,Conditions:[]Condition{},SubscriptionItems:"
            "[]*SubscriptionItem{nil,&SubscriptionItem{SubscriptionId:,PriceId:,NickName:,Type:t,},},}"},
           {proto::String<Form>(ssp),
            "&StripeSubscriptionSpec{CustomerId:c,Product:,Quantities:map[string]int64{B: -1,b: 2,},}"},
           {proto::String<Form>(pos),
            "&PoolOptionSpec{CloudType:,PoolRef:PoolRef{Namespace:ns,Name:n,},Locations:[]PoolOptionLocation{"
            "PoolOptionLocation{Location:l1,},},Features:map[string]bool{x: true,},}"},
           {proto::String<Form>(domain), "&Domain{Name:a,b},Type:,TLS:nil,}"},
           {proto::String<Form>(MasterAuth{}),
            "&MasterAuth{ClientCertificate:,ClientKey:,ClusterCaCertificate:,Password:,Username:,Exec:nil,}"},
           {proto::String<Form>(Secret{}).substr(proto::String<Form>(Secret{}).find("},Spec")),
            "},Spec:SecretSpec{},Status:SecretStatus{},InstanceName:,Location:,Data:map[string]string{},"
            "PoolMemberRef:PoolMemberReference{Namespace:,Name:,},Tolerations:[]Toleration{},}"},
           // Platform values: quantities as their canonical text, durations and
           // times in their own forms, absent references as <nil> or nil.
           {proto::String<Form>(bnr),
            "&BookkeeperNodeResource{LedgerDisk:<nil>,JournalDisk:1Gi,DefaultNodeResource:DefaultNodeResource{"
            "Cpu:<nil>,Memory:<nil>,HeapPercentage:0,DirectPercentage:0,},}"},
           {proto::String<Form>(catalog),
            "&PoolMemberPulsarSpecCatalog{Image:,PollInterval:&v1.Duration{Duration:30s,},}"},
           {proto::String<Form>(PoolMemberPulsarSpecCatalog{}), "&PoolMemberPulsarSpecCatalog{Image:,PollInterval:nil,}"},
           {proto::String<Form>(taint), "&Taint{Key:,Value:,Effect:,TimeAdded:1970-01-02 01:01:01.5 +0000 UTC,}"},
           {proto::String<Form>(Condition{}),
            "&Condition{Type:,Status:,Reason:,Message:,LastTransitionTime:0001-01-01 00:00:00 +0000 UTC,}"},
           // Object metadata as the platform's generic record text; a pointer
           // field shows what it refers to, never an address.
           {proto::String<Form>(sa),
            "&ServiceAccount{ObjectMeta:{sa      0 0001-01-01 00:00:00 +0000 UTC <nil> 30 map[k:v] map[] [] [] []},"
            "Spec:ServiceAccountSpec{},Status:ServiceAccountStatus{PrivateKeyType:,PrivateKeyData:,"
            "Conditions:[]Condition{},},}"},
           {proto::String<Form>(PulsarClusterList{}), "&PulsarClusterList{ListMeta:{   <nil>},Items:[]PulsarCluster{},}"},
       }) {
    EXPECT_EQ(c.text, c.want);
  }
}

// Puts the same secret into one credential field after another and expects the mask in its place,
// also for a map value and for a field nested inside a pool member.
TEST(Wire, CredentialsAreMaskedWhereverTheyStand) {
  const std::string secret = "s3cr3t-value";
  auto masked = [&](const std::string& text) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
    // The length, 12 here, must not show either, as it would tell something about the value. A
    // record whose other text happened to contain "12" would fail this check too.
    EXPECT_EQ(text.find(std::to_string(secret.size())), std::string::npos) << text;
    return text.find(proto::kMask) != std::string::npos;
  };
  AwsPoolMemberSpec aws;
  aws.SecretAccessKey = secret;
  aws.AccessKeyID = "AKIA";
  MasterAuth ma1;
  ma1.ClientKey = secret;
  MasterAuth ma2;
  ma2.Password = secret;
  OrganizationSpec os;
  os.AWSMarketplaceToken = secret;
  PoolMemberPagerDutyStatus pd;
  pd.RoutingKey = secret;
  SelfRegistrationAws sra;
  sra.RegistrationToken = secret;
  ServiceAccountStatus sas;
  sas.PrivateKeyData = secret;
  Secret s;
  // Data is masked value by value: the keys stay visible, K's value becomes the mask, and E's
  // empty value prints as nothing.
  s.Data = {{"K", secret}, {"E", ""}};
  PoolMember pm;  // nested: a generic pool member's credentials
  pm.Spec.Generic.ensure().MasterAuth.ensure().Password = secret;

  EXPECT_TRUE(masked(proto::String<Form>(aws)));
  EXPECT_NE(proto::String<Form>(aws).find("AccessKeyID:AKIA,"), std::string::npos);
  EXPECT_TRUE(masked(proto::String<Form>(ma1)));
  EXPECT_TRUE(masked(proto::String<Form>(ma2)));
  EXPECT_TRUE(masked(proto::String<Form>(os)));
  EXPECT_TRUE(masked(proto::String<Form>(pd)));
  EXPECT_TRUE(masked(proto::String<Form>(sra)));
  EXPECT_TRUE(masked(proto::String<Form>(sas)));
  EXPECT_TRUE(masked(proto::String<Form>(pm)));
  std::string st = proto::String<Form>(s);
  EXPECT_TRUE(masked(st));
  EXPECT_NE(st.find("Data:map[string]string{E: ,K: " + std::string(proto::kMask) + ",}"), std::string::npos) << st;
  // An empty credential shows as nothing, like any empty string.
  EXPECT_EQ(proto::String<Form>(PoolMemberPagerDutyStatus{}), "&PoolMemberPagerDutyStatus{RoutingKey:,}");
}

// The second RegisterProto call must add nothing, or the count of 124 below would no longer hold.
TEST(Wire, RegistrationAndDescriptor) {
  RegisterProto();
  RegisterProto();  // runs once
  const proto::Registry& r = proto::Registry::Global();

  // The version's 124 names follow the platform's, in schema order with the
  // map entries right after their message.
  const auto& names = r.Names();
  // Takes everything from the version's first name to the end of the list, so it relies on nothing
  // else being registered afterwards; a later name would be counted too.
  auto first = std::find(names.begin(), names.end(), "corvane.cloud.v1alpha1.AmqpConfig");
  ASSERT_NE(first, names.end());
  std::vector<std::string> ours(first, names.end());
  // Counts messages and map entries together. The last message has descriptor index 114 further
  // down, which makes 115 messages and leaves 9 map entries.
  ASSERT_EQ(ours.size(), 124u);
  EXPECT_EQ(ours[1], "corvane.cloud.v1alpha1.AuditLog");
  // Gives a name's position within ours; an absent name gives ours.size().
  auto at = [&](std::string_view n) { return std::find(ours.begin(), ours.end(), n) - ours.begin(); };
  EXPECT_EQ(at("corvane.cloud.v1alpha1.Config.CustomEntry"), at("corvane.cloud.v1alpha1.Config") + 1);
  EXPECT_EQ(at("corvane.cloud.v1alpha1.OrganizationSpec.CloudFeatureEntry"),
            at("corvane.cloud.v1alpha1.OrganizationSpec") + 1);
  EXPECT_EQ(at("corvane.cloud.v1alpha1.OrganizationSpec.MetadataEntry"),
            at("corvane.cloud.v1alpha1.OrganizationSpec") + 2);
  EXPECT_EQ(ours.back(), "corvane.cloud.v1alpha1.ZooKeeperSetReference");

  const proto::MapEntryInfo* q = r.FindMapEntry("corvane.cloud.v1alpha1.StripeSubscriptionSpec.QuantitiesEntry");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->key, proto::ValueKind::kString);
  EXPECT_EQ(q->value, proto::ValueKind::kInt64);
  const proto::MapEntryInfo* cf = r.FindMapEntry("corvane.cloud.v1alpha1.PoolSpec.CloudFeatureEntry");
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(cf->value, proto::ValueKind::kBool);
  // Locations is a list of messages, not a map, so it has no entry type to find.
  EXPECT_EQ(r.FindMapEntry("corvane.cloud.v1alpha1.PoolOptionSpec.LocationsEntry"), nullptr);
  EXPECT_NE(r.FindMessage("cv.meta.v1.ObjectMeta"), nullptr);

  const proto::SchemaFile* f = r.FindFile("corvane.io/cvctl/pkg/apis/cloud/v1alpha1/generated.proto");
  ASSERT_NE(f, nullptr);
  // gzip, deflate, no name or comment, modification time 0.
  ASSERT_GT(f->gzipped.size(), 10u);
  EXPECT_EQ(ToHex({f->gzipped.begin(), f->gzipped.begin() + 8}), "1f 8b 08 00 00 00 00 00");

  struct Index {
    proto::DescriptorRef d;
    int want;
  };
  // Indices count top-level messages from 0, without the map entries, in byte order of their
  // names: BookKeeperSetReference (7) precedes BookkeeperNodeResource (8) because K sorts before
  // k.
  for (const auto& [d, want] : std::vector<Index>{{proto::Descriptor<Form, AmqpConfig>(), 0},
                                                  {proto::Descriptor<Form, BookKeeperSetReference>(), 7},
                                                  {proto::Descriptor<Form, BookkeeperNodeResource>(), 8},
                                                  {proto::Descriptor<Form, PulsarCluster>(), 63},
                                                  {proto::Descriptor<Form, ZooKeeperSetReference>(), 114}}) {
    EXPECT_EQ(d.path, std::vector<int>{want});
    // Compares addresses, not contents: a descriptor has to refer to the registered file's bytes
    // instead of holding a copy.
    EXPECT_EQ(d.schema.data(), f->gzipped.data()) << "the same shared bytes";
  }
}

// Reset has to leave optionals and maps unset, not merely empty, and to clear the type and object
// metadata along with the spec.
TEST(Wire, ResetClearsToTheZeroValue) {
  Config c;
  c.Custom = {{"a", "b"}};
  c.AuditLog.ensure();
  proto::Reset<Form>(c);
  EXPECT_FALSE(c.Custom.has_value());
  EXPECT_FALSE(c.AuditLog.has_value());
  PulsarCluster pc;
  pc.TypeMeta.Kind = "PulsarCluster";
  pc.ObjectMeta.Name = "n";
  pc.Spec.Location = "l";
  proto::Reset<Form>(pc);
  EXPECT_TRUE(pc.TypeMeta.Kind.empty());
  EXPECT_TRUE(pc.ObjectMeta.Name.empty());
  EXPECT_TRUE(pc.Spec.Location.empty());
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
