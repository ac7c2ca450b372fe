// decode(encode(x)) == x, deep copies that share nothing, and conversions to
// the internal form and back, for randomly filled instances of every record of
// the version (runtime/testing/round_trips.h).
#include <gtest/gtest.h>

#include "pkg/apis/cloud/v1alpha2/families.h"
#include "pkg/apis/cloud/v1alpha2/tables.h"
#include "platform/runtime/testing/round_trips.h"

namespace cv::apis::cloud::v1alpha2 {
namespace {

CV_SERVED_ROUND_TRIPS(CloudV1alpha2, cloud::Form, 20240607, 6105, 20261215, 66);

}  // namespace
}  // namespace cv::apis::cloud::v1alpha2
