// Start-up registration of the cloud.corvane.io/v1alpha2 messages and schema.

#include "pkg/apis/cloud/v1alpha2/wire.h"

CV_PROTO_VERSION_DEFINE(cv::apis::cloud::v1alpha2, WireNegativeLengthError, WireIntegerOverflowError, kCloudV1alpha2Schema,
                        "corvane.io/cvctl/pkg/apis/cloud/v1alpha2/generated.proto");
