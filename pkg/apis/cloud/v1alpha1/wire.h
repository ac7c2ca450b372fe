#pragma once
// Protocol Buffers form of the cloud.corvane.io/v1alpha1 records: the 115
// messages of the schema package corvane.cloud.v1alpha1 (generated.proto).
//
// Every record of the version is a message under the form tag v1alpha1::Form:
//   cv::proto::Size<v1alpha1::Form>(cluster)
//   cv::proto::Marshal<v1alpha1::Form>(cluster)        -> Result<std::vector<uint8_t>>
//   cv::proto::MarshalTo<v1alpha1::Form>(cluster, buf) -> Result<size_t>
//   cv::proto::String<v1alpha1::Form>(cluster)
//   cv::proto::Unmarshal<v1alpha1::Form>(cluster, bytes) -> Result<void>
// The codec walks the wire view of each record's field table (the rows with a
// wire number); nothing looks a schema up at run time. The operations are
// declared in families.h.

#include "pkg/apis/cloud/v1alpha1/families.h"

namespace cv::apis::cloud::v1alpha1 {

// The codec's two decoding error values; the decoders return these very
// values, so a caller can tell them by identity.
extern const ErrorId WireNegativeLengthError;   // "proto: negative length found during unmarshaling"
extern const ErrorId WireIntegerOverflowError;  // "proto: integer overflow"

// Registers the platform's messages (once), then every message of the version
// in the order of the schema's message list with its map entries right after
// it, then the compressed schema. Called from the start-up init; runs once,
// and the registry fills its tables at the first lookup.
void RegisterProto();

// The 115 message types, in the order of the schema's message list.
using ProtoMessages = Records;

}  // namespace cv::apis::cloud::v1alpha1

CV_PROTO_WIRE_ERRORS(::cv::apis::cloud::v1alpha1::Form, ::cv::apis::cloud::v1alpha1::WireNegativeLengthError,
                     ::cv::apis::cloud::v1alpha1::WireIntegerOverflowError);
