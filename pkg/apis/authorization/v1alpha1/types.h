#pragma once
// The served records of authorization.corvane.io/v1alpha1: aliases of the
// group's model, with their deep copies.

#include "pkg/apis/authorization/model/types.h"

namespace cv::apis::authorization::v1alpha1 {

using model::DeepCopy;
using model::DeepCopyInto;
using model::DeepCopyObject;
using record::List;
using record::Opt;

using model::ConditionReason;
using model::ConditionType;

#define CV_RECORD(Name, Unit, Internal) using model::Name;
#include "pkg/apis/authorization/v1alpha1/records.def"

}  // namespace cv::apis::authorization::v1alpha1
