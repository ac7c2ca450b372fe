#pragma once
// Deep copies of the flink.corvane.io/v1alpha1 records (common/deepcopy.h).

#include "pkg/apis/common/deepcopy.h"
#include "pkg/apis/flink/v1alpha1/types.h"

namespace cv::apis::flink::v1alpha1 {

using common::DeepCopy;
using common::DeepCopyInto;
using common::DeepCopyObject;

}  // namespace cv::apis::flink::v1alpha1
