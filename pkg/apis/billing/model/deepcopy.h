#pragma once
// Deep copies of the billing records, in every form (common/deepcopy.h).

#include "pkg/apis/common/deepcopy.h"

namespace cv::apis::billing::model {

using common::DeepCopy;
using common::DeepCopyInto;
using common::DeepCopyObject;

}  // namespace cv::apis::billing::model
