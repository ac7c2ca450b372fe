#pragma once
// Registration of cloud.corvane.io/v1alpha2 (platform/served). Its resources:
// per kind, in registration order, the internal storage entry, then the
// kind's status entry over records of this version. Its defaulting functions:
// SetObjectDefaults_* of BookKeeperSet, BookKeeperSetList, MonitorSet,
// MonitorSetList, ZooKeeperSet and ZooKeeperSetList, in that order.

#include "pkg/apis/cloud/v1alpha2/form.h"

#include "pkg/apis/cloud/v1alpha2/version.def"
#include "platform/served/register.inc"
