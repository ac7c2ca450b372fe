#pragma once
// Protocol Buffers form of the billing.corvane.io/v1alpha1 records: the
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
#include "platform/proto/served.h"

// The package's own decoding error pair, ProtoMessages and RegisterProto.
CV_PROTO_VERSION(cv::apis::billing::v1alpha1, ErrNegativeLength, ErrIntegerOverflow);
