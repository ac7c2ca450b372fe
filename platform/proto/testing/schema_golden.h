#pragma once
// Compares a printed schema with its committed file (a path below the source
// tree); with CV_UPDATE_SCHEMA set the file is rewritten and the test skipped.
// A served version's schema has a fixture of its own (ExpectServedSchema).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/proto/schema_text.h"

namespace cv::proto::testing {

inline void ExpectCommittedSchema(std::string_view file, const std::string& printed) {
  const char* src = std::getenv("CV_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  std::string path = std::string(src) + "/" + std::string(file);
  if (std::getenv("CV_UPDATE_SCHEMA") != nullptr) {
    std::ofstream(path, std::ios::binary) << printed;
    GTEST_SKIP() << "rewrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(printed, committed);
}

// The committed schema of the served version of Form, pkg/apis/<group>/<package>/generated.proto
// (<group> is `api_group` up to its first dot), as Form's tables over Records
// print it; it imports the platform's schemas, resource.proto with them when
// the version has quantities.
template <class Form, class Records>
void ExpectServedSchema(std::string_view api_group, bool quantities) {
  static constexpr std::string_view kAll[] = {
      "corvane.io/cvctl/platform/proto/schema/options.proto",
      "corvane.io/cvctl/platform/proto/schema/resource.proto",
      "corvane.io/cvctl/platform/proto/schema/meta.proto",
      "corvane.io/cvctl/platform/proto/schema/runtime.proto",
      "corvane.io/cvctl/platform/proto/schema/schema.proto",
      "corvane.io/cvctl/platform/proto/schema/apiserver.proto",
  };
  std::vector<std::string_view> imports(std::begin(kAll), std::end(kAll));
  if (!quantities) imports.erase(imports.begin() + 1);
  const std::string comment = "// Wire schema of the " + std::string(api_group) + "/" + std::string(Form::kPackage) +
                              " API types.\n"
                              "//\n"
                              "// Printed from the field tables (schema_test.cpp; CV_UPDATE_SCHEMA=1 rewrites\n"
                              "// it); protoc turns it into the descriptor that the program registers at start-up.\n";
  const SchemaHeader header{comment, Form::kProtoPackage, imports, Form::kPackage};
  const std::string group(api_group.substr(0, api_group.find('.')));
  ExpectCommittedSchema("pkg/apis/" + group + "/" + std::string(Form::kPackage) + "/generated.proto",
                        SchemaText<Form>(header, static_cast<Records*>(nullptr)));
}

}  // namespace cv::proto::testing
