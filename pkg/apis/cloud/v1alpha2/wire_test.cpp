/*
 * Tests the protobuf side of the version: exact encodings, buffer handling, debug text,
 * registration with descriptors, and reset. The worked encodings come from wire_examples.h, while
 * the other tests build their own records. Each test sets up what it needs; the registration test
 * calls RegisterProto before it reads the global registry. Expected texts and indexes are literal,
 * so adding a record or a field means updating them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pkg/apis/cloud/v1alpha1/families.h"
#include "pkg/apis/cloud/v1alpha2/families.h"
#include "pkg/apis/cloud/v1alpha2/wire_examples.h"
#include "platform/proto/registry.h"
#include "platform/proto/testing/checks.h"

namespace cv::apis::cloud::v1alpha2 {
namespace {

using namespace model;
using proto::testing::ToHex;

TEST(Wire, WorkedEncodingsAndSizes) { proto::testing::ExpectWorkedEncodings(testing::WireExamples()); }

// Takes one encoding from Marshal as the reference and holds every other way of encoding the same
// record to it.
TEST(Wire, EncodersHonourTheirBuffers) {
  BookKeeperSet s;
  s.ObjectMeta.Name = "bk";
  s.Spec.Replicas = 3;
  // Resources is optional, so emplace must create it before the disk can be set.
  s.Spec.Resources.emplace().LedgerDisk = meta::Quantity::MustParse("1Gi");
  s.Status.Conditions = {Condition{"Ready", "True", "", "", meta::Time::Unix(1700000000)}};
  const std::vector<uint8_t> want = proto::Marshal<Form>(s).value();
  // The record has no map entries whose order could vary, so both modes must give the same bytes.
  for (bool deterministic : {false, true}) {
    std::vector<uint8_t> buf;
    // Reserving gives capacity but leaves the length at 0, so the comparison below sees only what
    // the encoder added.
    buf.reserve(want.size());
    ASSERT_TRUE(proto::XXX_Marshal<Form>(s, buf, deterministic));
    EXPECT_EQ(ToHex(buf), ToHex(want)) << deterministic;
  }
  EXPECT_EQ(proto::XXX_Size<Form>(&s), static_cast<int64_t>(want.size()));
  // A null record has size 0, and the cast picks the type, which a bare nullptr could not.
  EXPECT_EQ(proto::XXX_Size<Form>(static_cast<const BookKeeperSet*>(nullptr)), 0);

  // Exactly Size() bytes of room: filled from the first byte; less: refused
  // before anything is written.
  std::vector<uint8_t> room(want.size() + 2, 0xee);
  // The result is the number of bytes written, not the size of the buffer, which is two bytes
  // longer here.
  ASSERT_EQ(proto::MarshalTo<Form>(s, room).value(), want.size());
  EXPECT_EQ(ToHex(std::vector<uint8_t>(room.begin(), room.begin() + static_cast<long>(want.size()))), ToHex(want));
  // The filler in the last spare byte must survive, which shows that the encoder did not write to
  // the end of the buffer.
  EXPECT_EQ(room.back(), 0xee);
  // One byte too few is the tightest case that must fail.
  std::vector<uint8_t> small(want.size() - 1, 0xee);
  auto r = proto::MarshalTo<Form>(s, small);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(proto::kErrShortBuffer));
  EXPECT_EQ(small, std::vector<uint8_t>(want.size() - 1, 0xee));

  // A record with nothing to write is a success with zero bytes, not an error.
  auto empty = proto::Marshal<Form>(SharingConfig{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// Fixes the debug text literally. The outermost record and a present optional record start with an
// ampersand, a plain nested record does not, an absent optional prints nil and a present number
// prints with a star, as in *3. Each field, the last one too, ends with a comma.
TEST(Wire, DebugText) {
  struct Case {
    std::string text;
    std::string want;
  };
  BookKeeperSetSpec bks;
  bks.Replicas = 3;
  bks.ResourceSpec.emplace();
  MonitorSetSpec mss;
  mss.Selector.emplace().MatchLabels = {{"a", "b"}};
  mss.Selector->MatchExpressions = {meta::LabelSelectorRequirement{"k", "In", {"v"}}};
  SharingConfig two;
  two.Namespaces = {"a", "b"};
  // An allocated list with no elements must print the same [] as a list that was never set.
  SharingConfig present_empty;
  present_empty.Namespaces = List<std::string>::Empty();
  AWSSubscriptionStatus conds;
  // The second message contains a comma and a closing brace. They are printed unescaped, so the
  // debug text can't be parsed back reliably.
  conds.Conditions = {Condition{"Ready", "True", "", "", {}}, Condition{"X", "", "", "a,b}", {}}};
  ZooKeeperSetStatus zks;
  zks.ClusterConnectionString = "zk:2181";
  BookkeeperNodeResource bnr;
  bnr.JournalDisk = meta::Quantity::MustParse("1Gi");
  BookKeeperSet meta_words;
  meta_words.ObjectMeta.Labels = {{"a", "ObjectMeta"}, {"b", "ObjectMeta"}};
  meta_words.ObjectMeta.Annotations = {{"x", "p&q&r"}};

  // All texts are produced while the vector is built, before the first comparison; a failure then
  // shows both texts.
  for (const Case& c : std::vector<Case>{
           {proto::String<Form>(static_cast<const AWSSubscription*>(nullptr)), "nil"},
           {proto::String<Form>(static_cast<const SharingConfig*>(nullptr)), "nil"},
           {proto::String<Form>(PoolMemberReference{"ns", "pm"}), "&PoolMemberReference{Namespace:ns,Name:pm,}"},
           {proto::String<Form>(BookKeeperSetReference{}), "&BookKeeperSetReference{Namespace:,Name:,}"},
           {proto::String<Form>(BookKeeperSetOptionSpec{}),
            "&BookKeeperSetOptionSpec{BookKeeperSetReference:BookKeeperSetReference{Namespace:,Name:,},}"},
           {proto::String<Form>(BookKeeperSetSpec{}),
            "&BookKeeperSetSpec{PoolMemberRef:PoolMemberReference{Namespace:,Name:,},Replicas:nil,AvailabilityMode:,"
            "ResourceSpec:nil,Image:,ZooKeeperSetRef:ZooKeeperSetReference{Namespace:,Name:,},Sharing:nil,"
            "Resources:nil,}"},
           {proto::String<Form>(bks),
            "&BookKeeperSetSpec{PoolMemberRef:PoolMemberReference{Namespace:,Name:,},Replicas:*3,AvailabilityMode:,"
            "ResourceSpec:&BookKeeperResourceSpec{NodeType:,StorageSize:<nil>,},Image:,"
            "ZooKeeperSetRef:ZooKeeperSetReference{Namespace:,Name:,},Sharing:nil,Resources:nil,}"},
           {proto::String<Form>(MonitorSetSpec{}),
            "&MonitorSetSpec{PoolMemberRef:PoolMemberReference{Namespace:,Name:,},Replicas:nil,AvailabilityMode:,"
            "Selector:nil,}"},
           {proto::String<Form>(mss),
            "&MonitorSetSpec{PoolMemberRef:PoolMemberReference{Namespace:,Name:,},Replicas:nil,AvailabilityMode:,"
            "Selector:&v1.LabelSelector{MatchLabels:map[string]string{a: b,},MatchExpressions:"
            "[]LabelSelectorRequirement{{k In [v]},},},}"},
           {proto::String<Form>(AWSSubscriptionStatus{}), "&AWSSubscriptionStatus{Conditions:[]Condition{},}"},
           {proto::String<Form>(conds),
            "&AWSSubscriptionStatus{Conditions:[]Condition{Condition{Type:Ready,Status:True,Reason:,Message:,"
            "LastTransitionTime:0001-01-01 00:00:00 +0000 UTC,},Condition{Type:X,Status:,Reason:,Message:a,b},"
            "LastTransitionTime:0001-01-01 00:00:00 +0000 UTC,},},}"},
           {proto::String<Form>(SharingConfig{}), "&SharingConfig{Namespaces:[],}"},
           {proto::String<Form>(present_empty), "&SharingConfig{Namespaces:[],}"},
           {proto::String<Form>(two), "&SharingConfig{Namespaces:[a b],}"},
           {proto::String<Form>(zks), "&ZooKeeperSetStatus{Conditions:[]Condition{},ClusterConnectionString:zk:2181,}"},
           {proto::String<Form>(bnr),
            "&BookkeeperNodeResource{LedgerDisk:<nil>,JournalDisk:1Gi,DefaultNodeResource:DefaultNodeResource{"
            "Cpu:<nil>,Memory:<nil>,HeapPercentage:0,DirectPercentage:0,},}"},
           {proto::String<Form>(BookKeeperSetList{}), "&BookKeeperSetList{ListMeta:{   <nil>},Items:[]BookKeeperSet{},}"},
       }) {
    EXPECT_EQ(c.text, c.want);
  }
  // In object metadata only the first "ObjectMeta" becomes "v1.ObjectMeta"
  // and only the first ampersand goes.
  std::string text = proto::String<Form>(meta_words);
  // The replacement works on the printed text, not on types, so it hits the value of label a and
  // leaves the equal value of label b alone.
  EXPECT_NE(text.find("map[a:v1.ObjectMeta b:ObjectMeta]"), std::string::npos) << text;
  EXPECT_NE(text.find("map[x:pq&r]"), std::string::npos) << text;
}

// Checks that registration is repeatable, that names and descriptor indexes agree, and that the
// schema file is shared by all descriptors.
TEST(Wire, RegistrationAndDescriptor) {
  RegisterProto();
  RegisterProto();  // runs once
  const proto::Registry& r = proto::Registry::Global();
  const auto& names = r.Names();
  // The global registry can hold messages of other packages too, so the test finds this version's
  // first name instead of assuming position 0.
  auto first = std::find(names.begin(), names.end(), "corvane.cloud.v1alpha2.AWSSubscription");
  ASSERT_NE(first, names.end());
  // Relies on the version's 33 messages standing next to each other from here on; a new record in
  // records.def changes this count and the indexes below.
  std::vector<std::string> ours(first, first + 33);
  EXPECT_EQ(ours[13], "corvane.cloud.v1alpha2.BookKeeperSetStatus");
  // Names are in byte order, where a capital K sorts before a small k, so every BookKeeper name
  // precedes this one.
  EXPECT_EQ(ours[14], "corvane.cloud.v1alpha2.BookkeeperNodeResource");
  EXPECT_EQ(ours[32], "corvane.cloud.v1alpha2.ZooKeeperSetStatus");
  const proto::MessageInfo* info = r.FindMessage("corvane.cloud.v1alpha2.ZooKeeperSet");
  ASSERT_NE(info, nullptr);
  // Compares addresses: the lookup by name must return the very object that the typed access uses.
  EXPECT_EQ(info, (&proto::Ops<ZooKeeperSet, Form>::Info()));
  // A record both versions share is a message of each, under its own name.
  const proto::MessageInfo& ours_condition = proto::Ops<Condition, Form>::Info();
  const proto::MessageInfo& v1alpha1_condition = proto::Ops<Condition, v1alpha1::Form>::Info();
  EXPECT_NE(&ours_condition, &v1alpha1_condition);
  EXPECT_EQ(ours_condition.full_name, "corvane.cloud.v1alpha2.Condition");
  // Condition comes right after BookkeeperNodeResource, which has index 14.
  EXPECT_EQ(ours_condition.index, 15);

  const proto::SchemaFile* f = r.FindFile("corvane.io/cvctl/pkg/apis/cloud/v1alpha2/generated.proto");
  ASSERT_NE(f, nullptr);
  ASSERT_GT(f->gzipped.size(), 10u);
  // The first eight bytes of a gzip stream: the two magic bytes, 08 for deflate, no flags, and a
  // zero timestamp, which keeps the bytes independent of when they were made.
  EXPECT_EQ(ToHex(std::vector<uint8_t>(f->gzipped.begin(), f->gzipped.begin() + 8)), "1f 8b 08 00 00 00 00 00");
  struct Index {
    proto::DescriptorRef d;
    int want;
  };
  for (const auto& [d, want] : std::vector<Index>{{proto::Descriptor<Form, AWSSubscription>(), 0},
                                                  {proto::Descriptor<Form, BookKeeperSetStatus>(), 13},
                                                  {proto::Descriptor<Form, BookkeeperNodeResource>(), 14},
                                                  {proto::Descriptor<Form, ZooKeeperSetStatus>(), 32}}) {
    // A path of one element means a top-level message, and the element is its position in the
    // schema file, the same index as in the list of names.
    EXPECT_EQ(d.path, std::vector<int>{want});
    // Compares pointers, not contents, so a descriptor with its own copy of the schema would fail.
    EXPECT_EQ(d.schema.data(), f->gzipped.data()) << "the same shared bytes";
  }
}

// Fills metadata, an optional number, an optional record and a list, so that Reset has something
// of each sort to clear.
TEST(Wire, ResetClearsToTheZeroValue) {
  ZooKeeperSet zk;
  zk.ObjectMeta.Name = "n";
  zk.Spec.Replicas = 1;
  zk.Spec.Sharing.emplace();
  zk.Status.Conditions = {Condition{}};
  proto::Reset<Form>(zk);
  EXPECT_EQ(zk, ZooKeeperSet{});
  AWSSubscriptionSpec spec{"c", "p"};
  proto::Reset<Form>(spec);
  // The texts c and p are gone, but both empty fields are still written, as for a new record.
  EXPECT_EQ(ToHex(proto::Marshal<Form>(spec).value()), "0a 00 12 00");
  // Dropping unknown fields from a zero record must leave it as it was.
  proto::XXX_DiscardUnknown<Form>(zk);
  EXPECT_EQ(zk, ZooKeeperSet{});
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha2
