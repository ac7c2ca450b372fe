#pragma once
// Protocol Buffers form of the authorization.corvane.io/v1alpha1 records: the
// messages of the schema package corvane.authorization.v1alpha1
// (generated.proto), reached as cv::proto::Size/Marshal/String/Unmarshal<Form>.

#include "pkg/apis/authorization/v1alpha1/families.h"
#include "platform/proto/served.h"

// The package's own decoding error pair, ProtoMessages and RegisterProto.
CV_PROTO_VERSION(cv::apis::authorization::v1alpha1, ErrNegativeLength, ErrIntegerOverflow);
