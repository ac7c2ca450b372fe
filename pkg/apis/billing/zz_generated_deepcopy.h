#pragma once
// Deep copies of the internal billing records: the shared records' own
// (model/deepcopy.h), the same for both forms.

#include "pkg/apis/billing/model/deepcopy.h"
#include "pkg/apis/billing/types.h"

namespace cv::apis::billing {

using model::DeepCopy;
using model::DeepCopyInto;
using model::DeepCopyObject;

}  // namespace cv::apis::billing
