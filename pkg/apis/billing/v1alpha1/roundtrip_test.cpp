// decode(encode(x)) == x, deep copies that share nothing, and conversions to
// the internal form and back, for randomly filled instances of every record of
// the version (runtime/testing/round_trips.h).
#include <gtest/gtest.h>

#include "pkg/apis/billing/v1alpha1/families.h"
#include "pkg/apis/billing/v1alpha1/tables.h"
#include "platform/runtime/testing/round_trips.h"

namespace cv::apis::billing::v1alpha1 {
namespace {

CV_SERVED_ROUND_TRIPS(BillingV1alpha1, billing::Form, 20261215, 1107, 20261216, 130);

}  // namespace
}  // namespace cv::apis::billing::v1alpha1
