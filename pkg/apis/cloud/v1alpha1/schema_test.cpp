// The committed schema is the one the field tables print. With
// CV_UPDATE_SCHEMA=1 the test rewrites the file instead of failing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "pkg/apis/cloud/v1alpha1/tables.h"
#include "pkg/apis/cloud/v1alpha1/wire.h"
#include "platform/proto/schema_text.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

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
  const char* src = std::getenv("CV_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  std::string path = std::string(src) + "/pkg/apis/cloud/v1alpha1/generated.proto";
  std::string printed = proto::SchemaText<Form>(kHeader, static_cast<Records*>(nullptr));
  if (std::getenv("CV_UPDATE_SCHEMA") != nullptr) {
    std::ofstream(path, std::ios::binary) << printed;
    GTEST_SKIP() << "rewrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(printed, committed);
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
