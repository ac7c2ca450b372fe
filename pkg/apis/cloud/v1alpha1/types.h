#pragma once
// The served records of cloud.corvane.io/v1alpha1: aliases of the cloud model,
// with the holders and their deep copies (served/types.inc).

#include "pkg/apis/cloud/model/common.h"
#include "pkg/apis/cloud/model/deepcopy.h"
#include "pkg/apis/cloud/model/identity.h"
#include "pkg/apis/cloud/model/organization.h"
#include "pkg/apis/cloud/model/pool.h"
#include "pkg/apis/cloud/model/pulsar.h"
#include "pkg/apis/cloud/model/sets.h"

#include "pkg/apis/cloud/v1alpha1/version.def"
#include "platform/served/types.inc"

namespace cv::apis::cloud::v1alpha1 {

#define CV_TEXT(Name) using model::Name;
#include "pkg/apis/cloud/model/texts.def"

using model::IsReady;

}  // namespace cv::apis::cloud::v1alpha1
