#pragma once
// Everything flink.corvane.io/v1alpha1 serves (platform/served): its records'
// families, their JSON entry points and conversions, and its Protocol Buffers
// form, the schema package corvane.flink.v1alpha1 (generated.proto), reached
// as cv::proto::Size/Marshal/MarshalTo/String/Unmarshal<Form>.

#include "pkg/apis/flink/form.h"
#include "pkg/apis/flink/v1alpha1/form.h"
#include "pkg/apis/flink/v1alpha1/types.h"

#include "pkg/apis/flink/v1alpha1/version.def"
#include "platform/served/declare.inc"
