#pragma once
// Protocol Buffers form of the cloud.corvane.io/v1alpha2 records: the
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
#include "platform/proto/served.h"

// The package's own decoding error pair, ProtoMessages and RegisterProto.
CV_PROTO_VERSION(cv::apis::cloud::v1alpha2, WireNegativeLengthError, WireIntegerOverflowError);
