#pragma once
// Deep copies of the cloud.corvane.io/v1alpha2 records (model/deepcopy.h).

#include "pkg/apis/cloud/model/deepcopy.h"
#include "pkg/apis/cloud/v1alpha2/types.h"

namespace cv::apis::cloud::v1alpha2 {

using model::DeepCopy;
using model::DeepCopyInto;
using model::DeepCopyObject;

}  // namespace cv::apis::cloud::v1alpha2
