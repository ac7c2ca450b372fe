#pragma once
// The internal records of cloud.corvane.io: the group's shared structs, one
// name for each record of both served versions.

#include "pkg/apis/cloud/form.h"
#include "pkg/apis/cloud/model/common.h"
#include "pkg/apis/cloud/model/identity.h"
#include "pkg/apis/cloud/model/organization.h"
#include "pkg/apis/cloud/model/pool.h"
#include "pkg/apis/cloud/model/pulsar.h"
#include "pkg/apis/cloud/model/sets.h"

namespace cv::apis::cloud {

using record::List;
using record::Map;
using record::Opt;

// The named text types.
#define CV_TEXT(Name) using model::Name;
#include "pkg/apis/cloud/model/texts.def"

#define CV_RECORD(Name) using model::Name;
#include "pkg/apis/cloud/records.def"

}  // namespace cv::apis::cloud
