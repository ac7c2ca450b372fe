#pragma once
// Every field table of cloud.corvane.io/v1alpha1, with the checks of the
// kinds' and lists' shapes, after the records' family declarations.

#include "pkg/apis/cloud/v1alpha1/families.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_identity.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_organization.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_pool.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_pulsar.h"

#define CV_KIND(Name)                                                                       \
  static_assert(::cv::meta::kKindShaped<::cv::apis::cloud::model::Name, ::cv::apis::cloud::v1alpha1::Form>, \
                #Name " is not shaped as a kind");                                          \
  static_assert(::cv::meta::kListShaped<::cv::apis::cloud::model::Name##List,              \
                                        ::cv::apis::cloud::model::Name, ::cv::apis::cloud::v1alpha1::Form>, \
                #Name "List is not shaped as a list of " #Name);
#include "pkg/apis/cloud/v1alpha1/records.def"
