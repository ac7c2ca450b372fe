#pragma once
// Everything authorization.corvane.io/v1alpha1 serves (platform/served):
// its records' families, their JSON entry points and conversions, and its
// Protocol Buffers form, the schema package corvane.authorization.v1alpha1
// (generated.proto), reached as cv::proto::Size/Marshal/String/Unmarshal<Form>.

#include "pkg/apis/authorization/form.h"
#include "pkg/apis/authorization/v1alpha1/form.h"
#include "pkg/apis/authorization/v1alpha1/types.h"

#include "pkg/apis/authorization/v1alpha1/version.def"
#include "platform/served/declare.inc"
