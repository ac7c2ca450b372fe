// Start-up registration of the billing.corvane.io/v1alpha1 messages and schema.

#include "pkg/apis/billing/v1alpha1/wire.h"

CV_PROTO_VERSION_DEFINE(cv::apis::billing::v1alpha1, ErrNegativeLength, ErrIntegerOverflow, kBillingV1alpha1Schema,
                        "corvane.io/cvctl/pkg/apis/billing/v1alpha1/generated.proto");
