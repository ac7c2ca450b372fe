#pragma once
// Everything cloud.corvane.io/v1alpha1 serves (platform/served): its records'
// families, their JSON entry points and conversions, and its Protocol Buffers
// form, the schema package corvane.cloud.v1alpha1 (generated.proto), reached
// as cv::proto::Size/Marshal/String/Unmarshal<Form>.

#include "pkg/apis/cloud/form.h"
#include "pkg/apis/cloud/v1alpha1/tables/form.h"
#include "pkg/apis/cloud/v1alpha1/types.h"

#include "pkg/apis/cloud/v1alpha1/version.def"
#include "platform/served/declare.inc"
