#pragma once
// Deep copies of the internal cloud records (model/deepcopy.h).

#include "pkg/apis/cloud/model/deepcopy.h"
#include "pkg/apis/cloud/types.h"

namespace cv::apis::cloud {

using model::DeepCopy;
using model::DeepCopyInto;
using model::DeepCopyObject;

}  // namespace cv::apis::cloud
