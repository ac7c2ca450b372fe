#pragma once
// Protocol Buffers codecs of the platform's own records: object and list
// metadata, status conditions, owner references, managed fields, label
// selectors, times, durations and quantities, in their published wire form
// (platform/proto/schema/meta.proto and resource.proto). Every group version's
// messages reach them as fields.

#include <span>
#include <string>
#include <string_view>

#include "platform/meta/duration.h"
#include "platform/meta/quantity.h"
#include "platform/meta/time.h"
#include "platform/meta/types.h"
#include "platform/proto/message.h"
#include "platform/record/field.h"
#include "platform/record/holders.h"
#include "platform/record/values.h"

// The platform messages' operations, each with a codec of its own.
#define CV_PROTO_PLATFORM_LEAF(T)                                 \
  template <>                                                     \
  struct cv::proto::Ops<T, ::cv::proto::Platform> {               \
    static constexpr bool kIsMessage = true;                      \
    static size_t Size(const T& v);                               \
    static bool Encode(const T& v, ::cv::proto::Writer& w);       \
    static void PlainText(const T& v, std::string& out);          \
    static void RefText(const T* v, std::string& out);            \
    static void GoText(const T& v, std::string& out);             \
    static bool Decode(T& v, ::cv::proto::Reader& r);             \
    static void Merge(T& v, const T& src);                        \
    static const ::cv::proto::MessageInfo& Info();                \
  }

namespace cv::proto::meta {
// The platform codec's decoding error values.
extern const ErrorId WireNegativeLengthError;   // "proto: negative length found during unmarshaling"
extern const ErrorId WireIntegerOverflowError;  // "proto: integer overflow"
}  // namespace cv::proto::meta

CV_PROTO_WIRE_ERRORS(::cv::proto::Platform, ::cv::proto::meta::WireNegativeLengthError,
                     ::cv::proto::meta::WireIntegerOverflowError);

#define CV_PLATFORM_RECORD(Name) CV_PROTO_PLATFORM_LEAF(cv::meta::Name);
#define CV_PLATFORM_LEAF(Name, Value, Wire) CV_PROTO_PLATFORM_LEAF(Value);
#include "platform/proto/meta/records.def"
CV_PROTO_PLATFORM_LEAF(cv::meta::Quantity);

namespace cv::proto {

// meta.proto's package is the platform form's (Platform::kProtoPackage).
inline constexpr std::string_view kPlatformNames[] = {
#define CV_PLATFORM_RECORD(Name) #Name,
#define CV_PLATFORM_LEAF(Name, Value, Wire) #Name,
#include "platform/proto/meta/records.def"
};
constexpr std::span<const std::string_view> CvRecordNames(Platform) { return kPlatformNames; }
const SchemaFile& CvProtoSchema(Platform);

}  // namespace cv::proto

namespace cv::proto::meta {

// The schema files of the platform's messages.
const SchemaFile& MetaFile();
const SchemaFile& QuantityFile();

// The wire records that the leaf values are read through.
struct TimeWire {
  int64_t seconds = 0;
  int32_t nanos = 0;
};
struct DurationWire {
  int64_t duration = 0;
};
struct FieldsWire {
  std::string raw;
};
struct QuantityWire {
  record::Opt<std::string> text;
};

constexpr auto CvTable(record::Tag<TimeWire>, Platform) {
  using T = TimeWire;
  return record::MakeTable<T>("Time",
      CV_FIELD_AS(seconds, "Seconds", "seconds", kAlways, 1),
      CV_FIELD_AS(nanos, "Nanos", "nanos", kAlways, 2));
}
constexpr auto CvTable(record::Tag<DurationWire>, Platform) {
  using T = DurationWire;
  return record::MakeTable<T>("Duration", CV_FIELD_AS(duration, "Duration", "duration", kAlways, 1));
}
constexpr auto CvTable(record::Tag<FieldsWire>, Platform) {
  using T = FieldsWire;
  return record::MakeTable<T>("FieldsV1", CV_FIELD_AS(raw, "Raw", "Raw", kAlways, 1).Bytes());
}

// The form of resource.proto, whose one message is the quantity.
struct ResourceForm {
  static constexpr std::string_view kProtoPackage = "cv.meta.resource";
};
inline constexpr std::string_view kResourceNames[] = {"Quantity"};
constexpr std::span<const std::string_view> CvRecordNames(ResourceForm) { return kResourceNames; }
inline const SchemaFile& CvProtoSchema(ResourceForm) { return QuantityFile(); }

constexpr auto CvTable(record::Tag<QuantityWire>, ResourceForm) {
  using T = QuantityWire;
  return record::MakeTable<T>("Quantity", CV_FIELD_AS(text, "String", "string", kOmitEmpty, 1));
}

}  // namespace cv::proto::meta

CV_PROTO_WIRE_ERRORS(::cv::proto::meta::ResourceForm, ::cv::proto::meta::WireNegativeLengthError,
                     ::cv::proto::meta::WireIntegerOverflowError);

namespace cv::proto::meta {

// The platform's text of a point in time: "2006-01-02 15:04:05.5 +0000 UTC";
// the zero time is "0001-01-01 00:00:00 +0000 UTC".
std::string TimeText(const cv::meta::Time& t);

// Registers the platform records' messages, their map entries and the
// platform's schema files, once (the registry fills them at its first
// lookup); every group version's init calls it first.
void RegisterProto();

}  // namespace cv::proto::meta
