#pragma once
// Protocol Buffers form of the cloud.corvane.io/v1alpha2 records: the 33
// messages of the schema package corvane.cloud.v1alpha2 (generated.proto).
//
// Every record of the version is a message under the form tag v1alpha2::Form:
//   cv::proto::Size<v1alpha2::Form>(set)
//   cv::proto::Marshal<v1alpha2::Form>(set)        -> Result<std::vector<uint8_t>>
//   cv::proto::MarshalTo<v1alpha2::Form>(set, buf) -> Result<size_t>
//   cv::proto::String<v1alpha2::Form>(set)
//   cv::proto::Unmarshal<v1alpha2::Form>(set, bytes) -> Result<void>
// The codec walks the wire view of each record's field table; the operations
// are declared in families.h.

#include "pkg/apis/cloud/v1alpha2/families.h"

namespace cv::apis::cloud::v1alpha2 {

// The codec's two decoding error values, this version's own (distinct from
// v1alpha1's); the decoders return these very values.
extern const ErrorId WireNegativeLengthError;   // "proto: negative length found during unmarshaling"
extern const ErrorId WireIntegerOverflowError;  // "proto: integer overflow"

// Registers the platform's messages (once), then every message of the version
// in the order of the schema's message list, then the compressed schema.
// Called from the start-up init; runs once.
void RegisterProto();

// The 33 message types, in the order of the schema's message list.
using ProtoMessages = Records;

}  // namespace cv::apis::cloud::v1alpha2

CV_PROTO_WIRE_ERRORS(::cv::apis::cloud::v1alpha2::Form, ::cv::apis::cloud::v1alpha2::WireNegativeLengthError,
                     ::cv::apis::cloud::v1alpha2::WireIntegerOverflowError);
