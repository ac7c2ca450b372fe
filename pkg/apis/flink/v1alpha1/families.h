#pragma once
// The generated families of every flink.corvane.io/v1alpha1 record, declared
// once (records.def): its JSON operations and its Protocol Buffers
// operations, instantiated in families.cpp.

#include <span>
#include <string_view>
#include <tuple>

#include "pkg/apis/flink/model/flink.h"
#include "pkg/apis/flink/v1alpha1/form.h"
#include "platform/proto/message.h"
#include "platform/proto/meta/wire.h"
#include "platform/record/json.h"

#define CV_RECORD(Name, Internal)                                                     \
  CV_JSON_RECORD(::cv::apis::flink::v1alpha1::Form, ::cv::apis::flink::model::Name); \
  CV_PROTO_MESSAGE(::cv::apis::flink::v1alpha1::Form, ::cv::apis::flink::model::Name);
#include "pkg/apis/flink/v1alpha1/records.def"

namespace cv::apis::flink::v1alpha1 {

// The records' names; a message's index in the schema is the rank of its name.
inline constexpr std::string_view kRecordNames[] = {
#define CV_RECORD(Name, Internal) #Name,
#include "pkg/apis/flink/v1alpha1/records.def"
};
constexpr std::span<const std::string_view> CvRecordNames(Form) { return kRecordNames; }

// The schema file's name and compressed descriptor.
const proto::SchemaFile& ProtoSchema();
inline const proto::SchemaFile& CvProtoSchema(Form) { return ProtoSchema(); }

// Every record of the version, in byte order of its name (the order of the
// schema's message list).
#define CV_RECORD(Name, Internal) model::Name,
using Records = record::TupleOf<
#include "pkg/apis/flink/v1alpha1/records.def"
    record::ListEnd>;

}  // namespace cv::apis::flink::v1alpha1
