#pragma once
// Deep copies of the billing.corvane.io/v1alpha1 records (model/deepcopy.h).

#include "pkg/apis/billing/model/deepcopy.h"
#include "pkg/apis/billing/v1alpha1/types.h"

namespace cv::apis::billing::v1alpha1 {

using model::DeepCopy;
using model::DeepCopyInto;
using model::DeepCopyObject;

}  // namespace cv::apis::billing::v1alpha1
