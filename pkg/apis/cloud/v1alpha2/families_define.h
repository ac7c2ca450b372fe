#pragma once
// What a families_N.cpp needs to instantiate its records' families: every
// table of the version and the macro that defines one record's operations.
// Included only by those translation units.

#include "pkg/apis/cloud/v1alpha2/families.h"
#include "pkg/apis/cloud/v1alpha2/tables.h"
#include "pkg/apis/cloud/v1alpha2/wire.h"

#define CV_FAMILIES_DEFINE(Name)                                                       \
  CV_JSON_DEFINE(::cv::apis::cloud::v1alpha2::Form, ::cv::apis::cloud::model::Name)  \
  CV_PROTO_DEFINE(::cv::apis::cloud::v1alpha2::Form, ::cv::apis::cloud::model::Name)
