#pragma once
// Every field table of cloud.corvane.io/v1alpha1, after the records' family
// declarations.

#include "pkg/apis/cloud/v1alpha1/families.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_identity.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_organization.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_pool.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_pulsar.h"
