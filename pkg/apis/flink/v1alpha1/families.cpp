// JSON and Protocol Buffers operations of every record of records.def.

#include "pkg/apis/flink/v1alpha1/tables.h"
#include "pkg/apis/flink/v1alpha1/wire.h"

#define CV_RECORD(Name, Internal)                                                    \
  CV_JSON_DEFINE(::cv::apis::flink::v1alpha1::Form, ::cv::apis::flink::model::Name) \
  CV_PROTO_DEFINE(::cv::apis::flink::v1alpha1::Form, ::cv::apis::flink::model::Name)
#include "pkg/apis/flink/v1alpha1/records.def"
