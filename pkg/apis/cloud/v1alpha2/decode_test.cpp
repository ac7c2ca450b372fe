/*
 * Decodes hand-written wire bytes into v1alpha2 records and compares the resulting text, the error
 * or the fields. Messages are looked up by name, so the fixture registers this version's messages
 * before a test body runs. The table cases go through RunCases, which supplies the package name,
 * while the later tests call the decoder themselves to check error identity, merging and
 * allocation cost.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/apis/cloud/v1alpha1/families.h"
#include "pkg/apis/cloud/v1alpha2/families.h"
#include "pkg/apis/cloud/v1alpha2/wire_examples.h"
#include "platform/proto/testing/allocations.h"
#include "platform/proto/testing/checks.h"

namespace cv::apis::cloud::v1alpha2 {
namespace {

using namespace model;
using proto::testing::FromHex;
using Case = proto::testing::DecodeCase;
constexpr std::string_view kPackage = Form::kProtoPackage;

class Decode : public ::testing::Test {
 protected:
  void SetUp() override { RegisterProto(); }
};

void RunCases(const std::vector<Case>& cases) { proto::testing::RunDecodeCases(kPackage, cases); }

constexpr const char* kEOF = "unexpected EOF";

TEST_F(Decode, FieldsByNumberMergingAndErrors) {
  // Both cases that expect this text fail on their first tag, so no field has been set by then.
  constexpr const char* kEmptyNode =
      "&BookkeeperNodeResource{LedgerDisk:<nil>,JournalDisk:<nil>,DefaultNodeResource:DefaultNodeResource{"
      "Cpu:<nil>,Memory:<nil>,HeapPercentage:0,DirectPercentage:0,},}";
  constexpr const char* kEmptyStatus = "&ZooKeeperSetStatus{Conditions:[]Condition{},ClusterConnectionString:,}";
  // A tag is the field number times 8 plus the wire type: 3a is 58 = 7*8+2, field 7 with a length.
  // Its four bytes 18 32 20 05 set field 3 to 50 and field 4 to 5, and 2a 05 0a 03 31 47 69 puts
  // 1Gi in field 5. Byte 04 carries number 0 as well as wire type 4, and the end group error is
  // the one reported. The ten-byte varint in MonitorSetSpec has 64 one bits, whose low 32 read as
  // -1.
  RunCases({
      // Field 7 is the embedded default resource; 1 to 4 are unknown here and skipped.
      {"BookkeeperNodeResource", "3a 04 18 32 20 05 2a 05 0a 03 31 47 69 08 01",
       "&BookkeeperNodeResource{LedgerDisk:1Gi,JournalDisk:<nil>,DefaultNodeResource:DefaultNodeResource{"
       "Cpu:<nil>,Memory:<nil>,HeapPercentage:50,DirectPercentage:5,},}"},
      // Two occurrences of a nested record merge.
      {"BookkeeperNodeResource", "3a 02 18 01 3a 02 20 02",
       "~DefaultNodeResource:DefaultNodeResource{Cpu:<nil>,Memory:<nil>,HeapPercentage:1,DirectPercentage:2,}"},
      {"BookkeeperNodeResource", "04", kEmptyNode, "proto: BookkeeperNodeResource: wiretype end group for non-group"},
      {"BookkeeperNodeResource", "3b", kEmptyNode, "proto: wrong wireType = 3 for field DefaultNodeResource"},
      // Conditions (2) and the connection string (3), last text winning.
      {"ZooKeeperSetStatus", "1a 01 61 12 03 0a 01 41 1a 01 62",
       "&ZooKeeperSetStatus{Conditions:[]Condition{Condition{Type:A,Status:,Reason:,Message:,"
       "LastTransitionTime:0001-01-01 00:00:00 +0000 UTC,},},ClusterConnectionString:b,}"},
      {"ZooKeeperSetStatus", "0a 01 61", kEmptyStatus},
      {"ZooKeeperSetStatus", "18 01", kEmptyStatus, "proto: wrong wireType = 0 for field ClusterConnectionString"},
      {"ZooKeeperSetStatus", "00", kEmptyStatus, "proto: ZooKeeperSetStatus: illegal tag 0 (wire type 0)"},
      // Replicas: absent until read; the low 32 bits of the varint.
      {"MonitorSetSpec", "10 ff ff ff ff ff ff ff ff ff 01 22 00",
       "&MonitorSetSpec{PoolMemberRef:PoolMemberReference{Namespace:,Name:,},Replicas:*-1,AvailabilityMode:,"
       "Selector:&v1.LabelSelector{MatchLabels:map[string]string{},MatchExpressions:[]LabelSelectorRequirement{},},}"},
      {"MonitorSetSpec", "12 00", "~Replicas:nil,", "proto: wrong wireType = 2 for field Replicas"},
      {"BookKeeperSetOptionSpec", "0a 03 12 01 62",
       "&BookKeeperSetOptionSpec{BookKeeperSetReference:BookKeeperSetReference{Namespace:,Name:b,},}"},
      {"SharingConfig", "0a 01 61 0a 00", "&SharingConfig{Namespaces:[a ],}"},
      {"SharingConfig", "0a 02 61", "&SharingConfig{Namespaces:[],}", kEOF},
  });
}

TEST_F(Decode, ErrorsAreThePackagesOwnValues) {
  auto fail = [](std::string_view message, std::string_view hex) {
    return proto::testing::DecodeError(std::string(kPackage) + "." + std::string(message), hex);
  };
  // The length after tag 0a is a ten-byte varint with 64 one bits, which is -1 as a signed number.
  Error neg = fail("PoolMemberReference", "0a ff ff ff ff ff ff ff ff ff 01");
  EXPECT_EQ(neg.message(), "proto: negative length found during unmarshaling");
  EXPECT_TRUE(neg.Is(WireNegativeLengthError));
  // The two versions own separate error values, so testing for one version's error does not match
  // the other's.
  EXPECT_FALSE(neg.Is(v1alpha1::WireNegativeLengthError));
  // Tag 18 is field 3 as a varint. Ten bytes with the continuation bit set use up the 64 bits, so
  // overflow is reported even though the input ends there too.
  Error ovf = fail("DefaultNodeResource", "18 80 80 80 80 80 80 80 80 80 80");
  EXPECT_EQ(ovf.message(), "proto: integer overflow");
  EXPECT_TRUE(ovf.Is(WireIntegerOverflowError));
  EXPECT_FALSE(ovf.Is(v1alpha1::WireIntegerOverflowError));
  // Unknown fields are skipped by this version's rules, with its own values.
  EXPECT_TRUE(fail("SharingConfig", "12 ff ff ff ff ff ff ff ff ff 01").Is(WireNegativeLengthError));
  // A length of 1 with no byte behind it. Truncation is reported with the proto library's shared
  // value, not with one owned by this version.
  EXPECT_TRUE(fail("SharingConfig", "0a 01").Is(proto::kErrUnexpectedEOF));
  EXPECT_NE(&WireNegativeLengthError, &v1alpha1::WireNegativeLengthError);
}

TEST_F(Decode, UnmarshalMergesAndTheRuntimeResetsFirst) {
  BookKeeperSetStatus s;
  s.Conditions = {Condition{"Ready", "True", "", "", {}}};
  s.MetadataServiceUri = "keep";
  // Field 1 with three bytes: a condition whose own field 1, Type, is B.
  auto b = FromHex("0a 03 0a 01 42");
  ASSERT_TRUE(proto::XXX_Unmarshal<Form>(s, b));
  // The old condition stays in front and the decoded one is appended. The URI is missing from the
  // input and keeps its value.
  ASSERT_EQ(s.Conditions.size(), 2u);
  EXPECT_EQ(s.Conditions[1].Type, "B");
  EXPECT_EQ(s.MetadataServiceUri, "keep");

  auto made = proto::Registry::Global().New("corvane.cloud.v1alpha2.BookKeeperSetStatus");
  ASSERT_TRUE(made);
  ASSERT_TRUE(made.Unmarshal(b));
  EXPECT_EQ(static_cast<BookKeeperSetStatus*>(made.value.get())->Conditions.size(), 1u);
}

// A list grows by appending, with no look-ahead: 20,000 items, each followed
// by an unknown group, cost the list a few allocations, not one per item.
TEST_F(Decode, LongListsInLinearWork) {
  // Doubling from one item passes 20,000 after 15 steps (32,768), so a bound of 64 leaves room for
  // steady growth but fails at one allocation per item.
  ZooKeeperSetList l;
  EXPECT_LT((proto::testing::AllocationsOfGroupList<Form>(l, 20000)), 64u);
  EXPECT_EQ(l.Items.size(), 20000u);
}

// The oracle test reads the same examples, so an entry added there is checked by both.
TEST_F(Decode, WorkedEncodingsReadBack) { proto::testing::ExpectWorkedEncodingsReadBack(testing::WireExamples()); }

}  // namespace
}  // namespace cv::apis::cloud::v1alpha2
