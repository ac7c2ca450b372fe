#pragma once
// Protocol Buffers form of the flink.corvane.io/v1alpha1 records: the
// messages of the schema package corvane.flink.v1alpha1 (generated.proto),
// through cv::proto::Size/Marshal/MarshalTo/String/Unmarshal<v1alpha1::Form>.
// The operations are declared in families.h.

#include "pkg/apis/flink/v1alpha1/families.h"
#include "platform/proto/served.h"

// The package's own decoding error pair, ProtoMessages and RegisterProto.
CV_PROTO_VERSION(cv::apis::flink::v1alpha1, ErrNegativeLength, ErrIntegerOverflow);
