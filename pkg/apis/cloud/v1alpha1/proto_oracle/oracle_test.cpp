// libprotobuf checks the cloud v1alpha1 codec (platform/proto/testing/oracle.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "pkg/apis/cloud/v1alpha1/tables.h"
#include "pkg/apis/cloud/v1alpha1/families.h"
#include "pkg/apis/cloud/v1alpha1/wire_examples.h"
#include "platform/proto/registry.h"
#include "platform/proto/testing/oracle_suite.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

namespace pb = google::protobuf;
using proto::testing::CheckAgainstSchema;

// A named array rather than a string literal, because the alias below passes it as a template
// argument and a literal cannot be one.
constexpr char kSchemaFile[] = "corvane.io/cvctl/pkg/apis/cloud/v1alpha1/generated.proto";
using ProtoOracle = proto::testing::VersionOracle<Form, ProtoMessages, &RegisterProto, kSchemaFile>;

TEST_F(ProtoOracle, SeededRandomInstancesOfEveryMessage) {
  size_t bytes_seen = proto::testing::ExpectRandomInstancesAgree<Form, ProtoMessages>(TheOracle(), 40);
  // Agreement alone would also hold for empty instances, so the byte total has to show that real
  // data was compared.
  EXPECT_GT(bytes_seen, 100000u) << "the instances are filled";
}

TEST_F(ProtoOracle, WorkedEncodings) {
  proto::testing::ExpectWorkedEncodingsAgree(TheOracle(), testing::WireExamples());
}

CV_PROTO_ORACLE_AGREES(ProtoOracle, 15, 115, 10, 115, 302);

TEST_F(ProtoOracle, RegisteredDescriptorIsProtocs) {
  const proto::SchemaFile* f = proto::Registry::Global().FindFile(kSchemaFile);
  ASSERT_NE(f, nullptr);
  // Compares addresses, not contents: the registry must hold the very bytes the message's
  // descriptor points at, not a copy.
  EXPECT_EQ((proto::Descriptor<Form, model::PulsarCluster>().schema.data()), f->gzipped.data());
  pb::FileDescriptorProto registered =
      proto::testing::ExpectRegisteredDescriptorIsProtocs(TheOracle(), "corvane.cloud.v1alpha1", "v1alpha1");
  ASSERT_EQ(registered.message_type_size(), 115);
  proto::testing::SchemaCounts c = proto::testing::CountSchema(registered);
  const auto& names = c.names;
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));  // byte-wise
  // The names part at the fifth letter, and byte order puts 'K' (0x4B) before 'k' (0x6B); a
  // case-insensitive sort would reverse the two.
  EXPECT_LT(std::find(names.begin(), names.end(), "BookKeeperSetReference"),
            std::find(names.begin(), names.end(), "BookkeeperNodeResource"));
  EXPECT_EQ(c.entries, 9);
  EXPECT_EQ(c.fields, 302);
  // The totals interlock: 122 + 114 + 9 + 3 + 3 = 251 single fields, 38 + 4 + 9 = 51 repeated
  // ones, and 251 + 51 = 302. A field added to the schema has to move its own count and the sums
  // above it.
  EXPECT_EQ(c.single, 251);
  EXPECT_EQ(c.single_types[pb::FieldDescriptorProto::TYPE_MESSAGE], 122);
  EXPECT_EQ(c.single_types[pb::FieldDescriptorProto::TYPE_STRING], 114);
  EXPECT_EQ(c.single_types[pb::FieldDescriptorProto::TYPE_INT32], 9);
  EXPECT_EQ(c.single_types[pb::FieldDescriptorProto::TYPE_INT64], 3);
  EXPECT_EQ(c.single_types[pb::FieldDescriptorProto::TYPE_BOOL], 3);
  EXPECT_EQ(c.repeated, 51);
  EXPECT_EQ(c.msg_lists, 38);
  EXPECT_EQ(c.str_lists, 4);
  EXPECT_EQ(c.maps, 9);
  EXPECT_EQ(c.max_number, 12u);
}

// The platform's messages that the schema imports, each at its index in its
// own file.
TEST_F(ProtoOracle, PlatformWireTablesMatchTheirSchemas) {
  const pb::DescriptorPool& pool = TheOracle().pool;
  const pb::FileDescriptor* meta = pool.FindFileByName("corvane.io/cvctl/platform/proto/schema/meta.proto");
  const pb::FileDescriptor* resource = pool.FindFileByName("corvane.io/cvctl/platform/proto/schema/resource.proto");
  ASSERT_NE(meta, nullptr);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(meta->message_type_count(), 10);
  int checked = 0;
  // Each row of records.def expands through one of the two macros into a MessageInfo pointer with
  // a trailing comma, so the included file becomes the loop's initializer list.
  for (const proto::MessageInfo* info : {
#define CV_PLATFORM_RECORD(Name) &proto::Ops<cv::meta::Name, proto::Platform>::Info(),
#define CV_PLATFORM_LEAF(Name, Value, Wire) &proto::Ops<Value, proto::Platform>::Info(),
#include "platform/proto/meta/records.def"
       }) {
    checked += CheckAgainstSchema(*info, meta);
  }
  // Quantity stays out of the loop because it is matched against resource.proto, while the loop's
  // records are matched against meta.proto.
  checked += CheckAgainstSchema(proto::Ops<cv::meta::Quantity, proto::Platform>::Info(), resource);
  EXPECT_EQ(checked, 48);
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
