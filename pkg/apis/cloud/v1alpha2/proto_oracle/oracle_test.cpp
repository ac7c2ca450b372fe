// libprotobuf checks the cloud v1alpha2 codec (platform/proto/testing/oracle.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pkg/apis/cloud/v1alpha2/tables.h"
#include "pkg/apis/cloud/v1alpha2/families.h"
#include "pkg/apis/cloud/v1alpha2/wire_examples.h"
#include "platform/proto/registry.h"
#include "platform/proto/testing/oracle_suite.h"

namespace cv::apis::cloud::v1alpha2 {
namespace {

namespace pb = google::protobuf;

// The registry finds the schema under this exact path, so it must match the name the version
// registers.
constexpr char kSchemaFile[] = "corvane.io/cvctl/pkg/apis/cloud/v1alpha2/generated.proto";
using ProtoOracle = proto::testing::VersionOracle<Form, ProtoMessages, &RegisterProto, kSchemaFile>;

TEST_F(ProtoOracle, SeededRandomInstancesOfEveryMessage) {
  // Two codecs agree easily on empty messages, so the byte total guards against instances that
  // carry hardly any data.
  size_t bytes_seen = proto::testing::ExpectRandomInstancesAgree<Form, ProtoMessages>(TheOracle(), 40);
  EXPECT_GT(bytes_seen, 20000u) << "the instances are filled";
}

TEST_F(ProtoOracle, WorkedEncodings) {
  // These are the examples that the decode test reads back, here compared with libprotobuf as
  // well.
  proto::testing::ExpectWorkedEncodingsAgree(TheOracle(), testing::WireExamples());
}

CV_PROTO_ORACLE_AGREES(ProtoOracle, 15, 33, 10, 33, 85);

TEST_F(ProtoOracle, RegisteredDescriptorIsProtocs) {
  const proto::SchemaFile* f = proto::Registry::Global().FindFile(kSchemaFile);
  ASSERT_NE(f, nullptr);
  // Pointers are compared, not contents: a record's descriptor must refer to the registered
  // compressed schema itself and not to an equal copy.
  EXPECT_EQ((proto::Descriptor<Form, model::ZooKeeperSet>().schema.data()), f->gzipped.data());
  pb::FileDescriptorProto registered =
      proto::testing::ExpectRegisteredDescriptorIsProtocs(TheOracle(), "corvane.cloud.v1alpha2", "v1alpha2");
  // Stops here on a wrong count, since index 32 below is the last of 33 messages.
  ASSERT_EQ(registered.message_type_size(), 33);
  proto::testing::SchemaCounts c = proto::testing::CountSchema(registered);
  EXPECT_TRUE(std::is_sorted(c.names.begin(), c.names.end()));  // byte-wise
  // In byte order a capital K comes before a small k, which puts BookKeeperSetStatus ahead of
  // BookkeeperNodeResource.
  EXPECT_EQ(c.names[13], "BookKeeperSetStatus");
  EXPECT_EQ(c.names[14], "BookkeeperNodeResource");
  EXPECT_EQ(c.entries, 0);
  // The counts below add up to this: 45 + 22 + 5 = 72 single fields, then 12 message lists and 1
  // string list make 85, with no maps.
  EXPECT_EQ(c.fields, 85);
  EXPECT_EQ(c.single_types[pb::FieldDescriptorProto::TYPE_MESSAGE], 45);
  EXPECT_EQ(c.single_types[pb::FieldDescriptorProto::TYPE_STRING], 22);
  EXPECT_EQ(c.single_types[pb::FieldDescriptorProto::TYPE_INT32], 5);
  EXPECT_EQ(c.single, 72);
  EXPECT_EQ(c.msg_lists, 12);
  EXPECT_EQ(c.str_lists, 1);
  EXPECT_EQ(c.maps, 0);
  EXPECT_EQ(c.max_number, 8u);
  EXPECT_EQ(c.by_value, 68);
  EXPECT_EQ(c.field_names, 85);
  EXPECT_EQ(c.value_types, 9);
  // The two messages whose field order is not the number order.
  const auto& bnr = registered.message_type(14);
  ASSERT_EQ(bnr.field_size(), 3);
  // The descriptor keeps declaration order, so position 0 holds number 7; code that looks up a
  // field must not take its position for its number.
  EXPECT_EQ(bnr.field(0).number(), 7);
  EXPECT_EQ(bnr.field(0).type_name(), ".corvane.cloud.v1alpha2.DefaultNodeResource");
  const auto& zks = registered.message_type(32);
  ASSERT_EQ(zks.field_size(), 2);
  EXPECT_EQ(zks.field(0).name(), "clusterConnectionString");
  // Position 0 holds number 3, so the connection string is declared before the conditions, whose
  // number is 2.
  EXPECT_EQ(zks.field(0).number(), 3);
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha2
