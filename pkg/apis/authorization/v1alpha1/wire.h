#pragma once
// Protocol Buffers form of the authorization.corvane.io/v1alpha1 records: the
// 17 messages of the schema package corvane.authorization.v1alpha1
// (generated.proto), reached as cv::proto::Size/Marshal/String/Unmarshal<Form>.

#include "pkg/apis/authorization/v1alpha1/families.h"

namespace cv::apis::authorization::v1alpha1 {

// The package's two decoding error values, made before anything else of the
// package; its decoders return these very values, so a caller can tell them
// (and tell them from another package's pair) by identity.
extern const ErrorId ErrNegativeLength;   // "proto: negative length found during unmarshaling"
extern const ErrorId ErrIntegerOverflow;  // "proto: integer overflow"

// Registers the platform's messages (once), then the 17 messages in the order
// of the schema's message list, then the compressed schema. Start-up only;
// runs once.
void RegisterProto();

using ProtoMessages = Records;

}  // namespace cv::apis::authorization::v1alpha1

CV_PROTO_WIRE_ERRORS(::cv::apis::authorization::v1alpha1::Form, ::cv::apis::authorization::v1alpha1::ErrNegativeLength,
                     ::cv::apis::authorization::v1alpha1::ErrIntegerOverflow);
