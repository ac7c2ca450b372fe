#include "pkg/apis/flink/v1alpha1/register.h"

#include "pkg/apis/flink/v1alpha1/json.h"
#include "pkg/apis/flink/v1alpha1/tables.h"

namespace cv::apis::flink::v1alpha1 {

namespace {

template <class T>
const runtime::TypeOps& Ops() {
  return runtime::TypeOpsFor<Form, T, &ToJson, &FromJson>(record::kTable<T, Form>.name);
}

}  // namespace

Result<void> AddToScheme(runtime::Scheme& scheme) {
  CV_RETURN_IF_ERROR(scheme.AddKnownType(kSchemeGroupVersion, Ops<FlinkCluster>()));
  CV_RETURN_IF_ERROR(scheme.AddKnownType(kSchemeGroupVersion, Ops<FlinkClusterList>()));
  return runtime::AddToGroupVersion(scheme, kSchemeGroupVersion);
}

}  // namespace cv::apis::flink::v1alpha1
