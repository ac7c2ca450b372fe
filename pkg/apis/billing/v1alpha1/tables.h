#pragma once
// Every field table of billing.corvane.io/v1alpha1, with the checks of the
// kinds' and lists' shapes.

#include "pkg/apis/billing/v1alpha1/tables/tables_catalog.h"
#include "pkg/apis/billing/v1alpha1/tables/tables_purchase.h"
#include "pkg/apis/billing/v1alpha1/tables/tables_requests.h"

#define CV_KIND(Name)                                                                                    \
  static_assert(::cv::meta::kKindShaped<::cv::apis::billing::model::Name, ::cv::apis::billing::v1alpha1::Form>, \
                #Name " is not shaped as a kind");                                                       \
  static_assert(::cv::meta::kListShaped<::cv::apis::billing::model::Name##List,                         \
                                        ::cv::apis::billing::model::Name,                               \
                                        ::cv::apis::billing::v1alpha1::Form>,                           \
                #Name "List is not shaped as a list of " #Name);
#include "pkg/apis/billing/v1alpha1/records.def"
