/*
 * Lifts the model's names into the internal namespace, so that code there can use them
 * unqualified, and adds helpers for an object's generation.
 */
#pragma once
// The internal records of flink.corvane.io: the model's records but Taint.

#include <cstdint>

#include "pkg/apis/flink/form.h"
#include "pkg/apis/flink/model/flink.h"

namespace cv::apis::flink {

using record::List;
using record::Opt;

using model::ConditionReason;
using model::ConditionType;
using model::TaintEffect;
using model::TolerationOperator;

using model::Condition;
using model::FlinkCluster;
using model::FlinkClusterList;
using model::FlinkClusterSpec;
using model::FlinkClusterStatus;
using model::FlinkNodeResourceSpec;
using model::PoolMemberReference;
using model::Toleration;

// The number lives in the metadata, so replacing Spec or Status as a whole leaves it alone.
inline int64_t GetGeneration(const FlinkCluster& c) { return c.ObjectMeta.Generation; }
inline void SetGeneration(FlinkCluster& c, int64_t generation) { c.ObjectMeta.Generation = generation; }

}  // namespace cv::apis::flink
