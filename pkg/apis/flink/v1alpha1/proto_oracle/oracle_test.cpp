// libprotobuf checks the flink v1alpha1 codec (platform/proto/testing/oracle.h).

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/apis/flink/v1alpha1/tables.h"
#include "pkg/apis/flink/v1alpha1/types.h"
#include "pkg/apis/flink/v1alpha1/families.h"
#include "platform/proto/registry.h"
#include "platform/proto/testing/oracle_suite.h"

namespace cv::apis::flink::v1alpha1 {
namespace {

namespace pb = google::protobuf;
using proto::testing::OptionValue;

// The path does three jobs: it is a template argument of the fixture, which needs an array with
// static storage, the key for the registry lookup, and the name the descriptor must carry.
constexpr char kSchemaFile[] = "corvane.io/cvctl/pkg/apis/flink/v1alpha1/generated.proto";
using ProtoOracle = proto::testing::VersionOracle<Form, ProtoMessages, &RegisterProto, kSchemaFile>;

TEST_F(ProtoOracle, EncodingsOfEveryMessage) {
  size_t bytes_seen =
      proto::testing::ExpectRandomInstancesAgree<Form, ProtoMessages>(TheOracle(), 60);
  // Guards against a hollow pass, in which nearly empty instances agree because there is little to
  // encode.
  EXPECT_GT(bytes_seen, 10000u) << "the instances are filled";

  // The edges of the optional members.
  FlinkClusterSpec s;
  // s carries its settings from one push to the next, so the last spec combines zero replicas, an
  // empty resource and one empty toleration.
  std::vector<FlinkClusterSpec> specs;
  specs.push_back(s);
  // A negative int32 is sign-extended to 64 bits on the wire and takes ten bytes, which makes it
  // an edge for size and encoding alike.
  s.Replicas = -1;
  specs.push_back(s);
  // Zero and an empty record are still present values, which must not be mistaken for unset ones.
  s.Replicas = 0;
  s.Resource.ensure();
  specs.push_back(s);
  s.Tolerations = {Toleration{}};
  specs.push_back(s);
  for (const auto& spec : specs) {
    proto::testing::CheckAgainstOracle(TheOracle(), "corvane.flink.v1alpha1.FlinkClusterSpec",
                                       proto::Marshal<Form>(spec).value(), proto::Size<Form>(spec));
  }
  Taint t;
  // A zero time that is set, as opposed to a taint without a time.
  t.TimeAdded = meta::Time{};
  proto::testing::CheckAgainstOracle(TheOracle(), "corvane.flink.v1alpha1.Taint", proto::Marshal<Form>(t).value(),
                                     proto::Size<Form>(t));
}

CV_PROTO_ORACLE_AGREES(ProtoOracle, 40, 9, 10, 9, 31);

TEST_F(ProtoOracle, RegisteredDescriptorIsProtocs) {
  const proto::SchemaFile* f = proto::Registry::Global().FindFile(kSchemaFile);
  ASSERT_NE(f, nullptr);
  pb::FileDescriptorProto registered;
  // The registry keeps the descriptor compressed, so it is unpacked before it is parsed.
  ASSERT_TRUE(registered.ParseFromString(proto::testing::Gunzip(f->gzipped)));
  const pb::FileDescriptorProto* protoc = TheOracle().Protoc();
  ASSERT_NE(protoc, nullptr);
  // Compares the whole descriptor field by field; the printed text is cut to 2000 characters to
  // keep a failure readable.
  EXPECT_TRUE(pb::util::MessageDifferencer::Equals(registered, *protoc)) << registered.DebugString().substr(0, 2000);

  EXPECT_EQ(registered.name(), kSchemaFile);
  EXPECT_EQ(registered.package(), "corvane.flink.v1alpha1");
  // A descriptor without a syntax entry is read as proto2, where optional fields track their
  // presence.
  EXPECT_FALSE(registered.has_syntax());
  const std::vector<std::string> deps(registered.dependency().begin(), registered.dependency().end());
  // The lists are compared in order, so moving an import fails the test even if the set stays the
  // same.
  EXPECT_EQ(deps, (std::vector<std::string>{"corvane.io/cvctl/platform/proto/schema/options.proto",
                                            "corvane.io/cvctl/platform/proto/schema/meta.proto",
                                            "corvane.io/cvctl/platform/proto/schema/runtime.proto",
                                            "corvane.io/cvctl/platform/proto/schema/schema.proto",
                                            "corvane.io/cvctl/platform/proto/schema/apiserver.proto"}));
  EXPECT_EQ(registered.options().go_package(), "v1alpha1");
  const pb::FileDescriptor* built = TheOracle().file;
  for (auto [number, want] : std::vector<std::pair<int, std::string>>{
           {63001, "0"}, {63002, "0"}, {63003, "0"}, {63008, "1"}, {63017, "1"},
           {63018, "1"}, {63019, "1"}, {63020, "1"}, {63026, "0"}}) {
    EXPECT_EQ(OptionValue(built->options(), number), want) << number;
  }

  // Nine, because Taint is part of the schema although it has no conversion.
  ASSERT_EQ(registered.message_type_size(), 9);
  proto::testing::SchemaCounts c = proto::testing::CountSchema(registered);
  EXPECT_EQ(c.names, (std::vector<std::string>{"Condition", "FlinkCluster", "FlinkClusterList", "FlinkClusterSpec",
                                               "FlinkClusterStatus", "FlinkNodeResourceSpec", "PoolMemberReference",
                                               "Taint", "Toleration"}));
  EXPECT_EQ(c.entries, 0);
  // The counts below add up to this total: 3 repeated fields, 19 single strings, 8 single messages
  // and 1 int32 make 31. A new field changes the total and one of the parts.
  EXPECT_EQ(c.fields, 31);
  EXPECT_EQ(c.repeated, 3);
  EXPECT_EQ(c.msg_lists, 3);
  EXPECT_EQ(c.single_types[pb::FieldDescriptorProto::TYPE_STRING], 19);
  EXPECT_EQ(c.single_types[pb::FieldDescriptorProto::TYPE_MESSAGE], 8);
  EXPECT_EQ(c.single_types[pb::FieldDescriptorProto::TYPE_INT32], 1);
  EXPECT_EQ(c.field_names, 31);
  // The 31 fields less the three listed as pointers below.
  EXPECT_EQ(c.by_value, 28);
  EXPECT_EQ(c.value_types, 6);
  // The three members held by reference, and the six with a string type of their own.
  std::vector<std::string> pointers, casts;
  // Fields are visited in descriptor order, so the expected lists follow the messages: replicas
  // and resource of FlinkClusterSpec come before timeAdded of Taint.
  for (const auto& m : registered.message_type()) {
    for (const auto& fd : m.field()) {
      // An empty text means that the option is not set on the field. A field without 65001 is
      // therefore listed as a pointer, and one with 65007 as a cast.
      if (OptionValue(fd.options(), 65001).empty()) pointers.push_back(fd.name());
      if (!OptionValue(fd.options(), 65007).empty()) casts.push_back(m.name() + "." + fd.name());
    }
  }
  EXPECT_EQ(pointers, (std::vector<std::string>{"replicas", "resource", "timeAdded"}));
  // These names carry their message because "effect" occurs in both Taint and Toleration.
  EXPECT_EQ(casts, (std::vector<std::string>{"Condition.type", "Condition.status", "Condition.reason", "Taint.effect",
                                             "Toleration.operator", "Toleration.effect"}));
}

}  // namespace
}  // namespace cv::apis::flink::v1alpha1
