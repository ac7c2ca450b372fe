// Start-up registration of the cloud.corvane.io/v1alpha1 messages and schema.

#include "pkg/apis/cloud/v1alpha1/wire.h"

CV_PROTO_VERSION_DEFINE(cv::apis::cloud::v1alpha1, WireNegativeLengthError, WireIntegerOverflowError, kCloudV1alpha1Schema,
                        "corvane.io/cvctl/pkg/apis/cloud/v1alpha1/generated.proto");
