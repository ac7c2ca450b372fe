// The committed platform schemas are the ones the field tables print. With
// CV_UPDATE_SCHEMA=1 the test rewrites the files instead of failing.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "platform/meta/tables.h"
#include "platform/proto/meta/wire.h"
#include "platform/proto/schema_text.h"
#include "platform/proto/testing/schema_golden.h"

namespace cv::proto {
namespace {

using MetaRecords = record::TupleOf<
#define CV_PLATFORM_RECORD(Name) cv::meta::Name,
#define CV_PLATFORM_LEAF(Name, Value, Wire) meta::Wire,
#include "platform/proto/meta/records.def"
    record::ListEnd>;

// The path must stay the name that OptionsFile gives the same schema in wire.cpp. The array has
// static storage, which lets the constexpr headers below refer to it.
constexpr std::string_view kImports[] = {"corvane.io/cvctl/platform/proto/schema/options.proto"};

// Takes the bare file name, so "meta.proto" is compared at "platform/proto/schema/meta.proto".
void ExpectCommitted(std::string_view file, const std::string& printed) {
  testing::ExpectCommittedSchema("platform/proto/schema/" + std::string(file), printed);
}

TEST(PlatformSchema, PrintedFromTheTablesIsTheCommittedFile) {
  constexpr SchemaHeader kMeta{
      "// Wire form of the platform's object machinery records: object and list\n"
      "// metadata, status conditions, times, durations, managed fields and label\n"
      "// selectors.\n"
      "//\n"
      "// Printed from the field tables (platform/proto/meta/schema_test.cpp;\n"
      "// CV_UPDATE_SCHEMA=1 rewrites it).\n",
      Platform::kProtoPackage, kImports, "v1"};
  // Only the type of the null pointer matters: it carries the list of records to print, and no
  // tuple is built. In that list a leaf of records.def stands as its wire record, not as the value
  // type the program uses.
  ExpectCommitted("meta.proto", SchemaText<Platform>(kMeta, static_cast<MetaRecords*>(nullptr)));

  constexpr SchemaHeader kResource{
      "// Wire form of the platform's resource quantity: its canonical text (\"100m\",\n"
      "// \"5Gi\").\n"
      "//\n"
      "// Printed from the field tables (platform/proto/meta/schema_test.cpp;\n"
      "// CV_UPDATE_SCHEMA=1 rewrites it).\n",
      meta::ResourceForm::kProtoPackage, kImports, "resource"};
  // The quantity is printed apart from the others because its table belongs to ResourceForm, which
  // has its own package and this single message.
  ExpectCommitted("resource.proto",
                  SchemaText<meta::ResourceForm>(kResource, static_cast<std::tuple<meta::QuantityWire>*>(nullptr)));
}

}  // namespace
}  // namespace cv::proto
