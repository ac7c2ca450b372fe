/*
 * Builds worked wire examples for this version's messages: a record filled by a small setter,
 * paired with the exact bytes, the byte count, or the first and last bytes expected of its
 * encoding. WireExamples() runs a table of captureless functions, which make their rows through
 * the thin wrappers Make, Bytes and Sized; these fix the form to this version's Form, so a row
 * names just its message type. No state is kept between calls. The expectations are literals that
 * follow the field numbers in wire_tables.h, so a changed number, presence rule or member type
 * there has to be matched here.
 */
#pragma once
// Worked encodings and sizes of cloud.corvane.io/v1alpha1 messages, shared by
// the byte-exact unit test and the libprotobuf oracle test.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pkg/apis/cloud/v1alpha1/families.h"
#include "platform/proto/testing/examples.h"

namespace cv::apis::cloud::v1alpha1::testing {

using proto::testing::MetaOfSize;
using proto::testing::NormalHex;
using proto::testing::ToHex;
using proto::testing::WireExample;

// Starts an example without an expectation; the caller then fills hex_prefix or hex_suffix, which
// suits messages too long to spell out in full. T has to be given explicitly, because a lambda
// passed for set offers nothing to deduce it from. As set is a plain function pointer, that lambda
// can't capture.
template <class T>
WireExample Make(std::string name, void (*set)(T&)) {
  // The qualified name matters: plain Make here means this wrapper, which has no form parameter.
  return proto::testing::Make<Form, T>(std::move(name), set);
}
// Pins the whole encoding. In hex, a byte followed by *n stands for n copies: "ff*9 01" is nine ff
// bytes and a 01, the ten-byte varint of -1. Records that write no fields use an empty string.
template <class T>
WireExample Bytes(std::string name, void (*set)(T&), std::string hex) {
  return proto::testing::Bytes<Form, T>(std::move(name), set, std::move(hex));
}
// Pins the encoded length alone. size counts the message's own bytes, without an outer key or
// length: a DomainTLS with 127 characters is 1 key byte, 1 length byte and 127 of text, so 129.
template <class T>
WireExample Sized(std::string name, void (*set)(T&), int64_t size) {
  return proto::testing::Sized<Form, T>(std::move(name), set, size);
}

// Returns a fresh vector in table order. Row names aren't unique: "empty" occurs for many
// messages, and Condition has "empty, zero time" twice, once for bytes and once for size, so a
// name alone doesn't identify a row.
inline std::vector<WireExample> WireExamples() {
  using namespace model;
  using Row = WireExample (*)();
  // Unary plus turns each captureless lambda into a plain function pointer, so the array can be
  // constexpr although the examples hold strings. Expected bytes read as key, then value, where
  // the key is number * 8 + wire type: 0a is field 1 with a length, 10 is field 2 as a varint.
  // Plain strings, numbers and by-value messages are written even when empty or zero; unset
  // optionals, empty lists and empty maps write nothing. Fields come out by ascending number,
  // whatever their declaration order.
  static constexpr Row kRows[] = {
      // Presence rules and varints.
      +[] { return Bytes<AutoScalingPolicy>("min absent, max 3", [](auto& m) { m.MaxReplicas = 3; }, "10 03"); },
      +[] { return Bytes<AutoScalingPolicy>("min 1, max 5", [](auto& m) { m.MinReplicas = 1; m.MaxReplicas = 5; }, "08 01 10 05"); },
      +[] { return Bytes<AutoScalingPolicy>("min 2, max 4", [](auto& m) { m.MinReplicas = 2; m.MaxReplicas = 4; }, "08 02 10 04"); },
      +[] { return Bytes<AutoScalingPolicy>("min -1, max 5", [](auto& m) { m.MinReplicas = -1; m.MaxReplicas = 5; },
                               "08 ff*9 01 10 05"); },
      +[] { return Bytes<AutoScalingPolicy>("max 0", [](auto&) {}, "10 00"); },
      +[] { return Bytes<AutoScalingPolicy>("max 2^31-1", [](auto& m) { m.MaxReplicas = 2147483647; }, "10 ff ff ff ff 07"); },
      +[] { return Bytes<AutoScalingPolicy>("max -2^31", [](auto& m) { m.MaxReplicas = -2147483647 - 1; },
                               "10 80 80 80 80 f8 ff ff ff ff 01"); },
      +[] { return Sized<AutoScalingPolicy>("min -1, max 3", [](auto& m) { m.MinReplicas = -1; m.MaxReplicas = 3; }, 13); },
      +[] { return Sized<AutoScalingPolicy>("max 2^31-1", [](auto& m) { m.MaxReplicas = 2147483647; }, 6); },
      +[] { return Bytes<AwsPoolMemberSpec>("all empty", [](auto&) {}, "0a 00 2a 00 32 00 3a 00 42 00 4a 00"); },
      +[] { return Bytes<AwsPoolMemberSpec>("region eu", [](auto& m) { m.Region = "eu"; },
                               "0a 02 65 75 2a 00 32 00 3a 00 42 00 4a 00"); },
      +[] { return Bytes<OAuth2Config>("no lifetime", [](auto&) {}, ""); },
      +[] { return Bytes<OAuth2Config>("3600", [](auto& m) { m.TokenLifetimeSeconds = 3600; }, "08 90 1c"); },
      +[] { return Bytes<OAuth2Config>("-1", [](auto& m) { m.TokenLifetimeSeconds = -1; }, "08 ff*9 01"); },
      +[] { return Sized<OAuth2Config>("0", [](auto& m) { m.TokenLifetimeSeconds = 0; }, 2); },
      +[] { return Sized<OAuth2Config>("-5", [](auto& m) { m.TokenLifetimeSeconds = -5; }, 11); },
      +[] { return Bytes<OrganizationStripe>("no days", [](auto&) {}, "0a 00"); },
      +[] { return Bytes<OrganizationStripe>("30 days", [](auto& m) { m.DaysUntilDue = int64_t{30}; }, "0a 00 10 1e"); },
      +[] { return Sized<OrganizationStripe>("0 days", [](auto& m) { m.DaysUntilDue = int64_t{0}; }, 4); },
      +[] { return Sized<OrganizationStripe>("-30 days", [](auto& m) { m.DaysUntilDue = int64_t{-30}; }, 13); },
      +[] { return Bytes<GCloudPoolMemberSpec>("empty", [](auto&) {}, "0a 00 10 00 18 00 22 00 2a 00 32 00"); },
      +[] { return Sized<GCloudPoolMemberSpec>("initial -1", [](auto& m) { m.InitialNodeCount = -1; }, 21); },
      +[] { return Bytes<StripeSubscriptionStatus>("nothing set", [](auto&) {}, "08 00"); },
      +[] { return Bytes<StripeSubscriptionStatus>("generation 300", [](auto& m) { m.ObservedGeneration = 300; }, "08 ac 02"); },
      +[] { return Sized<StripeSubscriptionStatus>("generation -1", [](auto& m) { m.ObservedGeneration = -1; }, 11); },
      +[] { return Bytes<StripeSubscriptionStatus>("one missing item", [](auto& m) { m.SubscriptionItems.push_back(nullptr); },
                                      "08 00 1a 00"); },
      +[] { return Bytes<StripeSubscriptionStatus>("one empty item",
                                      [](auto& m) { m.SubscriptionItems.push_back(SubscriptionItem{}); },
                                      "08 00 1a 08 0a 00 12 00 1a 00 22 00"); },

      // Strings, lists and length prefixes.
      +[] { return Bytes<BookKeeperSetReference>("name a", [](auto& m) { m.Name = "a"; }, "0a 00 12 01 61"); },
      +[] { return Bytes<ZooKeeperSetReference>("ns/zk", [](auto& m) { m.Namespace = "ns"; m.Name = "zk"; },
                                   "0a 02 6e 73 12 02 7a 6b"); },
      +[] { return Bytes<PoolMemberReference>("ns/pm", [](auto& m) { m.Namespace = "ns"; m.Name = "pm"; },
                                 "0a 02 6e 73 12 02 70 6d"); },
      +[] { return Bytes<PoolRef>("empty", [](auto&) {}, "0a 00 12 00"); },
      +[] { return Bytes<PoolRef>("a/b", [](auto& m) { m.Namespace = "a"; m.Name = "b"; }, "0a 01 61 12 01 62"); },
      +[] { return Bytes<SecretReference>("a/b", [](auto& m) { m.Namespace = "a"; m.Name = "b"; }, "0a 01 61 12 01 62"); },
      +[] { return Bytes<UserName>("empty", [](auto&) {}, "0a 00 12 00"); },
      +[] { return Bytes<RoleRef>("empty", [](auto&) {}, "0a 00 12 00 1a 00"); },
      +[] { return Bytes<Subject>("empty", [](auto&) {}, "0a 00 12 00 1a 00 22 00"); },
      +[] { return Bytes<SubscriptionItem>("empty", [](auto&) {}, "0a 00 12 00 1a 00 22 00"); },
      +[] { return Bytes<Toleration>("empty", [](auto&) {}, "0a 00 12 00 1a 00 22 00"); },
      +[] { return Bytes<Taint>("empty", [](auto&) {}, "0a 00 12 00 1a 00"); },
      +[] { return Bytes<Taint>("added at 1", [](auto& m) { m.TimeAdded = meta::Time::Unix(1); },
                   "0a 00 12 00 1a 00 22 04 08 01 10 00"); },
      +[] { return Bytes<AuditLog>("two empty categories", [](auto& m) { m.Categories = {"", ""}; }, "0a 00 0a 00"); },
      +[] { return Bytes<AuditLog>("empty list", [](auto& m) { m.Categories = List<std::string>::Empty(); }, ""); },
      +[] { return Bytes<SharingConfig>("a and empty", [](auto& m) { m.Namespaces = {"a", ""}; }, "0a 01 61 0a 00"); },
      +[] { return Bytes<SharingConfig>("none", [](auto&) {}, ""); },
      +[] { return Bytes<OrganizationSuger>("x and empty", [](auto& m) { m.BuyerIDs = {"x", ""}; }, "0a 01 78 0a 00"); },
      +[] { return Bytes<OrganizationSuger>("none", [](auto&) {}, ""); },
      +[] { return Bytes<ExecConfig>("args x", [](auto& m) { m.Args = {"x"}; }, "0a 00 12 01 78 22 00"); },
      +[] { return Bytes<ExecEnvVar>("K", [](auto& m) { m.Name = "K"; }, "0a 01 4b 12 00"); },
      +[] { return Bytes<DomainTLS>("c", [](auto& m) { m.CertificateName = "c"; }, "0a 01 63"); },
      +[] { return Bytes<Domain>("empty", [](auto&) {}, "0a 00 12 00"); },
      +[] { return Sized<DomainTLS>("127 bytes", [](auto& m) { m.CertificateName.assign(127, 'c'); }, 129); },
      +[] { return Sized<DomainTLS>("128 bytes", [](auto& m) { m.CertificateName.assign(128, 'c'); }, 131); },
      +[] { return Sized<DomainTLS>("16383 bytes", [](auto& m) { m.CertificateName.assign(16383, 'c'); }, 16386); },
      +[] { return Sized<DomainTLS>("16384 bytes", [](auto& m) { m.CertificateName.assign(16384, 'c'); }, 16388); },
      +[] {
        // 128 is the first length that needs a two-byte prefix: 127 characters take 1 + 1 + 127 =
        // 129 bytes, 128 take 1 + 2 + 128 = 131. At 16384 the prefix grows again, to three bytes.
        auto e = Make<DomainTLS>("prefix of 127 and 128 bytes", [](auto& m) { m.CertificateName.assign(128, 'c'); });
        // 80 01 is 128 in seven-bit groups, lowest first: 0 with the continuation bit, then 1 *
        // 128. 63 is the first 'c'.
        e.hex_prefix = "0a 80 01 63";
        return e;
      },
      +[] { return Sized<Domain>("tls of 127 bytes", [](auto& m) { m.TLS.ensure().CertificateName.assign(125, 'c'); }, 133); },
      +[] { return Sized<Domain>("tls of 128 bytes", [](auto& m) { m.TLS.ensure().CertificateName.assign(126, 'c'); }, 135); },
      +[] { return Bytes<GenericPoolMemberSpec>("empty", [](auto&) {}, "0a 00 12 00"); },
      +[] { return Bytes<MasterAuth>("empty", [](auto&) {}, "0a 00 12 00 1a 00 22 00 2a 00"); },
      +[] { return Bytes<MasterAuth>("empty exec", [](auto& m) { m.Exec.ensure(); }, "0a 00 12 00 1a 00 22 00 2a 00 32 04 0a 00 22 00"); },
      +[] { return Bytes<InstalledCSV>("empty", [](auto&) {}, "0a 00 12 00"); },
      +[] { return Bytes<PulsarServiceEndpoint>("empty", [](auto&) {}, "0a 00 12 00"); },
      +[] { return Bytes<PulsarInstanceStatusAuthOAuth2>("empty", [](auto&) {}, "0a 00 12 00"); },
      +[] { return Bytes<PulsarInstanceStatusAuth>("empty", [](auto&) {}, "0a 00"); },
      +[] { return Bytes<PulsarInstanceSpec>("empty", [](auto&) {}, "12 00 1a 00 22 00"); },
      +[] { return Bytes<PulsarInstanceStatus>("empty", [](auto&) {}, ""); },
      +[] { return Bytes<PoolOptionLocation>("empty", [](auto&) {}, "0a 00"); },

      // Nested messages held by value or by reference.
      +[] { return Bytes<BookKeeper>("empty", [](auto&) {}, "1a 00"); },
      +[] { return Bytes<Broker>("empty", [](auto&) {}, "1a 00"); },
      +[] { return Bytes<BookkeeperNodeResource>("empty", [](auto&) {}, "3a 04 18 00 20 00"); },
      +[] { return Bytes<BookkeeperNodeResource>("disks before field 7",
                                    [](auto& m) {
                                      // A quantity travels as a nested message with its text in
                                      // field 1, so "1Gi" takes five bytes inside field 5.
                                      m.LedgerDisk = meta::Quantity::MustParse("1Gi");
                                      // Journal disk is field 6. The default node resource isn't
                                      // touched by this setter, yet it ends the encoding: it is
                                      // field 7, held by value, and its two percentages are
                                      // written as zero.
                                      m.JournalDisk = meta::Quantity::MustParse("2Gi");
                                    },
                                    "2a 05 0a 03 31 47 69 32 05 0a 03 32 47 69 3a 04 18 00 20 00"); },
      +[] { return Bytes<DefaultNodeResource>("heap 50", [](auto& m) { m.HeapPercentage = 50; }, "18 32 20 00"); },
      +[] { return Bytes<BookKeeperNodeResourceSpec>("storage 10Gi", [](auto& m) { m.StorageSize = meta::Quantity::MustParse("10Gi"); },
                                        "0a 00 12 06 0a 04 31 30 47 69"); },
      +[] { return Bytes<ClusterRoleBindingSpec>("no subjects", [](auto&) {}, "12 06 0a 00 12 00 1a 00"); },
      +[] { return Bytes<RoleBindingSpec>("no subjects", [](auto&) {}, "12 06 0a 00 12 00 1a 00"); },
      +[] { return Bytes<Condition>("empty, zero time", [](auto&) {}, "0a 00 12 00 1a 00 22 00 2a 00"); },
      +[] { return Sized<Condition>("empty, zero time", [](auto&) {}, 10); },
      +[] { return Bytes<Invitation>("zero time", [](auto&) {}, "0a 00 12 00"); },
      +[] { return Bytes<ClusterRoleBinding>("empty status",
                                [](auto&) {},
                                "0a 10 0a 00 12 00 1a 00 22 00 2a 00 32 00 38 00 42 00 "
                                "12 08 12 06 0a 00 12 00 1a 00 1a 00"); },
      +[] { return Bytes<ProtocolsConfig>("neither", [](auto&) {}, ""); },
      +[] { return Bytes<ProtocolsConfig>("kafka", [](auto& m) { m.Kafka.ensure(); }, "0a 00"); },
      +[] { return Bytes<ProtocolsConfig>("amqp", [](auto& m) { m.Amqp.ensure(); }, "12 00"); },
      +[] { return Bytes<ProtocolsConfig>("both", [](auto& m) { m.Kafka.ensure(); m.Amqp.ensure(); }, "0a 00 12 00"); },
      +[] { return Bytes<PoolMemberSpec>("empty", [](auto&) {}, "0a 00 22 00"); },
      +[] { return Bytes<PoolMemberStatus>("empty", [](auto&) {}, "08 00 2a 00"); },
      +[] { return Bytes<PoolMemberMonitoring>("empty", [](auto&) {}, "0a 00 12 00 1a 04 0a 00 12 00 22 00"); },
      +[] { return Bytes<PoolMemberIstioGatewaySpec>("empty", [](auto&) {}, "0a 00 12 02 12 00"); },
      +[] { return Bytes<ServiceAccountBindingSpec>("empty", [](auto&) {}, "22 00 2a 04 0a 00 12 00"); },
      +[] { return Bytes<UserSpec>("empty name", [](auto& m) { m.Name.ensure(); }, "0a 00 12 00 1a 04 0a 00 12 00"); },
      +[] { return Bytes<UserStatus>("no conditions", [](auto&) {}, ""); },
      +[] { return Bytes<ServiceAccountBindingStatus>("no conditions", [](auto&) {}, ""); },
      +[] { return Bytes<PulsarClusterList>("no items", [](auto&) {}, "0a 06 0a 00 12 00 1a 00"); },
      +[] { return Sized<PoolList>("no items", [](auto&) {}, 8); },
      +[] { return Sized<PoolList>("two items with metadata of 16",
                      [](auto& m) { m.Items = {Pool{}, Pool{}}; },
                      // per item: key, length, metadata 18, spec 6, status 2
                      8 + 2 * (2 + 18 + 6 + 2)); },
      +[] { return Sized<Secret>("metadata of 127", [](auto& m) { m.ObjectMeta = MetaOfSize(127); }, 143); },
      +[] { return Sized<Secret>("metadata of 200", [](auto& m) { m.ObjectMeta = MetaOfSize(200); }, 217); },
      +[] { return Sized<SelfRegistration>("metadata of 127", [](auto& m) { m.ObjectMeta = MetaOfSize(127); }, 127 + 1 + 9); },
      +[] { return Sized<ServiceAccount>("metadata of 200", [](auto& m) { m.ObjectMeta = MetaOfSize(200); }, 200 + 2 + 9); },

      // Messages without fields, and optional references to them.
      +[] { return Bytes<AmqpConfig>("no fields", [](auto&) {}, ""); },
      +[] { return Bytes<GCloudPoolSpec>("no fields", [](auto&) {}, ""); },
      +[] { return Bytes<KafkaConfig>("no fields", [](auto&) {}, ""); },
      +[] { return Bytes<SecretSpec>("no fields", [](auto&) {}, ""); },
      +[] { return Bytes<SecretStatus>("no fields", [](auto&) {}, ""); },
      +[] { return Bytes<SelfRegistrationStatus>("no fields", [](auto&) {}, ""); },
      +[] { return Bytes<SelfRegistrationStripe>("no fields", [](auto&) {}, ""); },
      +[] { return Bytes<ServiceAccountSpec>("no fields", [](auto&) {}, ""); },
      +[] { return Bytes<PoolSpec>("empty", [](auto&) {}, "0a 00 2a 00"); },
      +[] { return Bytes<PoolSpec>("gcloud", [](auto& m) { m.GCloud.ensure(); }, "0a 00 12 00 2a 00"); },
      +[] { return Bytes<SelfRegistrationSpec>("nothing set", [](auto&) {}, "0a 00 12 00"); },
      +[] { return Bytes<SelfRegistrationSpec>("empty suger", [](auto& m) { m.Suger.ensure(); }, "0a 00 12 00 32 02 0a 00"); },
      +[] {
        // The setter is empty, so this is the default record. Just the end is pinned; the
        // ClusterRoleBinding row already spells out default metadata byte by byte.
        auto e = Make<SelfRegistration>("status at the end", [](auto&) {});
        // The spec holds two empty strings, and its unset members leave no trace. The status has
        // no fields but is held by value, so 1a 00 still follows.
        e.hex_suffix = "12 04 0a 00 12 00 1a 00";
        return e;
      },
      +[] {
        auto e = Make<ServiceAccount>("empty spec between metadata and status", [](auto&) {});
        // 42 00 is the tail of the metadata. Then come the spec, 12 00, present although its type
        // has no fields, and the status with two empty strings; its empty conditions list adds
        // nothing.
        e.hex_suffix = "42 00 12 00 1a 04 0a 00 12 00";
        return e;
      },

      // Config: optional bools, its map, declaration order 1 2 3 5 6 4.
      +[] { return Bytes<Config>("function false, custom b=2 a=1",
                    [](auto& m) {
                      // An optional bool set to false is present, and present values are written:
                      // 10 00. Left unset, it would write nothing.
                      m.FunctionEnabled = false;
                      // Given as b then a but expected as a then b, because map entries are
                      // ordered by key. An entry is a message with the key in field 1 and the
                      // value in field 2.
                      m.Custom = {{"b", "2"}, {"a", "1"}};
                    },
                    "10 00 22 06 0a 01 61 12 01 31 22 06 0a 01 62 12 01 32"); },
      +[] { return Bytes<Config>("and protocols",
                    [](auto& m) {
                      m.FunctionEnabled = false;
                      m.Custom = {{"b", "2"}, {"a", "1"}};
                      // ensure() makes the optional message present without setting anything in
                      // it, which costs 2a 00. Protocols is field 5 and so follows custom, field
                      // 4, although the wire table declares it first.
                      m.Protocols.ensure();
                    },
                    "10 00 22 06 0a 01 61 12 01 31 22 06 0a 01 62 12 01 32 2a 00"); },
      +[] { return Bytes<Config>("transaction true", [](auto& m) { m.TransactionEnabled = true; }, "18 01"); },
      +[] { return Bytes<Config>("and empty audit log", [](auto& m) { m.TransactionEnabled = true; m.AuditLog.ensure(); },
                    "18 01 32 00"); },
      +[] { return Bytes<Config>("custom empty key and value", [](auto& m) { m.Custom = {{"", ""}}; }, "22 04 0a 00 12 00"); },
      +[] { return Bytes<Config>("keys a B aa", [](auto& m) { m.Custom = {{"a", ""}, {"B", ""}, {"aa", ""}}; },
                    "22 05 0a 01 42 12 00 22 05 0a 01 61 12 00 22 06 0a 02 61 61 12 00"); },
      +[] { return Sized<Config>("nothing", [](auto&) {}, 0); },
      +[] { return Sized<Config>("websocket false", [](auto& m) { m.WebsocketEnabled = false; }, 2); },
      +[] { return Sized<Config>("three bools",
                    [](auto& m) {
                      // A set bool costs one key byte and one value byte, true or false alike, so
                      // three make 6.
                      m.WebsocketEnabled = true;
                      m.FunctionEnabled = false;
                      m.TransactionEnabled = true;
                    },
                    6); },
      +[] { return Sized<Config>("one-byte key and value", [](auto& m) { m.Custom = {{"k", "v"}}; }, 8); },
      +[] { return Sized<Config>("audit log with one empty category", [](auto& m) { m.AuditLog.ensure().Categories = {""}; }, 4); },
      +[] { return Sized<Config>("empty protocols", [](auto& m) { m.Protocols.ensure(); }, 2); },
      +[] { return Sized<Config>("both protocols",
                    [](auto& m) {
                      m.Protocols.ensure().Kafka.ensure();
                      // Relies on the line above having made Protocols present before -> reaches
                      // into it. Key and length take 2 bytes and each empty protocol 2 more, 6 in
                      // all.
                      m.Protocols->Amqp.ensure();
                    },
                    6); },

      // Maps of every value type.
      +[] { return Bytes<OrganizationSpec>("empty", [](auto&) {}, "1a 00 32 00 42 00 4a 00"); },
      +[] { return Sized<OrganizationSpec>("empty", [](auto&) {}, 8); },
      +[] { return Bytes<OrganizationSpec>("cloud features b=true a=false",
                              [](auto& m) { m.CloudFeature = {{"b", true}, {"a", false}}; },
                              "1a 00 32 00 3a 05 0a 01 61 10 00 3a 05 0a 01 62 10 01 42 00 4a 00"); },
      +[] { return Bytes<OrganizationSpec>("suger without buyers", [](auto& m) { m.Suger.ensure(); },
                              "1a 00 32 00 42 00 4a 00 62 00"); },
      +[] { return Bytes<OrganizationSpec>("metadata k1 empty", [](auto& m) { m.Metadata = {{"k1", ""}}; },
                              "1a 00 32 00 42 00 4a 00 52 06 0a 02 6b 31 12 00"); },
      +[] { return Bytes<PoolMemberIstioGatewaySelector>("app=gw", [](auto& m) { m.MatchLabels = {{"app", "gw"}}; },
                                            "0a 09 0a 03 61 70 70 12 02 67 77"); },
      +[] { return Bytes<PoolSpec>("cloud feature empty key true", [](auto& m) { m.CloudFeature = {{"", true}}; },
                      "0a 00 1a 04 0a 00 10 01 2a 00"); },
      +[] {
        // A 128-byte key pushes two lengths past one byte: the key's own and that of the entry
        // around it.
        auto e = Make<PoolSpec>("cloud feature key of 128 bytes",
                                [](auto& m) { m.CloudFeature = {{std::string(128, 'k'), false}}; });
        // After the empty type, 85 01 is the entry length 133: 3 bytes of key header, 128 of key
        // and 2 of value.
        e.hex_prefix = "0a 00 1a 85 01 0a 80 01 6b";
        // Starts at the last 'k'. The value false is written as 10 00, since an entry carries its
        // value even when zero; the empty deployment type closes the message.
        e.hex_suffix = "6b 10 00 2a 00";
        return e;
      },
      +[] { return Bytes<PoolOptionSpec>("empty", [](auto&) {}, "0a 00 12 04 0a 00 12 00"); },
      +[] { return Sized<PoolOptionSpec>("empty", [](auto&) {}, 8); },
      +[] { return Bytes<PoolOptionSpec>("features b=true a=false", [](auto& m) { m.Features = {{"b", true}, {"a", false}}; },
                            "0a 00 12 04 0a 00 12 00 22 05 0a 01 61 10 00 22 05 0a 01 62 10 01"); },
      +[] { return Bytes<PoolOptionSpec>("feature x=false", [](auto& m) { m.Features = {{"x", false}}; },
                            "0a 00 12 04 0a 00 12 00 22 05 0a 01 78 10 00"); },
      +[] { return Sized<PoolOptionSpec>("feature empty key false", [](auto& m) { m.Features = {{"", false}}; }, 14); },
      +[] { return Sized<PoolOptionSpec>("feature key of 128 bytes",
                            [](auto& m) { m.Features = {{std::string(128, 'k'), false}}; }, 144); },
      +[] { return Bytes<PoolOptionSpec>("locations x y",
                            [](auto& m) {
                              m.Locations.push_back(PoolOptionLocation{"x"});
                              // List elements repeat the field key with their own length and keep
                              // insertion order; they aren't sorted as map entries are.
                              m.Locations.push_back(PoolOptionLocation{"y"});
                            },
                            "0a 00 12 04 0a 00 12 00 1a 03 0a 01 78 1a 03 0a 01 79"); },
      +[] { return Bytes<StripeSubscriptionSpec>("a=-1", [](auto& m) { m.Quantities = {{"a", -1}}; },
                                    "0a 00 12 00 1a 0e 0a 01 61 10 ff*9 01"); },
      +[] { return Sized<StripeSubscriptionSpec>("empty key 0", [](auto& m) { m.Quantities = {{"", 0}}; }, 10); },
      +[] { return Bytes<SelfRegistrationSpec>("display a, stripe, metadata k=v b=",
                                  [](auto& m) {
                                    m.DisplayName = "a";
                                    // Stripe has no fields, so its presence is all it can carry:
                                    // 22 00.
                                    m.Stripe.ensure();
                                    // Sorted, b comes before k, and the empty value of b is still
                                    // written. The order is by byte value, as the next row shows:
                                    // capitals come first and a prefix precedes the longer key,
                                    // giving B, a, ab, b.
                                    m.Metadata = {{"k", "v"}, {"b", ""}};
                                  },
                                  "0a 01 61 12 00 22 00 2a 05 0a 01 62 12 00 2a 06 0a 01 6b 12 01 76"); },
      +[] { return Bytes<SelfRegistrationSpec>("keys b a ab B",
                                  [](auto& m) { m.Metadata = {{"b", ""}, {"a", ""}, {"ab", ""}, {"B", ""}}; },
                                  "0a 00 12 00 2a 05 0a 01 42 12 00 2a 05 0a 01 61 12 00 "
                                  "2a 06 0a 02 61 62 12 00 2a 05 0a 01 62 12 00"); },
      +[] {
        // Data maps K to the two characters 12 and L to an empty value.
        auto e = Make<Secret>("data K=V1V2 and K2 empty", [](auto& m) { m.Data = {{"K", "12"}, {"L", ""}}; });
        // Four empty fields come first: spec, status, instance name and location. The entries for
        // K (7 bytes) and L (5 bytes) follow, then the pool member reference with two empty
        // strings. Tolerations, an empty list, add nothing. The data values appear here as they
        // are, so the kMasked flag on that field doesn't change the encoding.
        e.hex_suffix = "12 00 1a 00 22 00 2a 00 32 07 0a 01 4b 12 02 31 32 32 05 0a 01 4c 12 00 3a 04 0a 00 12 00";
        return e;
      },
  };
  // The setters run here, on each call, and not during static initialization, so parsing a
  // quantity happens once per call.
  std::vector<WireExample> out;
  for (Row r : kRows) out.push_back(r());
  return out;
}

}  // namespace cv::apis::cloud::v1alpha1::testing
