#pragma once
// The internal records of authorization.corvane.io: the group's shared structs.

#include "pkg/apis/authorization/form.h"
#include "pkg/apis/authorization/model/types.h"

namespace cv::apis::authorization {

using record::List;
using record::Opt;

using model::ConditionReason;
using model::ConditionType;

#define CV_RECORD(Name) using model::Name;
#include "pkg/apis/authorization/records.def"

}  // namespace cv::apis::authorization
