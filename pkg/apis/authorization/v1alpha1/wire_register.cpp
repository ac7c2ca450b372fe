// Start-up registration of the authorization.corvane.io/v1alpha1 messages and schema.

#include "pkg/apis/authorization/v1alpha1/wire.h"

CV_PROTO_VERSION_DEFINE(cv::apis::authorization::v1alpha1, ErrNegativeLength, ErrIntegerOverflow, kAuthorizationV1alpha1Schema,
                        "corvane.io/cvctl/pkg/apis/authorization/v1alpha1/generated.proto");
