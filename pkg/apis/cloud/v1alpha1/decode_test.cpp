/*
 * Checks the protobuf decoder of the v1alpha1 records against bytes written out in hex. Most tests
 * are tables: a record name, the input, the expected printed record, and optionally an error and
 * bytes that are decoded into the record beforehand. An expected text starting with a tilde gives
 * only a part of the print. The record is compared after failures too, because what was read
 * before an error stays in it. The remaining tests cover error identity, reads at the end of the
 * span, decoding by registered name and the cost of long lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/apis/cloud/v1alpha1/families.h"
#include "pkg/apis/cloud/v1alpha1/wire_examples.h"
#include "platform/proto/registry.h"
#include "platform/proto/testing/allocations.h"
#include "platform/proto/testing/checks.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

using namespace model;
using testing::ToHex;

using proto::testing::Repeat;
using Case = proto::testing::DecodeCase;
// The tables give record names without a package; this prefix completes them for the lookup.
constexpr std::string_view kPackage = Form::kProtoPackage;

std::vector<uint8_t> Bytes(std::string_view hex) { return proto::testing::FromHex(hex); }

void RunCases(const std::vector<Case>& cases) { proto::testing::RunDecodeCases(kPackage, cases); }

// Decoding by name needs the records in the global registry, so each test registers them first.
// The call is repeated for every test in the process and has to bear that.
class Decode : public ::testing::Test {
 protected:
  void SetUp() override { RegisterProto(); }
};

// Input that stops inside a key, a number, a length, a payload or an open group.
constexpr const char* kEOF = "unexpected EOF";
// A varint that still continues after ten bytes, the most that 64 bits can need.
constexpr const char* kOverflow = "proto: integer overflow";
// Lengths are read as signed 64-bit numbers, so a varint of 2^63 or more comes out negative. An
// end position that overflows is reported the same way.
constexpr const char* kNegative = "proto: negative length found during unmarshaling";

// A key is the field number times 8 plus the wire type: 08 is field 1 as a varint, 10 is field 2,
// and 0a is field 1 with a length. Keys are varints themselves, so they can be cut short or
// overflow like values. Field numbers are cut to 32 bits: 82 80 80 80 40 is 2^34 + 2, which gives
// wire type 2 and number 2^31, read as -2147483648 and refused as not positive.
TEST_F(Decode, VarintsKeysAndTheFieldLoop) {
  // MinReplicas is optional and prints nil or a starred value, so an explicit zero, *0, can be
  // told from an absent field. MaxReplicas is plain and prints 0 in both cases.
  constexpr const char* kEmpty = "&AutoScalingPolicy{MinReplicas:nil,MaxReplicas:0,}";
  // Each byte adds seven bits, lowest first: 85 80 80 80 10 is 5 + 2^32, of which an int32 keeps
  // 5. After 10 09, the cut input 10 83 leaves 3, because a plain field is cleared and then filled
  // group by group. After 08 09, the cut 08 83 leaves *9, because an optional field is set only
  // once its number is complete. In a ten-byte key the last byte is shifted by 63, so 7e, whose
  // lowest bit is 0, adds nothing.
  RunCases({
      {"AutoScalingPolicy", "", kEmpty},
      {"AutoScalingPolicy", "08 05 10 07", "&AutoScalingPolicy{MinReplicas:*5,MaxReplicas:7,}"},
      // int32: the low 32 bits; -1 in ten bytes is -1.
      {"AutoScalingPolicy", "10 85 80 80 80 10", "&AutoScalingPolicy{MinReplicas:nil,MaxReplicas:5,}"},
      {"AutoScalingPolicy", "10 ff ff ff ff ff ff ff ff ff 01", "&AutoScalingPolicy{MinReplicas:nil,MaxReplicas:-1,}"},
      // A plain number holds the groups read before the end; an optional one is untouched.
      {"AutoScalingPolicy", "10 83", "&AutoScalingPolicy{MinReplicas:nil,MaxReplicas:3,}", kEOF, "10 09"},
      {"AutoScalingPolicy", "08 83", "&AutoScalingPolicy{MinReplicas:*9,MaxReplicas:0,}", kEOF, "08 09"},
      {"AutoScalingPolicy", "08 00", "&AutoScalingPolicy{MinReplicas:*0,MaxReplicas:0,}"},
      // Ten continuation bytes at the end: the overflow comes before the end.
      {"AutoScalingPolicy", "10 80 80 80 80 80 80 80 80 80 80", kEmpty, kOverflow},
      {"AutoScalingPolicy", "10 80 80 80 80 80 80 80 80 80 80 01", kEmpty, kOverflow},
      {"AutoScalingPolicy", "00", kEmpty, "proto: AutoScalingPolicy: illegal tag 0 (wire type 0)"},
      {"AutoScalingPolicy", "02", kEmpty, "proto: AutoScalingPolicy: illegal tag 0 (wire type 2)"},
      {"AutoScalingPolicy", "04", kEmpty, "proto: AutoScalingPolicy: wiretype end group for non-group"},
      {"AutoScalingPolicy", "0c", kEmpty, "proto: AutoScalingPolicy: wiretype end group for non-group"},
      {"AutoScalingPolicy", "82 80 80 80 40", kEmpty,
       "proto: AutoScalingPolicy: illegal tag -2147483648 (wire type 2)"},
      // Field number 2^32 + 1 is field 1; a key may take ten bytes, of the
      // tenth only the lowest bit counts.
      {"AutoScalingPolicy", "88 80 80 80 80 01 05", "&AutoScalingPolicy{MinReplicas:*5,MaxReplicas:0,}"},
      {"RoleRef", "8a 80 80 80 80 80 80 80 80 00 01 41", "&RoleRef{Kind:A,Name:,APIGroup:,}"},
      {"RoleRef", "8a 80 80 80 80 80 80 80 80 7e 01 41", "&RoleRef{Kind:A,Name:,APIGroup:,}"},
      {"RoleRef", "8a 80 80 80 80 80 80 80 80 80", "&RoleRef{Kind:,Name:,APIGroup:,}", kOverflow},
      {"RoleRef", "8a 80 80 80 80 80 80 80 80 80 01 01 41", "&RoleRef{Kind:,Name:,APIGroup:,}", kOverflow},
      {"RoleRef", "8a 80", "&RoleRef{Kind:,Name:,APIGroup:,}", kEOF},
      // Optional bool: any non-zero value is true, zero in two bytes false.
      {"Config", "08 80 00 10 02",
       "&Config{WebsocketEnabled:*false,FunctionEnabled:*true,TransactionEnabled:nil,Custom:map[string]string{},"
       "Protocols:nil,AuditLog:nil,}"},
  });
}

// For a known field the wire type is checked before any value is read: 09 alone reports the wrong
// type and not the missing bytes. RoleRef has fields 1 to 3, so keys from 20 to 27 name the
// unknown field 4, whose value is skipped according to its wire type.
TEST_F(Decode, WireTypesOfKnownAndUnknownFields) {
  constexpr const char* kEmpty = "&RoleRef{Kind:,Name:,APIGroup:,}";
  // Expected both when decoding goes on after a skipped field and when the skip fails after Kind
  // was read, which shows that earlier fields are kept.
  constexpr const char* kA = "&RoleRef{Kind:A,Name:,APIGroup:,}";
  // 23 opens a group and 24 closes it. Only the depth is counted, not the number: 2c, the end key
  // of field 5, closes a group opened by field 4. A Kind inside a group is skipped with it, so
  // only the 0a 01 41 after the last end key is stored. Wire types 6 and 7 are a wrong type on a
  // known field but an illegal one on an unknown field.
  RunCases({
      {"RoleRef", "08 01", kEmpty, "proto: wrong wireType = 0 for field Kind"},
      {"RoleRef", "09", kEmpty, "proto: wrong wireType = 1 for field Kind"},
      {"RoleRef", "0b", kEmpty, "proto: wrong wireType = 3 for field Kind"},
      {"RoleRef", "0d", kEmpty, "proto: wrong wireType = 5 for field Kind"},
      {"RoleRef", "0e", kEmpty, "proto: wrong wireType = 6 for field Kind"},
      {"RoleRef", "1f", kEmpty, "proto: wrong wireType = 7 for field APIGroup"},
      {"AutoScalingPolicy", "12 00", "&AutoScalingPolicy{MinReplicas:nil,MaxReplicas:0,}",
       "proto: wrong wireType = 2 for field MaxReplicas"},
      {"PulsarClusterSpec", "18 00", "~PoolMemberRef:PoolMemberReference{Namespace:,Name:,}",
       "proto: wrong wireType = 0 for field PoolMemberRef"},
      // Unknown fields of every wire type are skipped and dropped.
      {"RoleRef", "20 05 0a 01 41", kA},
      {"RoleRef", "20 ff ff ff ff ff ff ff ff ff 01 0a 01 41", kA},
      {"RoleRef", "21 01 02 03 04 05 06 07 08 0a 01 41", kA},
      {"RoleRef", "22 02 ff ff 0a 01 41", kA},
      {"RoleRef", "25 01 02 03 04 0a 01 41", kA},
      {"RoleRef", "23 08 01 24 0a 01 41", kA},
      {"RoleRef", "23 08 01 2c 0a 01 41", kA},
      {"RoleRef", "23 23 24 24 0a 01 41", kA},
      {"RoleRef", "23 0a 01 41 2b 2c 24 0a 01 41", kA},
      {"RoleRef", "0a 01 41 23 08 01", kA, kEOF},
      {"RoleRef", "0a 01 41 21 01 02 03", kA, kEOF},
      {"RoleRef", "0a 01 41 25 01", kA, kEOF},
      {"RoleRef", "0a 01 41 22 05 01", kA, kEOF},
      {"RoleRef", "0a 01 41 20 80", kA, kEOF},
      {"RoleRef", "0a 01 41 20 80 80 80 80 80 80 80 80 80 80", kA, kOverflow},
      {"RoleRef", "26", kEmpty, "proto: illegal wireType 6"},
      {"RoleRef", "27", kEmpty, "proto: illegal wireType 7"},
      {"RoleRef", "23 26 24", kEmpty, "proto: illegal wireType 6"},
      {"PulsarClusterSpec", "58 01", "~{InstanceName:,Location:,"},
  });
}

// A length is checked in three steps before its bytes are touched: it must not be negative, adding
// it to the position must not overflow, and the end must lie within the input. A failed check
// leaves the field as it was.
TEST_F(Decode, Lengths) {
  constexpr const char* kEmpty = "&RoleRef{Kind:,Name:,APIGroup:,}";
  // An empty text is a value like any other: 0a 00 clears the A that was decoded before, and of
  // two occurrences the last one wins. Nine bytes ending in 40 give 64 times 2^56, which is 2^62.
  // Adding the position does not overflow, so the end is merely too late. With 7f as the ninth
  // byte after eight ff the length is 2^63 - 1, and any position above zero pushes the sum over
  // the limit.
  RunCases({
      {"RoleRef", "0a 04 52 6f 6c 65", "&RoleRef{Kind:Role,Name:,APIGroup:,}"},
      {"RoleRef", "0a 05 52 6f 6c 65", kEmpty, kEOF},
      {"RoleRef", "0a 00", kEmpty, "", "0a 01 41"},
      {"RoleRef", "0a 01 61 0a 01 62", "&RoleRef{Kind:b,Name:,APIGroup:,}"},
      // 2^64 - 1 and 2^63 are negative; 2^63 - 1 overflows the end; 2^62 ends late.
      {"RoleRef", "0a ff ff ff ff ff ff ff ff ff 01", kEmpty, kNegative},
      {"RoleRef", "0a 80 80 80 80 80 80 80 80 80 01", kEmpty, kNegative},
      {"RoleRef", "0a ff ff ff ff ff ff ff ff 7f", kEmpty, kNegative},
      {"RoleRef", "0a 80 80 80 80 80 80 80 80 40", kEmpty, kEOF},
      {"RoleRef", "0a 80 80 80 80 80 80 80 80 80 80 01", kEmpty, kOverflow},
      // The same for skipped fields and for fields inside a skipped group.
      {"RoleRef", "22 ff ff ff ff ff ff ff ff 7f", kEmpty, kNegative},
      {"RoleRef", "22 80 80 80 80 80 80 80 80 80 01", kEmpty, kNegative},
      {"RoleRef", "22 80 80 80 80 80 80 80 80 40", kEmpty, kEOF},
      {"RoleRef", "23 22 ff ff ff ff ff ff ff ff 7f", kEmpty, kNegative},
      {"RoleRef", "23 22 80 80 80 80 80 80 80 80 40 24", kEmpty, kEOF},
  });
}

// A single nested record merges across occurrences, whereas a repeated one grows by an element
// each time. Both also hold for what the record contained before decoding began.
TEST_F(Decode, NestedRecordsMerge) {
  // The broker rows show when the nested record is made: 22 05 08 01 promises five bytes, has two,
  // and leaves the policy nil, while 22 01 04 passes the length check and leaves an empty policy
  // behind its error. In the OAuth2 row the issuer comes from the earlier input and the audience
  // from the later one, and both remain. In the last row 18 32 sets field 3 to 50 and 20 0a sets
  // field 4 to 10, in two occurrences of the embedded part.
  RunCases({
      // Optional records are made after the length checks, then decoded into;
      // a second occurrence merges.
      {"Broker", "22 02 08 01 22 02 10 02",
       "&Broker{Replicas:nil,ResourceSpec:nil,Image:,AutoScalingPolicy:&AutoScalingPolicy{MinReplicas:*1,"
       "MaxReplicas:2,},Resources:nil,}"},
      {"Broker", "22 01 04",
       "&Broker{Replicas:nil,ResourceSpec:nil,Image:,AutoScalingPolicy:&AutoScalingPolicy{MinReplicas:nil,"
       "MaxReplicas:0,},Resources:nil,}",
       "proto: AutoScalingPolicy: wiretype end group for non-group"},
      {"Broker", "22 05 08 01",
       "&Broker{Replicas:nil,ResourceSpec:nil,Image:,AutoScalingPolicy:nil,Resources:nil,}", kEOF},
      {"PoolSpec", "12 00", "&PoolSpec{Type:,GCloud:&GCloudPoolSpec{},CloudFeature:map[string]bool{},Sharing:nil,DeploymentType:,}"},
      {"ProtocolsConfig", "0a 00 12 00", "&ProtocolsConfig{Kafka:&KafkaConfig{},Amqp:&AmqpConfig{},}"},
      {"PulsarInstanceSpec", "0a 03 0a 01 61 0a 03 12 01 62", "~{PoolRef:&PoolRef{Namespace:a,Name:b,},"},
      {"SelfRegistrationSpec", "22 00", "~Aws:nil,Stripe:&SelfRegistrationStripe{},"},
      {"SelfRegistrationSpec", "1a 03 0a 01 78", "~Aws:&SelfRegistrationAws{RegistrationToken:<redacted>,},Stripe:nil",
       "", "1a 00"},
      {"PulsarInstanceStatusAuth", "12 04 12 02 61 75",
       "&PulsarInstanceStatusAuth{Type:,OAuth2:&PulsarInstanceStatusAuthOAuth2{IssuerURL:is,Audience:au,},}", "",
       "12 04 0a 02 69 73"},
      // Secret's spec has no fields: all skipped, and its own errors passed up.
      {"Secret", "12 02 08 01", "~Spec:SecretSpec{},"},
      {"Secret", "12 01 0c", "~Spec:SecretSpec{},", "proto: SecretSpec: wiretype end group for non-group"},
      {"Secret", "42 00 42 00", "~Tolerations:[]Toleration{Toleration{Key:,Operator:,Value:,Effect:,},Toleration{"},
      // Repeated records: one element per occurrence, appended after those held;
      // an element whose decoding fails stays, one whose length fails is never made.
      {"RoleBindingList", "12 00 12 00",
       "~Items:[]RoleBinding{RoleBinding{ObjectMeta:{      0 0001-01-01 00:00:00 +0000 UTC <nil> <nil> map[] map[] [] [] "
       "[]},Spec:RoleBindingSpec{Subjects:[]Subject{},RoleRef:RoleRef{Kind:,Name:,APIGroup:,},},Status:"
       "RoleBindingStatus{Conditions:[]Condition{},},},RoleBinding{"},
      {"PoolOptionList", "12 02 0a 05", "~Items:[]PoolOption{PoolOption{ObjectMeta:{      0 ", kEOF},
      {"PoolOptionList", "12 05 0a 00", "~Items:[]PoolOption{},", kEOF},
      {"ClusterRoleBindingStatus", "0a 02 0a 00",
       "~{Condition{Type:,Status:,Reason:,Message:,LastTransitionTime:0001-01-01 00:00:00 +0000 UTC,},"
       "Condition{Type:,Status:,Reason:,Message:,LastTransitionTime:0001-01-01 00:00:00 +0000 UTC,},"
       "Condition{Type:,Status:,Reason:,Message:,LastTransitionTime:0001-01-01 00:00:00 +0000 UTC,},}",
       "", "0a 02 0a 00 0a 00"},
      {"ClusterRoleBindingStatus", "0a 03 0a 01 41 0a 02 0a 05",
       "&ClusterRoleBindingStatus{Conditions:[]Condition{Condition{Type:A,Status:,Reason:,Message:,"
       "LastTransitionTime:0001-01-01 00:00:00 +0000 UTC,},Condition{Type:,Status:,Reason:,Message:,"
       "LastTransitionTime:0001-01-01 00:00:00 +0000 UTC,},},}",
       kEOF},
      {"AuditLog", "0a 01 61 0a 00 0a 01 62", "&AuditLog{Categories:[a  b],}"},
      // A list of references: every occurrence is a present element.
      {"StripeSubscriptionStatus", "1a 00 1a 02 0a 00",
       "~SubscriptionItems:[]*SubscriptionItem{&SubscriptionItem{SubscriptionId:,PriceId:,NickName:,Type:,},"
       "&SubscriptionItem{SubscriptionId:,PriceId:,NickName:,Type:,},}"},
      // The embedded part of BookkeeperNodeResource is decoded in place.
      {"BookkeeperNodeResource", "3a 02 18 32 3a 02 20 0a",
       "~DefaultNodeResource:DefaultNodeResource{Cpu:<nil>,Memory:<nil>,HeapPercentage:50,DirectPercentage:10,}"},
  });
}

// Entries of map<string,bool> (PoolOptionSpec), map<string,string> (Config)
// and map<string,int64> (StripeSubscriptionSpec).
TEST_F(Decode, MapEntries) {
  // An entry is a small message with the key as field 1 and the value as field 2, each starting
  // from its zero value, so 22 00 stores an empty key. Limits are those of the entry, not of the
  // whole input: in 22 02 0a 02 22 00 the key wants two bytes that exist only behind the entry,
  // hence the unexpected end. Likewise 22 05 cuts a length after four of its ten bytes, while 22
  // 0b holds all of it and so reports it as negative.
  RunCases({
      {"PoolOptionSpec", "22 00", "~Features:map[string]bool{: false,}"},
      {"PoolOptionSpec", "22 05 0a 01 6b 10 07", "~Features:map[string]bool{k: true,}"},
      {"PoolOptionSpec", "22 05 0a 01 6b 10 01 22 05 0a 01 6b 10 00", "~Features:map[string]bool{k: false,}"},
      {"PoolOptionSpec", "22 05 10 01 0a 01 6b", "~Features:map[string]bool{k: true,}"},  // value before key
      // Key fields of wire types 0 and 5 are still read as texts.
      {"PoolOptionSpec", "22 04 08 02 6b 6b 22 04 0d 02 6a 6a", "~Features:map[string]bool{jj: false,kk: false,}"},
      {"Config", "22 00", "~Custom:map[string]string{: ,}"},
      {"Config", "22 06 0a 01 61 12 01 62", "~Custom:map[string]string{a: b,}"},
      {"Config", "22 09 0a 01 61 12 01 62 12 01 63", "~Custom:map[string]string{a: c,}"},
      {"Config", "22 06 0a 01 61 0a 01 62", "~Custom:map[string]string{b: ,}"},  // the key twice
      {"Config", "22 06 0a 01 62 12 01 79", "~Custom:map[string]string{a: x,b: y,}", "", "22 06 0a 01 61 12 01 78"},
      {"Config", "22 06 0a 01 61 12 01 79", "~Custom:map[string]string{a: y,}", "", "22 06 0a 01 61 12 01 78"},
      // Unknown fields and end-group keys inside an entry are stepped over.
      {"Config", "22 02 1a 00", "~Custom:map[string]string{: ,}"},
      {"Config", "22 01 1c", "~Custom:map[string]string{: ,}"},
      {"Config", "22 05 20 07 0a 01 61", "~Custom:map[string]string{a: ,}"},
      {"Config", "22 03 23 24 04", "~Custom:map[string]string{: ,}"},
      {"Secret", "32 06 0a 01 6b 12 01 76", "~Data:map[string]string{k: <redacted>,}"},
      // Reads stay within the entry; a failing entry is not stored, the map stays.
      {"Config", "22 02 0a 02 22 00", "~Custom:map[string]string{},", kEOF},
      {"Config", "22 03 12 02 61 62", "~Custom:map[string]string{},", kEOF},
      {"Config", "22 01 8a 01", "~Custom:map[string]string{},", kEOF},
      {"Config", "22 03 0a 01 61 22 02 0a 05", "~Custom:map[string]string{a: ,}", kEOF},
      {"Config", "22 02 23 08 01 24", "~Custom:map[string]string{},", kEOF},
      {"Config", "22 01 26", "~Custom:map[string]string{},", "proto: illegal wireType 6"},
      {"Config", "22 05 0a ff ff ff ff ff ff ff ff ff 01", "~Custom:map[string]string{},", kEOF},
      {"Config", "22 0b 0a ff ff ff ff ff ff ff ff ff 01", "~Custom:map[string]string{},", kNegative},
      {"StripeSubscriptionSpec", "1a 04 0a 00 10 7f 1a 0e 0a 01 6e 10 ff ff ff ff ff ff ff ff ff 01",
       "&StripeSubscriptionSpec{CustomerId:,Product:,Quantities:map[string]int64{: 127,n: -1,},}"},
      {"StripeSubscriptionSpec", "1a 03 0a 00 10", "~Quantities:map[string]int64{},", kEOF},
  });
}

// Times, quantities and object metadata through the platform's own codec.
TEST_F(Decode, PlatformRecords) {
  // A time that was never set, and also what an empty time message leaves.
  constexpr const char* kZeroTime = "~LastTransitionTime:0001-01-01 00:00:00 +0000 UTC,";
  // A time is replaced and not merged: 2a 00 after five seconds gives the zero time again.
  // Quantities travel as text, so 31 30 30 is 100, and the x of 78 fails to parse and leaves 0.
  // Errors name the platform's own records, such as Time and ObjectMeta. In the last row 5a is
  // field 11 of the metadata, the labels, and its entry with empty key and value prints as map[:].
  RunCases({
      {"Condition", "2a 02 08 05", "~LastTransitionTime:1970-01-01 00:00:05 +0000 UTC,"},
      {"Condition", "2a 04 08 05 10 07", "~LastTransitionTime:1970-01-01 00:00:05 +0000 UTC,"},  // whole seconds
      {"Condition", "2a 00", kZeroTime, "", "2a 02 08 05"},
      {"Condition", "2a 01 04", kZeroTime, "proto: Time: wiretype end group for non-group"},
      {"Condition", "2a 02 08 80", kZeroTime, kEOF},
      {"BookKeeperNodeResourceSpec", "12 05 0a 03 31 30 30", "~StorageSize:100,"},
      {"BookKeeperNodeResourceSpec", "12 00", "~StorageSize:0,"},
      {"BookKeeperNodeResourceSpec", "12 03 0a 01 78", "~StorageSize:0,",
       "quantities must match the regular expression '^([+-]?[0-9.]+)([eEinumkKMGTP]*[-+]?[0-9]*)$'"},
      {"BookKeeperNodeResourceSpec", "12 02 08 00", "~StorageSize:0,", "proto: wrong wireType = 0 for field String"},
      {"PoolOption", "0a 04 0a 02 6e 6d", "~{ObjectMeta:{nm      0 0001-01-01"},
      {"PoolOption", "0a 01 00", "~{ObjectMeta:{      0 ", "proto: ObjectMeta: illegal tag 0 (wire type 0)"},
      {"PoolOption", "0a 06 5a 04 0a 00 12 00", "~<nil> <nil> map[:] map[]"},
  });
}

// Start-group keys nested deeper than 100 levels fail, whatever their number.
TEST_F(Decode, GroupNestingIsBounded) {
  constexpr const char* kEmpty = "&RoleRef{Kind:,Name:,APIGroup:,}";
  // Reported as soon as the limit is passed, without looking for the end of the group.
  constexpr const char* kDepth = "proto: exceeded maximum group nesting depth";
  // A hundred open groups are still accepted and the Kind after them is read; one more fails. The
  // long runs have no end keys at all, yet they report the depth and not an unexpected end, so
  // hostile nesting costs no more than the limit. In the map row e5 01 is 101 + 128 = 229 bytes,
  // the exact size of the start and end keys that follow, so the same limit is shown to hold
  // inside an entry.
  RunCases({
      {"RoleRef", Repeat("23", 100) + Repeat("24", 100) + "0a 01 41", "&RoleRef{Kind:A,Name:,APIGroup:,}"},
      {"RoleRef", Repeat("23", 101) + Repeat("24", 101), kEmpty, kDepth},
      {"RoleRef", Repeat("23", 1000000), kEmpty, kDepth},
      {"RoleRef", Repeat("7b", 100000), kEmpty, kDepth},
      {"Config", "22 e5 01 " + Repeat("23", 101) + Repeat("24", 128), "~Custom:map[string]string{},", kDepth},
  });
}

// Callers tell errors apart by identity with Is, not by text, so it matters which package's value
// comes back.
TEST_F(Decode, ErrorsAreThePackagesOwnValues) {
  // Takes the record name without its package and returns the error that decoding the bytes gives.
  auto fail = [](std::string_view message, std::string_view hex) {
    return proto::testing::DecodeError(std::string(kPackage) + "." + std::string(message), hex);
  };
  Error neg = fail("RoleRef", "0a ff ff ff ff ff ff ff ff ff 01");
  EXPECT_TRUE(neg.Is(WireNegativeLengthError));
  EXPECT_FALSE(neg.Is(proto::meta::WireNegativeLengthError));
  // Key 20 is a field that RoleRef does not know, so this overflow arises while skipping and must
  // still be this package's value.
  Error ovf = fail("RoleRef", "20 80 80 80 80 80 80 80 80 80 80");
  EXPECT_TRUE(ovf.Is(WireIntegerOverflowError));
  EXPECT_FALSE(ovf.Is(proto::meta::WireIntegerOverflowError));
  // Inside object metadata the platform codec reports with its own values.
  Error meta_neg = fail("PoolOption", "0a 0b 0a ff ff ff ff ff ff ff ff ff 01");
  // The package passes the metadata codec's error up unchanged and does not turn it into its own
  // value.
  EXPECT_TRUE(meta_neg.Is(proto::meta::WireNegativeLengthError));
  EXPECT_FALSE(meta_neg.Is(WireNegativeLengthError));
  // End of input and group depth have one shared value each, whichever step fails: a cut text and
  // an unclosed group both give the same error.
  EXPECT_TRUE(fail("RoleRef", "0a 01").Is(proto::kErrUnexpectedEOF));
  EXPECT_TRUE(fail("RoleRef", "23").Is(proto::kErrUnexpectedEOF));
  EXPECT_TRUE(fail("RoleRef", Repeat("23", 200)).Is(proto::kErrGroupDepth));
}

// The decoder reads only the span it is given, even when the bytes behind it
// would complete the message.
TEST_F(Decode, StaysWithinTheSpan) {
  std::vector<uint8_t> b = Bytes("0a 04 52 6f 6c 65");
  RoleRef r;
  // The span stops one byte short, so the text of length 4 has only three bytes, although the
  // fourth lies directly behind in the vector.
  auto res = proto::Unmarshal<Form>(r, std::span<const uint8_t>(b.data(), b.size() - 1));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), kEOF);
  // A cut text is not stored in part.
  EXPECT_EQ(r.Kind, "");
  b = Bytes("20 80 80");
  EXPECT_EQ(proto::Unmarshal<Form>(r, std::span<const uint8_t>(b.data(), 2)).error().message(), kEOF);
  // No bytes at all are a valid message without fields.
  EXPECT_TRUE(proto::Unmarshal<Form>(r, std::span<const uint8_t>()));
}

TEST_F(Decode, UnmarshalResetAndCreateByName) {
  PulsarClusterStatus s;
  s.Conditions = {Condition{"Ready", "True", "", "", {}}, Condition{"Other", "False", "", "", {}}};
  // One condition of seven bytes, whose type is the five letters Broke.
  auto b = Bytes("0a 07 0a 05 42 72 6f 6b 65");
  // Decodes into the record as it stands, so the new condition comes after the two already there.
  ASSERT_TRUE(proto::XXX_Unmarshal<Form>(s, b));
  ASSERT_EQ(s.Conditions.size(), 3u);
  EXPECT_EQ(s.Conditions[2].Type, "Broke");
  proto::Reset<Form>(s);
  // Reset makes the list absent and not merely empty.
  EXPECT_FALSE(s.Conditions.has_value());
  ASSERT_TRUE(proto::Unmarshal<Form>(s, b));
  EXPECT_EQ(s.Conditions.size(), 1u);

  auto made = proto::Registry::Global().New("corvane.cloud.v1alpha1.PulsarClusterStatus");
  ASSERT_TRUE(made);
  // The registry and the typed access share one description object, which also confirms the record
  // type behind the cast below.
  EXPECT_EQ(made.info, (&proto::Ops<PulsarClusterStatus, Form>::Info()));
  ASSERT_TRUE(made.Unmarshal(b));
  EXPECT_EQ(static_cast<PulsarClusterStatus*>(made.value.get())->Conditions.size(), 1u);
  // An unknown name gives a result that tests false and does not fail.
  EXPECT_FALSE(proto::Registry::Global().New("corvane.cloud.v1alpha1.Nothing"));
}

// A list grows by appending, with no look-ahead: 20,000 items, each followed
// by an unknown group, cost the list a few allocations, not one per item.
TEST_F(Decode, LongListsInLinearWork) {
  PulsarClusterList l;
  // A list that doubles its room passes 20,000 items after about 15 steps, so 64 leaves a margin,
  // while one allocation for each item would exceed it by far.
  EXPECT_LT((proto::testing::AllocationsOfGroupList<Form>(l, 20000)), 64u);
  // The unknown groups between the items are skipped and add no elements.
  EXPECT_EQ(l.Items.size(), 20000u);
}

// The worked encodings read back to the records they came from.
TEST_F(Decode, WorkedEncodingsReadBack) { proto::testing::ExpectWorkedEncodingsReadBack(testing::WireExamples()); }

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
