#pragma once
// Deep copies of the cloud records, in every form (common/deepcopy.h).

#include "pkg/apis/common/deepcopy.h"

namespace cv::apis::cloud::model {

using common::DeepCopy;
using common::DeepCopyInto;
using common::DeepCopyObject;

}  // namespace cv::apis::cloud::model
