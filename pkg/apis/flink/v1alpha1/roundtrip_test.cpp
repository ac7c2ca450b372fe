// decode(encode(x)) == x, deep copies that share nothing, and conversions to
// the internal form and back, for randomly filled instances of every record of
// the version (runtime/testing/round_trips.h).
#include <gtest/gtest.h>

#include "pkg/apis/flink/v1alpha1/families.h"
#include "pkg/apis/flink/v1alpha1/tables.h"
#include "platform/runtime/testing/round_trips.h"

namespace cv::apis::flink::v1alpha1 {
namespace {

CV_SERVED_ROUND_TRIPS(FlinkV1alpha1, flink::Form, 20261216, 1216, 20261217, 16);

}  // namespace
}  // namespace cv::apis::flink::v1alpha1
