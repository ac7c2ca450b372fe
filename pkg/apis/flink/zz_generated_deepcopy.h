#pragma once
// Deep copies of the internal Flink records (common/deepcopy.h).

#include "pkg/apis/common/deepcopy.h"
#include "pkg/apis/flink/types.h"

namespace cv::apis::flink {

using common::DeepCopy;
using common::DeepCopyInto;
using common::DeepCopyObject;

}  // namespace cv::apis::flink
