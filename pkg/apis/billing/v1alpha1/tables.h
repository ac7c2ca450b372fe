#pragma once
// Every field table of billing.corvane.io/v1alpha1.

#include "pkg/apis/billing/v1alpha1/tables/tables_catalog.h"
#include "pkg/apis/billing/v1alpha1/tables/tables_purchase.h"
#include "pkg/apis/billing/v1alpha1/tables/tables_requests.h"
