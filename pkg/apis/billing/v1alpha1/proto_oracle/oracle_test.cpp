// libprotobuf checks the billing v1alpha1 codec: it parses the project's
// schema files itself and must read our bytes with no unknown fields, size
// them as we do and re-encode them (deterministically) to the same bytes; the
// descriptor that we register must be protoc's, hold what the contract fixes,
// and our wire tables must say what the schema says.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pkg/apis/billing/v1alpha1/tables.h"
#include "pkg/apis/billing/v1alpha1/families.h"
#include "platform/proto/registry.h"
#include "platform/proto/testing/oracle_suite.h"

namespace cv::apis::billing::v1alpha1 {
namespace {

namespace pb = google::protobuf;
using proto::testing::FromHex;
using proto::testing::OptionValue;
using proto::testing::ToHex;

constexpr char kSchemaFile[] = "corvane.io/cvctl/pkg/apis/billing/v1alpha1/generated.proto";
using ProtoOracle = proto::testing::VersionOracle<Form, ProtoMessages, &RegisterProto, kSchemaFile>;

// libprotobuf's deterministic serialisation of `m`, as hex.
std::string Deterministic(const pb::Message& m) {
  const std::string out = proto::testing::DeterministicBytes(m);
  return ToHex(std::vector<uint8_t>(out.begin(), out.end()));
}

TEST_F(ProtoOracle, SeededRandomInstancesOfEveryMessage) {
  size_t bytes_seen = proto::testing::ExpectRandomInstancesAgree<Form, ProtoMessages>(TheOracle(), 40);
  EXPECT_GT(bytes_seen, 50000u) << "the instances are filled";
}

CV_PROTO_ORACLE_AGREES(ProtoOracle, 15, 63, 10, 67, 174);

// Hand-made bodies that must read as the same body in canonical form, by
// libprotobuf and by us: fields in declaration order rather than number
// order, a record field given twice (the occurrences merge), unknown fields
// (dropped on re-encoding).
TEST_F(ProtoOracle, NonCanonicalBodies) {
  struct Case {
    const char* message;
    const char* odd;
    const char* canonical;
  };
  for (const Case& c : std::vector<Case>{
           // type (4) before offerRef (2) and suger (3), as the record declares them
           {"SubscriptionIntentSpec", "22 01 74 12 06 0a 00 12 00 1a 00 1a 03 0a 01 73",
            "12 06 0a 00 12 00 1a 00 1a 03 0a 01 73 22 01 74"},
           // type 11, description 2, creationTimestamp 8, endTimestamp 9, stripe 3, suger 10
           {"SubscriptionSpec", "5a 01 74 12 01 64 42 04 08 05 10 00 4a 04 08 06 10 00 1a 04 0a 00 12 00 52 06 12 00 1a 00 22 00",
            "12 01 64 1a 04 0a 00 12 00 42 04 08 05 10 00 4a 04 08 06 10 00 52 06 12 00 1a 00 22 00 5a 01 74"},
           // id (4) before partner (2) and buyerID (3)
           {"SugerSubscriptionSpec", "22 01 61 12 01 62 1a 01 63", "12 01 62 1a 01 63 22 01 61"},
           // buyerID (5) before organization (4)
           {"SugerEntitlementReviewStatus", "2a 01 62 22 01 6f", "22 01 6f 2a 01 62"},
           // suger (5) before prices (4)
           {"ProductSpec", "2a 04 0a 00 12 00 22 02 0a 00 0a 01 6e", "0a 01 6e 22 02 0a 00 2a 04 0a 00 12 00"},
           {"TestClockSpec", "12 01 6e 0a 04 08 07 10 00", "0a 04 08 07 10 00 12 01 6e"},
           // a record twice: the occurrences merge
           {"OfferItem", "22 07 0a 02 12 00 12 01 75 22 05 0a 03 0a 01 70 0a 01 6b",
            "0a 01 6b 22 0a 0a 05 0a 01 70 12 00 12 01 75"},
           {"StripePriceSpec", "22 04 0a 00 10 02 22 04 0a 00 1a 00 38 00 38 05",
            "22 06 0a 00 10 02 1a 00 38 01"},
           {"PriceReference", "0a 02 0a 00 12 00 0a 04 12 02 6e 73 0a 03 0a 01 78", "0a 07 0a 01 78 12 02 6e 73 12 00"},
           // unknown fields of every wire type among the known ones
           {"OfferReference", "38 07 0a 01 6b 41 01 02 03 04 05 06 07 08 12 01 6e 4a 01 78 55 01 02 03 04 5b 60 01 5c 1a 00",
            "0a 01 6b 12 01 6e 1a 00"},
           {"PublicOfferSpec", "12 04 08 01 10 02 0a 00", "0a 00 12 00"},
       }) {
    SCOPED_TRACE(std::string(c.message) + " from " + c.odd);
    const pb::Descriptor* d = TheOracle().Find(std::string("corvane.billing.v1alpha1.") + c.message);
    ASSERT_NE(d, nullptr);
    const proto::MessageInfo* info = proto::Registry::Global().FindMessage(d->full_name());
    ASSERT_NE(info, nullptr);
    std::vector<std::string> theirs, ours;
    for (const char* hex : {c.odd, c.canonical}) {
      std::vector<uint8_t> in = FromHex(hex);
      std::unique_ptr<pb::Message> m(TheOracle().factory.GetPrototype(d)->New());
      ASSERT_TRUE(m->ParseFromArray(in.data(), static_cast<int>(in.size())));
      m->DiscardUnknownFields();
      theirs.push_back(Deterministic(*m));
      auto v = info->make();
      proto::Reader r(in.data(), in.data() + in.size());
      ASSERT_TRUE(info->decode(v.get(), r)) << r.error.message();
      std::vector<uint8_t> out(info->size(v.get()));
      proto::Writer w(out.data(), out.data() + out.size());
      ASSERT_TRUE(info->encode(v.get(), w));
      ours.push_back(ToHex(out));
    }
    EXPECT_EQ(theirs[0], theirs[1]);
    EXPECT_EQ(ours[0], ours[1]);
    EXPECT_EQ(ours[1], proto::testing::NormalHex(c.canonical));
  }
}

TEST_F(ProtoOracle, RegisteredDescriptorIsProtocs) {
  const proto::SchemaFile* f = proto::Registry::Global().FindFile(kSchemaFile);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ((proto::Descriptor<Form, model::Tier>().schema.data()), f->gzipped.data());
  pb::FileDescriptorProto registered =
      proto::testing::ExpectRegisteredDescriptorIsProtocs(TheOracle(), Form::kProtoPackage, Form::kPackage);
  EXPECT_EQ(registered.enum_type_size(), 0);
  EXPECT_EQ(registered.service_size(), 0);
  EXPECT_EQ(registered.extension_size(), 0);

  // The messages, their fields and the fields' options.
  ASSERT_EQ(registered.message_type_size(), 67);
  std::vector<std::string> names;
  std::vector<std::string> with_entry, empty, casts;
  int fields = 0, not_nullable = 0, repeated = 0;
  std::map<pb::FieldDescriptorProto::Type, int> types;
  for (const auto& m : registered.message_type()) {
    names.push_back(m.name());
    if (m.field_size() == 0) empty.push_back(m.name());
    for (const auto& n : m.nested_type()) {
      with_entry.push_back(m.name() + "." + n.name());
      EXPECT_TRUE(n.options().map_entry()) << n.name();
      ASSERT_EQ(n.field_size(), 2);
      for (const auto& ef : n.field()) {
        EXPECT_EQ(ef.type(), pb::FieldDescriptorProto::TYPE_STRING);
        EXPECT_EQ(ef.json_name(), ef.name());
        EXPECT_FALSE(ef.has_options()) << ef.name();
      }
      EXPECT_EQ(n.field(0).name(), "key");
      EXPECT_EQ(n.field(1).name(), "value");
    }
    for (const auto& fd : m.field()) {
      SCOPED_TRACE(m.name() + "." + fd.name());
      ++fields;
      ++types[fd.type()];
      EXPECT_EQ(fd.json_name(), fd.name());
      EXPECT_TRUE(fd.has_options());
      EXPECT_FALSE(fd.has_default_value() || fd.has_oneof_index() || fd.options().has_packed());
      EXPECT_LE(fd.number(), 11);
      repeated += fd.label() == pb::FieldDescriptorProto::LABEL_REPEATED;
      if (fd.type() == pb::FieldDescriptorProto::TYPE_MESSAGE) {
        EXPECT_TRUE(fd.type_name().starts_with("."));
      }
      EXPECT_NE(OptionValue(fd.options(), 65004), "");
      not_nullable += OptionValue(fd.options(), 65001) == "0";
      if (std::string cast = OptionValue(fd.options(), 65007); !cast.empty()) {
        casts.push_back(m.name() + "." + fd.name() + "=" + cast);
      }
    }
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));  // byte-wise
  EXPECT_EQ(names[45], "SubscriptionIntent");
  EXPECT_EQ(with_entry, (std::vector<std::string>{"OfferItem.MetadataEntry", "SubscriptionItem.MetadataEntry"}));
  EXPECT_EQ(names[4], "OfferItem");
  EXPECT_EQ(names[49], "SubscriptionItem");
  EXPECT_EQ(empty, (std::vector<std::string>{"PrivateOfferStatus", "PublicOfferStatus", "StripePrivateOfferSpec",
                                             "StripePublicOfferSpec"}));
  EXPECT_EQ(fields, 174);
  EXPECT_EQ(types[pb::FieldDescriptorProto::TYPE_INT64], 3);
  EXPECT_EQ(types[pb::FieldDescriptorProto::TYPE_BOOL], 1);
  EXPECT_EQ(types[pb::FieldDescriptorProto::TYPE_MESSAGE] + types[pb::FieldDescriptorProto::TYPE_STRING], 170);
  EXPECT_EQ(casts, (std::vector<std::string>{"PaymentIntentSpec.type=PaymentIntentType",
                                             "SetupIntentSpec.type=SetupIntentType",
                                             "SubscriptionIntentSpec.type=SubscriptionIntentType",
                                             "SubscriptionSpec.type=SubscriptionType"}));
  EXPECT_GT(not_nullable, 0);
  EXPECT_GT(repeated, 0);

  // The declaration order is kept where it differs from the numbers.
  auto numbers = [&](std::string_view message) {
    std::vector<int> out;
    for (const auto& m : registered.message_type()) {
      if (m.name() != message) continue;
      for (const auto& fd : m.field()) out.push_back(fd.number());
    }
    return out;
  };
  EXPECT_EQ(numbers("SubscriptionSpec"), (std::vector<int>{11, 2, 8, 9, 3, 10, 4, 5}));
  EXPECT_EQ(numbers("SugerSubscriptionSpec"), (std::vector<int>{4, 2, 3}));
  EXPECT_EQ(numbers("SubscriptionIntentSpec"), (std::vector<int>{4, 2, 3}));
  EXPECT_EQ(numbers("SugerEntitlementReviewStatus"), (std::vector<int>{4, 5, 3}));
  EXPECT_EQ(numbers("ProductSpec"), (std::vector<int>{1, 2, 3, 5, 4}));
  EXPECT_EQ(numbers("TestClockSpec"), (std::vector<int>{2, 1}));
  EXPECT_EQ(numbers("CustomerPortalRequestSpec"), (std::vector<int>{2, 3}));
}

// Every wire table says what the schema says, field by field.
}  // namespace
}  // namespace cv::apis::billing::v1alpha1
