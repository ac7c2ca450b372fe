#pragma once
// Protocol Buffers codecs of the platform's own records: object and list
// metadata, owner references, managed fields, label selectors, times,
// durations and quantities, in their published wire form
// (platform/proto/schema/meta.proto and resource.proto). Every group version's
// messages reach them as fields.

#include <string>

#include "platform/meta/duration.h"
#include "platform/meta/quantity.h"
#include "platform/meta/time.h"
#include "platform/meta/types.h"
#include "platform/proto/message.h"
#include "platform/record/values.h"

// Leaf values with a codec of their own.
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
    static const ::cv::proto::MessageInfo& Info();                \
  }

namespace cv::proto::meta {
// The platform codec's decoding error values.
extern const ErrorId WireNegativeLengthError;   // "proto: negative length found during unmarshaling"
extern const ErrorId WireIntegerOverflowError;  // "proto: integer overflow"
}  // namespace cv::proto::meta

CV_PROTO_WIRE_ERRORS(::cv::proto::Platform, ::cv::proto::meta::WireNegativeLengthError,
                     ::cv::proto::meta::WireIntegerOverflowError);

CV_PROTO_PLATFORM_LEAF(cv::meta::Time);
CV_PROTO_PLATFORM_LEAF(cv::meta::Duration);
CV_PROTO_PLATFORM_LEAF(cv::meta::Quantity);
CV_PROTO_PLATFORM_LEAF(cv::record::RawJson);
CV_PROTO_PLATFORM_LEAF(cv::meta::ObjectMeta);
CV_PROTO_PLATFORM_LEAF(cv::meta::ListMeta);
CV_PROTO_PLATFORM_LEAF(cv::meta::OwnerReference);
CV_PROTO_PLATFORM_LEAF(cv::meta::ManagedFieldsEntry);
CV_PROTO_PLATFORM_LEAF(cv::meta::LabelSelector);
CV_PROTO_PLATFORM_LEAF(cv::meta::LabelSelectorRequirement);

namespace cv::proto::meta {

// The platform's text of a point in time: "2006-01-02 15:04:05.5 +0000 UTC";
// the zero time is "0001-01-01 00:00:00 +0000 UTC".
std::string TimeText(const cv::meta::Time& t);

// Registers the platform records' messages, their map entries and the
// platform's schema files, once (the registry fills them at its first
// lookup); every group version's init calls it first.
void RegisterProto();

}  // namespace cv::proto::meta
