#pragma once
// The generated families of every cloud.corvane.io/v1alpha1 record, declared
// once (records.def): its JSON operations and its Protocol Buffers operations.
// Each record's families are instantiated in one translation unit
// (families_N.cpp); every other user reaches them through these declarations.

#include <span>
#include <string_view>
#include <tuple>

#include "pkg/apis/cloud/model/common.h"
#include "pkg/apis/cloud/model/identity.h"
#include "pkg/apis/cloud/model/organization.h"
#include "pkg/apis/cloud/model/pool.h"
#include "pkg/apis/cloud/model/pulsar.h"
#include "pkg/apis/cloud/v1alpha1/tables/form.h"
#include "platform/proto/message.h"
#include "platform/proto/meta/wire.h"
#include "platform/record/json.h"

#define CV_RECORD(Name, Unit)                                                         \
  CV_JSON_RECORD(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::Name); \
  CV_PROTO_MESSAGE(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::model::Name);
#include "pkg/apis/cloud/v1alpha1/records.def"

namespace cv::apis::cloud::v1alpha1 {

// The records' names; a message's index in the schema is the rank of its name.
inline constexpr std::string_view kRecordNames[] = {
#define CV_RECORD(Name, Unit) #Name,
#include "pkg/apis/cloud/v1alpha1/records.def"
};
constexpr std::span<const std::string_view> CvRecordNames(Form) { return kRecordNames; }

// The schema file's name and compressed descriptor.
const proto::SchemaFile& ProtoSchema();
inline const proto::SchemaFile& CvProtoSchema(Form) { return ProtoSchema(); }

// Every record of the version, in byte order of its name (the order of the
// schema's message list).
#define CV_RECORD(Name, Unit) model::Name,
using Records = record::TupleOf<
#include "pkg/apis/cloud/v1alpha1/records.def"
    record::ListEnd>;

}  // namespace cv::apis::cloud::v1alpha1
