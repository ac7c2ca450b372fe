#pragma once
// Protocol Buffers form of the cloud.corvane.io/v1alpha1 records: the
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
#include "platform/proto/served.h"

// The package's own decoding error pair, ProtoMessages and RegisterProto.
CV_PROTO_VERSION(cv::apis::cloud::v1alpha1, WireNegativeLengthError, WireIntegerOverflowError);
