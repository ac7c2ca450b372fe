#pragma once
// Registration of cloud.corvane.io/v1alpha1 (platform/served). Its resources:
// per kind, in registration order, the internal storage entry, then (for
// every kind but SelfRegistration) the kind's status entry over records of
// this version. Its defaulting functions: those of Organization, Pool,
// PoolMember, PulsarCluster, PulsarInstance, ServiceAccount, User and their
// lists (a list defaults each item, first to last). Its generated
// conversions join through InitConversions.

#include "pkg/apis/cloud/v1alpha1/tables/form.h"

#include "pkg/apis/cloud/v1alpha1/version.def"
#include "platform/served/register.inc"
