#pragma once
// The served records of cloud.corvane.io/v1alpha2: aliases of the cloud model,
// with their deep copies.

#include "pkg/apis/cloud/model/common.h"
#include "pkg/apis/cloud/model/deepcopy.h"
#include "pkg/apis/cloud/model/pulsar.h"
#include "pkg/apis/cloud/model/sets.h"

namespace cv::apis::cloud::v1alpha2 {

using model::DeepCopy;
using model::DeepCopyInto;
using model::DeepCopyObject;
using record::List;
using record::Map;
using record::Opt;

using model::AvailabilityMode;
using model::ConditionReason;
using model::ConditionType;
using model::PullPolicy;

#define CV_RECORD(Name, Unit, Internal) using model::Name;
#include "pkg/apis/cloud/v1alpha2/records.def"

using model::GetCondition;
using model::IsReady;

}  // namespace cv::apis::cloud::v1alpha2
