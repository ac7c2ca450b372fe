/*
 * Pins the exact bytes, debug texts and decoding errors of the Flink records, so that a change to
 * a table's numbers or to the codec shows up as a changed literal. Encodings go through Hex, which
 * also checks the computed size, and malformed input goes through Decode, after which the tests
 * look at what the record kept. The last tests cover a full round trip, the identity of the
 * package's error pair, and the registered schema. Tag bytes in the literals are the field number
 * times eight plus the wire type, so 1a is field 3, length-delimited.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/apis/cloud/v1alpha1/families.h"
#include "pkg/apis/flink/v1alpha1/types.h"
#include "pkg/apis/flink/v1alpha1/families.h"
#include "platform/proto/registry.h"
#include "platform/proto/testing/examples.h"

namespace cv::apis::flink::v1alpha1 {
namespace {

using proto::testing::FromHex;
using proto::testing::NormalHex;
using proto::testing::ToHex;

// Each encoding checked through here also checks that Size agrees with the number of bytes Marshal
// produced, so the two cannot drift apart unnoticed.
template <class T>
std::string Hex(const T& m) {
  auto bytes = proto::Marshal<Form>(m);
  EXPECT_TRUE(bytes);
  EXPECT_EQ(proto::Size<Form>(m), static_cast<int64_t>(bytes->size()));
  return ToHex(*bytes);
}

// Decodes the hex into a fresh T; the error text, empty on success.
template <class T>
std::string Decode(T& m, std::string_view hex) {
  std::vector<uint8_t> b = FromHex(hex);
  auto r = proto::Unmarshal<Form>(m, b);
  // Turning the result into text lets a row compare the error and, separately, the partly filled
  // record that a failed decode leaves in m.
  return r ? "" : r.error().message();
}

// Empty strings are written with length 0: InstanceName (0a 00), Location (12 00) and Image (2a
// 00). PoolMemberRef is 32 04 around its own two empty strings. That makes 2 + 2 + 2 + 6 = 12
// bytes; the unset Replicas and Resource and the empty Tolerations add none.
constexpr char kEmptySpec[] = "0a 00 12 00 2a 00 32 04 0a 00 12 00";

TEST(Wire, Encodings) {
  FlinkClusterSpec s;
  EXPECT_EQ(Hex(s), kEmptySpec);
  EXPECT_EQ(proto::Size<Form>(s), 12);
  s.Replicas = 3;
  EXPECT_EQ(Hex(s), "0a 00 12 00 18 03 2a 00 32 04 0a 00 12 00");
  // A negative number is sign-extended to 64 bits before it is written as a varint, which takes
  // ten bytes: nine ff and a 01. With the tag 18 that is 11 more than the empty spec, so 12 + 11 =
  // 23.
  s.Replicas = -1;
  EXPECT_EQ(Hex(s), NormalHex("0a 00 12 00 18 ff*9 01 2a 00 32 04 0a 00 12 00"));
  EXPECT_EQ(proto::Size<Form>(s), 23);
  s.Replicas.reset();
  // The nested length 08 covers the inner tag, the inner length 06 and the six characters of the
  // name.
  s.Resource = FlinkNodeResourceSpec{"tiny-1"};
  EXPECT_EQ(Hex(s), "0a 00 12 00 22 08 0a 06 74 69 6e 79 2d 31 2a 00 32 04 0a 00 12 00");
  // A Resource that is present but empty still writes its tag and its empty NodeType, which keeps
  // it apart from an unset one.
  s.Resource = FlinkNodeResourceSpec{};
  EXPECT_EQ(Hex(s), "0a 00 12 00 22 02 0a 00 2a 00 32 04 0a 00 12 00");

  FlinkClusterSpec with_toleration;
  // An empty toleration is four empty strings, 8 bytes, behind a tag and a length: 12 + 10 = 22.
  with_toleration.Tolerations = {Toleration{}};
  EXPECT_EQ(Hex(with_toleration), std::string(kEmptySpec) + " 3a 08 0a 00 12 00 1a 00 22 00");
  EXPECT_EQ(proto::Size<Form>(with_toleration), 22);
  // A list that is set but empty encodes like an unset one, so the wire form cannot carry that
  // difference.
  with_toleration.Tolerations = List<Toleration>::Empty();
  EXPECT_EQ(Hex(with_toleration), kEmptySpec);

  EXPECT_EQ(Hex(FlinkClusterStatus{}), "0a 00 12 00");
  Taint t;
  EXPECT_EQ(Hex(t), "0a 00 12 00 1a 00");
  // Presence alone decides whether the time is written; its zero value has an empty payload.
  t.TimeAdded = meta::Time{};
  EXPECT_EQ(Hex(t), "0a 00 12 00 1a 00 22 00");
  EXPECT_EQ(Hex(Condition{}), "0a 00 12 00 1a 00 22 00 2a 00");

  // The kind: metadata, the 12-byte spec and the 4-byte status; no type information.
  FlinkCluster c;
  // Set so that the comparison below would fail if type information reached the wire.
  c.TypeMeta = {"FlinkCluster", "flink.corvane.io/v1alpha1"};
  const std::string meta = ToHex(proto::Marshal<proto::Platform>(c.ObjectMeta).value());
  const std::string kind = "0a 10 " + meta + " 12 0c " + kEmptySpec + " 1a 04 0a 00 12 00";
  EXPECT_EQ(Hex(c), kind);
  FlinkClusterList list;
  list.Items = {c};
  // The item length 26 is hex for 38: metadata 2 + 16, spec 2 + 12 and status 2 + 4 bytes. Only
  // the end is compared, because the list's own metadata comes first.
  EXPECT_TRUE(Hex(list).ends_with(" 12 26 " + kind)) << Hex(list);
}

// The texts tell states apart that look alike in the data: an unset optional prints nil, a set
// number has a star before it, a set record an ampersand, and an unset time prints <nil>.
TEST(Wire, Texts) {
  FlinkClusterSpec s;
  EXPECT_EQ(proto::String<Form>(s),
            "&FlinkClusterSpec{InstanceName:,Location:,Replicas:nil,Resource:nil,Image:,"
            "PoolMemberRef:PoolMemberReference{Namespace:,Name:,},Tolerations:[]Toleration{},}");
  s.Replicas = 3;
  s.Resource = FlinkNodeResourceSpec{"tiny-1"};
  s.Tolerations = {Toleration{"k", "Exists", "", "e"}};
  EXPECT_EQ(proto::String<Form>(s),
            "&FlinkClusterSpec{InstanceName:,Location:,Replicas:*3,Resource:&FlinkNodeResourceSpec{NodeType:tiny-1,},"
            "Image:,PoolMemberRef:PoolMemberReference{Namespace:,Name:,},"
            "Tolerations:[]Toleration{Toleration{Key:k,Operator:Exists,Value:,Effect:e,},},}");
  EXPECT_EQ(proto::String<Form>(Taint{}), "&Taint{Key:,Value:,Effect:,TimeAdded:<nil>,}");
  // The cast gives the null pointer a record type, without which the template could not deduce
  // which record is meant.
  EXPECT_EQ(proto::String<Form>(static_cast<const Taint*>(nullptr)), "nil");
  EXPECT_EQ(proto::String<Form>(FlinkClusterStatus{"a", "b", {}}),
            "&FlinkClusterStatus{ClusterConnectionString:a,GatewayConnectionString:b,Conditions:[]Condition{},}");
  const std::string cluster = proto::String<Form>(FlinkCluster{});
  // The metadata's own text is left out of the comparison; only the parts around it are pinned.
  EXPECT_TRUE(cluster.starts_with("&FlinkCluster{ObjectMeta:{")) << cluster;
  EXPECT_NE(cluster.find(",Spec:FlinkClusterSpec{InstanceName:,"), std::string::npos) << cluster;
  EXPECT_TRUE(cluster.ends_with(",Status:FlinkClusterStatus{ClusterConnectionString:,GatewayConnectionString:,"
                                "Conditions:[]Condition{},},}"))
      << cluster;
  EXPECT_TRUE(proto::String<Form>(FlinkClusterList{}).starts_with("&FlinkClusterList{ListMeta:{"));
  EXPECT_TRUE(proto::String<Form>(FlinkClusterList{}).ends_with(",Items:[]FlinkCluster{},}"));
  EXPECT_TRUE(proto::String<Form>(Condition{}).starts_with(
      "&Condition{Type:,Status:,Reason:,Message:,LastTransitionTime:"));
}

// Each row starts from a new spec and checks both the error and the resulting text, since a failed
// decode keeps the fields read before the failure.
TEST(Wire, DecodingOptionalsAndMerges) {
  struct Row {
    std::string hex;
    std::string text;  // FlinkClusterSpec's text afterwards
    std::string error;
  };
  const std::string tail = "Image:,PoolMemberRef:PoolMemberReference{Namespace:,Name:,},Tolerations:[]Toleration{},}";
  const std::string head = "&FlinkClusterSpec{InstanceName:,Location:,";
  // In the first row the varint is 5 + 2^32, and keeping the low 32 bits leaves 5. Ten bytes of 80
  // never end the varint within 64 bits, hence the overflow, while a lone 83 promises a byte that
  // is not there. Repeated numbers take the last value, but repeated nested records merge, so ns
  // and pm from two PoolMemberRef payloads both survive. Tag 42 is field 8, which the spec lacks,
  // and is skipped. A length of nine ff and 01 reads as -1.
  const Row rows[] = {
      {"18 85 80 80 80 10", head + "Replicas:*5,Resource:nil," + tail, ""},
      {NormalHex("18 ff*9 01"), head + "Replicas:*-1,Resource:nil," + tail, ""},
      {"18 03 18 07", head + "Replicas:*7,Resource:nil," + tail, ""},
      {NormalHex("18 80*10"), head + "Replicas:nil,Resource:nil," + tail, "proto: integer overflow"},
      {"18 03 18 83", head + "Replicas:*3,Resource:nil," + tail, "unexpected EOF"},
      {"1a 00", head + "Replicas:nil,Resource:nil," + tail, "proto: wrong wireType = 2 for field Replicas"},
      {"08 00", head + "Replicas:nil,Resource:nil," + tail, "proto: wrong wireType = 0 for field InstanceName"},
      {"22 03 0a 01 61 22 03 0a 01 62",
       head + "Replicas:nil,Resource:&FlinkNodeResourceSpec{NodeType:b,}," + tail, ""},
      {"22 00", head + "Replicas:nil,Resource:&FlinkNodeResourceSpec{NodeType:,}," + tail, ""},
      // A failure inside the nested record leaves it present.
      {"22 02 0a 05", head + "Replicas:nil,Resource:&FlinkNodeResourceSpec{NodeType:,}," + tail, "unexpected EOF"},
      {"32 04 0a 02 6e 73 32 04 12 02 70 6d",
       head + "Replicas:nil,Resource:nil,Image:,PoolMemberRef:PoolMemberReference{Namespace:ns,Name:pm,},"
              "Tolerations:[]Toleration{},}",
       ""},
      {"42 01 78 0a 01 69", "&FlinkClusterSpec{InstanceName:i,Location:,Replicas:nil,Resource:nil," + tail, ""},
      {"00", head + "Replicas:nil,Resource:nil," + tail, "proto: FlinkClusterSpec: illegal tag 0 (wire type 0)"},
      {"0c", head + "Replicas:nil,Resource:nil," + tail, "proto: FlinkClusterSpec: wiretype end group for non-group"},
      {"0a 7f", head + "Replicas:nil,Resource:nil," + tail, "unexpected EOF"},
      {"0a ff ff ff ff ff ff ff ff ff 01", head + "Replicas:nil,Resource:nil," + tail,
       "proto: negative length found during unmarshaling"},
  };
  for (const auto& r : rows) {
    FlinkClusterSpec s;
    EXPECT_EQ(Decode(s, r.hex), r.error) << r.hex;
    EXPECT_EQ(proto::String<Form>(s), r.text) << r.hex;
  }

  // A repeated element stays, with what was decoded, when its payload fails.
  FlinkClusterSpec s;
  // The first element is whole; the second claims a five-byte key with nothing after it, yet still
  // counts towards the size.
  EXPECT_EQ(Decode(s, "3a 02 0a 00 3a 02 0a 05"), "unexpected EOF");
  ASSERT_EQ(s.Tolerations.size(), 2u);

  Taint t;
  // An empty payload makes the optional present with the zero time, the reverse of the 22 00
  // checked in Encodings.
  EXPECT_EQ(Decode(t, "22 00"), "");
  ASSERT_TRUE(t.TimeAdded.has_value());
  EXPECT_EQ(*t.TimeAdded, meta::Time{});

  FlinkCluster c;
  // Field 4 is unknown to the kind and is skipped with its one byte, so the error comes from the
  // spec, whose name claims a byte beyond the payload.
  EXPECT_EQ(Decode(c, "22 01 78 12 02 0a 01"), "unexpected EOF");
  FlinkCluster unknown;
  EXPECT_EQ(Decode(unknown, "22 01 78 12 02 0a 00"), "");
  EXPECT_EQ(unknown, FlinkCluster{});
  Condition cond;
  // Fields may come in any order and repeat: the time arrives twice and before Type, whose byte 41
  // is the letter A.
  EXPECT_EQ(Decode(cond, "2a 00 2a 00 0a 01 41"), "");
  EXPECT_EQ(cond.Type, "A");
  EXPECT_EQ(Decode(cond, "28 00"), "proto: wrong wireType = 0 for field LastTransitionTime");
}

TEST(Wire, RoundTripOfAFullCluster) {
  FlinkCluster c;
  c.ObjectMeta.Name = "fc";
  c.ObjectMeta.Labels = {{"a", "1"}};
  // Sets every spec field, with a negative Replicas so that the ten-byte varint is read back as
  // well.
  c.Spec = {"inst", "loc", -7, FlinkNodeResourceSpec{"tiny-1"}, "img", {"ns", "pm"}, {Toleration{"k", "Equal", "v", "e"}}};
  c.Status = {"c", "g", {Condition{"Ready", "True", "r", "m", meta::Time::Unix(1700000000)}}};
  auto bytes = proto::Marshal<Form>(c);
  ASSERT_TRUE(bytes);
  FlinkCluster back;
  ASSERT_TRUE(proto::Unmarshal<Form>(back, *bytes));
  EXPECT_EQ(back, c);
  // Reset must also clear the optionals and lists, or the comparison with a new cluster would
  // fail.
  proto::Reset<Form>(back);
  EXPECT_EQ(back, FlinkCluster{});
}

TEST(Wire, ErrorPairIsThePackagesOwn) {
  FlinkClusterSpec s;
  std::vector<uint8_t> overflow = FromHex(NormalHex("18 80*10"));
  auto r = proto::Unmarshal<Form>(s, overflow);
  ASSERT_FALSE(r);
  // Errors are told apart by identity, not by text: the cloud package's overflow error has the
  // same name, as the last check shows, yet must not match.
  EXPECT_TRUE(r.error().Is(ErrIntegerOverflow));
  EXPECT_FALSE(r.error().Is(cloud::v1alpha1::WireIntegerOverflowError));
  // Tolerations with a length of -1, the nine ff and 01 again, this time on a repeated field.
  std::vector<uint8_t> negative = FromHex("3a ff ff ff ff ff ff ff ff ff 01");
  r = proto::Unmarshal<Form>(s, negative);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrNegativeLength));
  EXPECT_FALSE(r.error().Is(cloud::v1alpha1::WireNegativeLengthError));
  EXPECT_EQ(ErrIntegerOverflow.name, cloud::v1alpha1::WireIntegerOverflowError.name);
}

TEST(Wire, RegistrationAndDescriptor) {
  RegisterProto();
  RegisterProto();  // runs once
  const proto::Registry& r = proto::Registry::Global();
  const auto& names = r.Names();
  // The global registry may hold other packages' messages too, so the check starts at this
  // package's first name and expects its nine names to follow in byte order.
  auto first = std::find(names.begin(), names.end(), "corvane.flink.v1alpha1.Condition");
  ASSERT_NE(first, names.end());
  const std::vector<std::string> want = {
      "corvane.flink.v1alpha1.Condition",          "corvane.flink.v1alpha1.FlinkCluster",
      "corvane.flink.v1alpha1.FlinkClusterList",   "corvane.flink.v1alpha1.FlinkClusterSpec",
      "corvane.flink.v1alpha1.FlinkClusterStatus", "corvane.flink.v1alpha1.FlinkNodeResourceSpec",
      "corvane.flink.v1alpha1.PoolMemberReference", "corvane.flink.v1alpha1.Taint",
      "corvane.flink.v1alpha1.Toleration"};
  // The count is capped at what is left after first, so a short registry fails the comparison
  // instead of reading past the end.
  EXPECT_EQ(std::vector<std::string>(first, first + std::min<ptrdiff_t>(9, names.end() - first)), want);

  const proto::SchemaFile* f = r.FindFile("corvane.io/cvctl/pkg/apis/flink/v1alpha1/generated.proto");
  ASSERT_NE(f, nullptr);
  ASSERT_GT(f->gzipped.size(), 10u);
  // These are the gzip magic bytes 1f 8b followed by 08, the deflate method.
  EXPECT_EQ(ToHex({f->gzipped.begin(), f->gzipped.begin() + 3}), "1f 8b 08");
  // The path is the message's index in the schema file, here the same as its place in the list
  // above: Condition 0, FlinkClusterSpec 3, Toleration 8.
  EXPECT_EQ((proto::Descriptor<Form, Condition>().path), std::vector<int>{0});
  EXPECT_EQ((proto::Descriptor<Form, FlinkClusterSpec>().path), std::vector<int>{3});
  EXPECT_EQ((proto::Descriptor<Form, Toleration>().path), std::vector<int>{8});
  // Compares addresses, so the descriptor has to refer to the registered schema bytes and not to a
  // copy.
  EXPECT_EQ((proto::Descriptor<Form, Taint>().schema.data()), f->gzipped.data());
}

}  // namespace
}  // namespace cv::apis::flink::v1alpha1
