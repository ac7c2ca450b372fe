#pragma once
// Deep copies of the internal authorization records (common/deepcopy.h).

#include "pkg/apis/authorization/types.h"
#include "pkg/apis/common/deepcopy.h"

namespace cv::apis::authorization {

using common::DeepCopy;
using common::DeepCopyInto;
using common::DeepCopyObject;

}  // namespace cv::apis::authorization
