#pragma once
// Protocol Buffers form of the flink.corvane.io/v1alpha1 records: the 9
// messages of the schema package corvane.flink.v1alpha1 (generated.proto),
// through cv::proto::Size/Marshal/MarshalTo/String/Unmarshal<v1alpha1::Form>.
// The operations are declared in families.h.

#include "pkg/apis/flink/v1alpha1/families.h"

namespace cv::apis::flink::v1alpha1 {

// The codec's two decoding error values, this package's own; the decoders
// return these very values, so a caller can tell them by identity.
extern const ErrorId ErrNegativeLength;   // "proto: negative length found during unmarshaling"
extern const ErrorId ErrIntegerOverflow;  // "proto: integer overflow"

// Registers the platform's messages (once), then the 9 messages in the order
// of the schema's message list, then the compressed schema. Runs once.
void RegisterProto();

using ProtoMessages = Records;

}  // namespace cv::apis::flink::v1alpha1

CV_PROTO_WIRE_ERRORS(::cv::apis::flink::v1alpha1::Form, ::cv::apis::flink::v1alpha1::ErrNegativeLength,
                     ::cv::apis::flink::v1alpha1::ErrIntegerOverflow);
