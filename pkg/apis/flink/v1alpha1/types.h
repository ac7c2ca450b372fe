#pragma once
// The served records of flink.corvane.io/v1alpha1: aliases of the Flink model,
// with the holders and their deep copies (served/types.inc).

#include "pkg/apis/flink/model/flink.h"
#include "pkg/apis/flink/v1alpha1/form.h"

#include "pkg/apis/flink/v1alpha1/version.def"
#include "platform/served/types.inc"

namespace cv::apis::flink::v1alpha1 {

using model::ConditionReason;
using model::ConditionType;
using model::TaintEffect;
using model::TolerationOperator;

}  // namespace cv::apis::flink::v1alpha1
