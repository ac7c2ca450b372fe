#pragma once
// Registration of flink.corvane.io/v1alpha1 in a scheme.

#include "pkg/apis/flink/v1alpha1/form.h"
#include "platform/base/error.h"
#include "platform/runtime/register.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::flink::v1alpha1 {

inline const runtime::GroupVersion kSchemeGroupVersion{std::string(kGroupName), std::string(kVersion)};

// FlinkCluster and its list, then the standard metadata kinds under the group version.
Result<void> AddToScheme(runtime::Scheme& scheme);

}  // namespace cv::apis::flink::v1alpha1
