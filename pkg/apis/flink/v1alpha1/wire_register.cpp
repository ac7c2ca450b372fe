// Start-up registration of the flink.corvane.io/v1alpha1 messages and schema.

#include "pkg/apis/flink/v1alpha1/wire.h"

CV_PROTO_VERSION_DEFINE(cv::apis::flink::v1alpha1, ErrNegativeLength, ErrIntegerOverflow, kFlinkV1alpha1Schema,
                        "corvane.io/cvctl/pkg/apis/flink/v1alpha1/generated.proto");
