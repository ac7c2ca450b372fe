// The committed schema is the one the field tables print. With
// CV_UPDATE_SCHEMA=1 the test rewrites the file instead of failing.
#include <gtest/gtest.h>

#include <string>

#include "pkg/apis/cloud/v1alpha1/tables.h"
#include "pkg/apis/cloud/v1alpha1/families.h"
#include "platform/proto/schema_text.h"
#include "platform/proto/testing/schema_golden.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

// The list is written by hand and not worked out from the tables, so a field typed from a further
// package may need its schema added here too.
constexpr std::string_view kImports[] = {
    "corvane.io/cvctl/platform/proto/schema/options.proto",
    "corvane.io/cvctl/platform/proto/schema/resource.proto",
    "corvane.io/cvctl/platform/proto/schema/meta.proto",
    "corvane.io/cvctl/platform/proto/schema/runtime.proto",
    "corvane.io/cvctl/platform/proto/schema/schema.proto",
    "corvane.io/cvctl/platform/proto/schema/apiserver.proto",
};

constexpr proto::SchemaHeader kHeader{
    "// Wire schema of the cloud.corvane.io/v1alpha1 API types.\n"
    "//\n"
    "// Printed from the field tables (schema_test.cpp; CV_UPDATE_SCHEMA=1 rewrites\n"
    "// it); protoc turns it into the descriptor that the program registers at start-up.\n",
    Form::kProtoPackage, kImports, Form::kPackage};

TEST(Schema, PrintedFromTheTablesIsTheCommittedFile) {
  // Records is passed as a typed null pointer: SchemaText can deduce the record list from the
  // pointer's type, which a bare nullptr would not allow, and no record has to be built. A change
  // to a key, number or cast name in a table can therefore surface here as a difference from the
  // committed text.
  proto::testing::ExpectCommittedSchema("pkg/apis/cloud/v1alpha1/generated.proto",
                                        proto::SchemaText<Form>(kHeader, static_cast<Records*>(nullptr)));
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
