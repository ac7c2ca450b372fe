#pragma once
// Everything cloud.corvane.io/v1alpha2 serves (platform/served): its records'
// families, their JSON entry points and conversions, and its Protocol Buffers
// form, the schema package corvane.cloud.v1alpha2 (generated.proto), reached
// as cv::proto::Size/Marshal/String/Unmarshal<Form>.

#include "pkg/apis/cloud/form.h"
#include "pkg/apis/cloud/v1alpha2/form.h"
#include "pkg/apis/cloud/v1alpha2/types.h"

#include "pkg/apis/cloud/v1alpha2/version.def"
#include "platform/served/declare.inc"
