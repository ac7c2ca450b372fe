#pragma once
// The generated families of every billing.corvane.io/v1alpha1 record, declared
// once (records.def). Each record's families are instantiated in one
// translation unit (families_N.cpp); every other user reaches them through
// these declarations: its JSON operations and its Protocol Buffers operations.

#include <span>
#include <string_view>
#include <tuple>

#include "pkg/apis/billing/model/catalog.h"
#include "pkg/apis/billing/model/purchase.h"
#include "pkg/apis/billing/model/requests.h"
#include "pkg/apis/billing/v1alpha1/tables/form.h"
#include "platform/proto/message.h"
#include "platform/proto/meta/wire.h"
#include "platform/record/json.h"

#define CV_RECORD(Name, Unit)                                                             \
  CV_JSON_RECORD(::cv::apis::billing::v1alpha1::Form, ::cv::apis::billing::model::Name); \
  CV_PROTO_MESSAGE(::cv::apis::billing::v1alpha1::Form, ::cv::apis::billing::model::Name);
#include "pkg/apis/billing/v1alpha1/records.def"

namespace cv::apis::billing::v1alpha1 {

// The records' names; a message's index in the schema is the rank of its name.
inline constexpr std::string_view kRecordNames[] = {
#define CV_RECORD(Name, Unit) #Name,
#include "pkg/apis/billing/v1alpha1/records.def"
};
constexpr std::span<const std::string_view> CvRecordNames(Form) { return kRecordNames; }

// The schema file's name and compressed descriptor.
const proto::SchemaFile& ProtoSchema();
inline const proto::SchemaFile& CvProtoSchema(Form) { return ProtoSchema(); }

// Every record of the version, in byte order of its name.
#define CV_RECORD(Name, Unit) model::Name,
using Records = record::TupleOf<
#include "pkg/apis/billing/v1alpha1/records.def"
    record::ListEnd>;

}  // namespace cv::apis::billing::v1alpha1
