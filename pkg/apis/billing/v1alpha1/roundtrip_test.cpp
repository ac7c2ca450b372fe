// decode(encode(x)) == x and deep copies that share nothing, for randomly
// filled instances of every record of the version.
#include <gtest/gtest.h>

#include "pkg/apis/billing/model/deepcopy.h"
#include "pkg/apis/billing/v1alpha1/families.h"
#include "pkg/apis/billing/v1alpha1/tables.h"
#include "platform/runtime/testing/round_trips.h"

namespace cv::apis::billing::v1alpha1 {
namespace {

TEST(BillingRandomRoundTrips, EveryRecord) {
  runtime::testing::ExpectJsonRoundTrips<Form, Records>(20261215, 20);
}

TEST(BillingRandomDeepCopies, EveryRecord) {
  EXPECT_EQ((runtime::testing::DeepCopyFaults<Form, Records>(1107, 10)), "");
}

}  // namespace
}  // namespace cv::apis::billing::v1alpha1
