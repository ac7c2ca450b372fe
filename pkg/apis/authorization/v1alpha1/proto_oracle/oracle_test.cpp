// libprotobuf checks the authorization v1alpha1 codec (platform/proto/testing/oracle.h).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/apis/authorization/v1alpha1/tables.h"
#include "pkg/apis/authorization/v1alpha1/types.h"
#include "pkg/apis/authorization/v1alpha1/families.h"
#include "platform/proto/registry.h"
#include "platform/proto/testing/oracle_suite.h"

namespace cv::apis::authorization::v1alpha1 {
namespace {

namespace pb = google::protobuf;
using proto::testing::Oracle;
using proto::testing::OptionValue;

// Serves both as a template argument, which needs an array with static storage, and as the path
// under which the registry finds the schema.
constexpr char kSchemaFile[] = "corvane.io/cvctl/pkg/apis/authorization/v1alpha1/generated.proto";
using ProtoOracle = proto::testing::VersionOracle<Form, ProtoMessages, &RegisterProto, kSchemaFile>;
Oracle& TheOracle() { return ProtoOracle::TheOracle(); }

// Hands over the encoded bytes along with the separately computed size, so that both can be
// checked against the message of that name. The package prefix is added here; callers pass the
// bare record name.
template <class T>
void Check(std::string_view name, const T& m) {
  proto::testing::CheckAgainstOracle(TheOracle(), "corvane.authorization.v1alpha1." + std::string(name),
                                     proto::Marshal<Form>(m).value(), proto::Size<Form>(m));
}

TEST_F(ProtoOracle, SeededRandomInstancesOfEveryMessage) {
  size_t bytes_seen = proto::testing::ExpectRandomInstancesAgree<Form, ProtoMessages>(TheOracle(), 60);
  // Guards against a hollow pass: if the generator produced nearly empty instances, they would
  // agree without testing much.
  EXPECT_GT(bytes_seen, 10000u) << "the instances are filled";

  // The edges: an unset and an empty reference, absent and empty lists.
  IamAccountSpec spec;
  Check("IamAccountSpec", spec);
  // ensure() makes the reference present with empty fields, so the same spec is checked once
  // without and once with it.
  spec.PoolMemberRef.ensure();
  Check("IamAccountSpec", spec);
  Check("SelfSubjectUserReview", SelfSubjectUserReview{});
  SubjectRoleReview review;
  // A present but empty list, next to the absent one in the self-subject review above.
  review.Status.Roles = List<RoleRef>::Empty();
  Check("SubjectRoleReview", review);
  Check("UserRef", UserRef{});
  Check("RoleRef", RoleRef{"k", "n", "", "g"});
}

CV_PROTO_ORACLE_AGREES(ProtoOracle, 30, 15, 10, 17, 38);

TEST_F(ProtoOracle, RegisteredDescriptorIsProtocs) {
  const proto::SchemaFile* f = proto::Registry::Global().FindFile(kSchemaFile);
  ASSERT_NE(f, nullptr);
  // Compares addresses, not bytes: the descriptor of a record must point at the very data that the
  // registry holds.
  EXPECT_EQ((proto::Descriptor<Form, UserRef>().schema.data()), f->gzipped.data());
  pb::FileDescriptorProto registered = proto::testing::ExpectRegisteredDescriptorIsProtocs(
      TheOracle(), "corvane.authorization.v1alpha1", "v1alpha1", {"options", "meta", "runtime", "schema", "apiserver"});
  // An ASSERT because a message is taken by index further down. 17 is one message for each record,
  // half the number of conversions.
  ASSERT_EQ(registered.message_type_size(), 17);
  EXPECT_EQ(registered.enum_type_size(), 0);
  EXPECT_EQ(registered.extension_size(), 0);
  proto::testing::SchemaCounts c = proto::testing::CountSchema(registered);
  EXPECT_EQ(c.names, (std::vector<std::string>{
                         "Condition", "IamAccount", "IamAccountList", "IamAccountSpec", "IamAccountStatus",
                         "Organization", "PoolMemberReference", "RoleRef", "SelfSubjectUserReview",
                         "SelfSubjectUserReviewList", "SelfSubjectUserReviewSpec", "SelfSubjectUserReviewStatus",
                         "SubjectRoleReview", "SubjectRoleReviewList", "SubjectRoleReviewSpec",
                         "SubjectRoleReviewStatus", "UserRef"}));
  EXPECT_EQ(c.entries, 0);
  // The 38 fields split into 32 single ones and 6 lists; the single ones are 16 strings, 1 bool
  // and 15 messages. A new field must be reflected in each of the sums it belongs to.
  EXPECT_EQ(c.fields, 38);
  EXPECT_EQ(c.single_types[pb::FieldDescriptorProto::TYPE_STRING], 16);
  EXPECT_EQ(c.single_types[pb::FieldDescriptorProto::TYPE_BOOL], 1);
  EXPECT_EQ(c.single_types[pb::FieldDescriptorProto::TYPE_MESSAGE], 15);
  EXPECT_EQ(c.single, 32);
  // The items of the three list kinds plus conditions, users and roles.
  EXPECT_EQ(c.msg_lists, 6);
  EXPECT_EQ(c.str_lists, 0);
  EXPECT_EQ(c.maps, 0);
  // Reached by the condition and the user reference, which have five fields each.
  EXPECT_EQ(c.max_number, 5u);
  EXPECT_EQ(c.by_value, 37);  // all but poolMemberRef
  EXPECT_EQ(c.field_names, 38);
  EXPECT_EQ(c.value_types, 3);  // the condition's type, status and reason
  // Index 3 counts from zero in the order of names above, so this is IamAccountSpec; a record
  // sorted before it would shift the index.
  const auto& spec = registered.message_type(3);
  ASSERT_EQ(spec.field_size(), 2);
  EXPECT_EQ(spec.field(0).type_name(), ".corvane.authorization.v1alpha1.PoolMemberReference");
  EXPECT_EQ(OptionValue(spec.field(0).options(), 65001), "");
  EXPECT_EQ(spec.field(1).type(), pb::FieldDescriptorProto::TYPE_BOOL);
  // Fields of other files refer only to the object-metadata schema.
  for (const auto& m : registered.message_type()) {
    for (const auto& fd : m.field()) {
      // Type names here are fully qualified and begin with a dot, so both prefixes need it. The
      // group's own messages are skipped, which leaves the references into other schemas.
      if (fd.type() == pb::FieldDescriptorProto::TYPE_MESSAGE && !fd.type_name().starts_with(".corvane.authorization.")) {
        EXPECT_TRUE(fd.type_name().starts_with(".cv.meta.v1.")) << fd.type_name();
      }
    }
  }
}

}  // namespace
}  // namespace cv::apis::authorization::v1alpha1
