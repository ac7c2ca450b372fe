// The committed schema is the one the field tables print. With
// CV_UPDATE_SCHEMA=1 the test rewrites the file instead of failing.
#include <gtest/gtest.h>

#include "pkg/apis/billing/v1alpha1/families.h"
#include "pkg/apis/billing/v1alpha1/tables.h"
#include "platform/proto/testing/schema_golden.h"

namespace cv::apis::billing::v1alpha1 {
namespace {

TEST(Schema, PrintedFromTheTablesIsTheCommittedFile) {
  proto::testing::ExpectServedSchema<Form, Records>(kGroupName, /*quantities=*/true);
}

}  // namespace
}  // namespace cv::apis::billing::v1alpha1
