// decode(encode(x)) == x, deep copies that share nothing, and conversions to
// the internal form and back, for randomly filled instances of every record of
// the version. The JSON operations are the library's own (declared in
// families.h); only the filler is instantiated here.
#include <gtest/gtest.h>

#include "pkg/apis/cloud/model/deepcopy.h"
#include "pkg/apis/cloud/v1alpha1/tables.h"
#include "pkg/apis/cloud/v1alpha1/families.h"
#include "platform/runtime/testing/round_trips.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

TEST(RandomRoundTrips, EveryRecord) {
  runtime::testing::ExpectJsonRoundTrips<Form, Records>(20240607, 20);
}

TEST(RandomDeepCopies, EveryRecord) {
  EXPECT_EQ((runtime::testing::DeepCopyFaults<Form, Records>(6105, 10)), "");
}

TEST(RandomConversions, EveryRecordToTheInternalFormAndBack) {
  runtime::Scheme scheme("test");
  ASSERT_TRUE(RegisterGeneratedConversions(scheme));
  EXPECT_EQ(scheme.ConversionCount(), 230u);
  EXPECT_EQ((runtime::testing::ConversionFaults<Form, cloud::Form, Records>(scheme, 20261215, 10)), "");
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
