#pragma once
// Registration of flink.corvane.io/v1alpha1 (platform/served). Its resources:
// the internal version's storage entry of FlinkCluster, then its status
// resource's with FlinkClusterStatusStrategy; no defaulting functions.

#include "pkg/apis/flink/v1alpha1/form.h"

#include "pkg/apis/flink/v1alpha1/version.def"
#include "platform/served/register.inc"
