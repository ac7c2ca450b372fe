#pragma once
// Deep copies of the authorization.corvane.io/v1alpha1 records (common/deepcopy.h).

#include "pkg/apis/authorization/v1alpha1/types.h"
#include "pkg/apis/common/deepcopy.h"

namespace cv::apis::authorization::v1alpha1 {

using common::DeepCopy;
using common::DeepCopyInto;
using common::DeepCopyObject;

}  // namespace cv::apis::authorization::v1alpha1
