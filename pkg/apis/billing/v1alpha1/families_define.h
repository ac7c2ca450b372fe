#pragma once
// What a families_N.cpp needs to instantiate its records' families: every
// table of the version and the macro that defines one record's operations.
// Included only by those translation units.

#include "pkg/apis/billing/v1alpha1/families.h"
#include "pkg/apis/billing/v1alpha1/tables.h"
#include "pkg/apis/billing/v1alpha1/wire.h"

#define CV_FAMILIES_DEFINE(Name)                                                         \
  CV_JSON_DEFINE(::cv::apis::billing::v1alpha1::Form, ::cv::apis::billing::model::Name) \
  CV_PROTO_DEFINE(::cv::apis::billing::v1alpha1::Form, ::cv::apis::billing::model::Name)
