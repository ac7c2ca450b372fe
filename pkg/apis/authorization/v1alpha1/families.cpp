// JSON and Protocol Buffers operations of every record of records.def.

#include "pkg/apis/authorization/v1alpha1/tables.h"
#include "pkg/apis/authorization/v1alpha1/wire.h"

#define CV_RECORD(Name)                                                                          \
  CV_JSON_DEFINE(::cv::apis::authorization::v1alpha1::Form, ::cv::apis::authorization::model::Name) \
  CV_PROTO_DEFINE(::cv::apis::authorization::v1alpha1::Form, ::cv::apis::authorization::model::Name)
#include "pkg/apis/authorization/v1alpha1/records.def"
