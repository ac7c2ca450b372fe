#pragma once
// The served records of authorization.corvane.io/v1alpha1: aliases of the group's model,
// with the holders and their deep copies (served/types.inc).

#include "pkg/apis/authorization/model/types.h"

#include "pkg/apis/authorization/v1alpha1/version.def"
#include "platform/served/types.inc"

namespace cv::apis::authorization::v1alpha1 {

using model::ConditionReason;
using model::ConditionType;

}  // namespace cv::apis::authorization::v1alpha1
