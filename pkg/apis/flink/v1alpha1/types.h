#pragma once
// The served records of flink.corvane.io/v1alpha1: aliases of the Flink
// model, with their deep copies.

#include "pkg/apis/flink/model/flink.h"
#include "pkg/apis/flink/v1alpha1/form.h"

namespace cv::apis::flink::v1alpha1 {

using model::DeepCopy;
using model::DeepCopyInto;
using model::DeepCopyObject;
using record::List;
using record::Opt;

using model::ConditionReason;
using model::ConditionType;
using model::TaintEffect;
using model::TolerationOperator;

#define CV_RECORD(Name, Unit, Internal) using model::Name;
#include "pkg/apis/flink/v1alpha1/records.def"

}  // namespace cv::apis::flink::v1alpha1
