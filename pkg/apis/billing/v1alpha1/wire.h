#pragma once
// Protocol Buffers form of the billing.corvane.io/v1alpha1 records: the 67
// messages of the schema package corvane.billing.v1alpha1 (generated.proto).
//
// Every record of the version is a message under the form tag v1alpha1::Form:
//   cv::proto::Size<v1alpha1::Form>(intent)
//   cv::proto::Marshal<v1alpha1::Form>(intent)        -> Result<std::vector<uint8_t>>
//   cv::proto::MarshalTo<v1alpha1::Form>(intent, buf) -> Result<size_t>
//   cv::proto::String<v1alpha1::Form>(intent)
//   cv::proto::Unmarshal<v1alpha1::Form>(intent, bytes) -> Result<void>
// The codec walks the wire view of each record's field table (the rows with a
// wire number); the operations are declared in families.h.
//
// An absent element of a list of optional tiers is written as an empty Tier
// (2a 00), as Size counts it; it decodes to a present empty Tier.

#include "pkg/apis/billing/v1alpha1/families.h"

namespace cv::apis::billing::v1alpha1 {

// The codec's two decoding error values, this package's own; the decoders
// return these very values, so a caller can tell them by identity.
extern const ErrorId ErrNegativeLength;   // "proto: negative length found during unmarshaling"
extern const ErrorId ErrIntegerOverflow;  // "proto: integer overflow"

// Registers the platform's messages (once), then the 67 messages of the
// version in the order of the schema's message list, each map entry right
// after its message, then the compressed schema. Called from the start-up
// init; runs once, and the registry fills its tables at the first lookup.
void RegisterProto();

// The 67 message types, in the order of the schema's message list.
using ProtoMessages = Records;

}  // namespace cv::apis::billing::v1alpha1

CV_PROTO_WIRE_ERRORS(::cv::apis::billing::v1alpha1::Form, ::cv::apis::billing::v1alpha1::ErrNegativeLength,
                     ::cv::apis::billing::v1alpha1::ErrIntegerOverflow);
