#include "pkg/apis/flink/v1alpha1/register.h"

#include "pkg/apis/flink/register.h"
#include "pkg/apis/flink/v1alpha1/json.h"
#include "pkg/apis/flink/v1alpha1/tables.h"
#include "pkg/apis/flink/v1alpha1/zz_generated_conversion.h"

namespace cv::apis::flink::v1alpha1 {

namespace {

template <class T>
const runtime::TypeOps& Ops() {
  return runtime::TypeOpsFor<Form, T, &ToJson, &FromJson>(record::kTable<T, Form>.name);
}

Result<void> addKnownTypes(runtime::Scheme& scheme) {
  CV_RETURN_IF_ERROR(scheme.AddKnownType(kSchemeGroupVersion, Ops<FlinkCluster>()));
  return scheme.AddKnownType(kSchemeGroupVersion, Ops<FlinkClusterList>());
}

struct Served {
  apiserver::StorageEntry status;
  apiserver::VersionEntry api;
};

// Filled in place once: the API entry points at the status storage entry.
const Served& Get() {
  static Served s;
  static const bool filled = [] {
    const apiserver::KindEntries& k = flink::FlinkClusterEntries();
    s.status.Resource = &k.Status;
    s.status.NewObject = &apiserver::New<FlinkCluster>;
    s.status.NewList = &apiserver::New<FlinkClusterList>;
    s.status.Strategy = k.StatusStrategy.get();
    s.api.GroupVersion = kSchemeGroupVersion;
    s.api.Storage = {&k.Storage, &s.status};
    return true;
  }();
  (void)filled;
  return s;
}

}  // namespace

const apiserver::VersionEntry& APIEntry() { return Get().api; }

Result<void> RegisterDefaults(runtime::Scheme&) { return {}; }

Result<void> RegisterConversions(runtime::Scheme& scheme) { return RegisterGeneratedConversions(scheme); }

const runtime::SchemeBuilder& SchemeBuilder() {
  static const runtime::SchemeBuilder builder{
      [](runtime::Scheme& s) -> Result<void> {
        for (const auto& step : APIEntry().SchemeSteps) CV_RETURN_IF_ERROR(step(s));
        return {};
      },
      &RegisterDefaults,
      &RegisterConversions,
      &addKnownTypes,
      [](runtime::Scheme& s) { return runtime::AddToGroupVersion(s, kSchemeGroupVersion); },
  };
  return builder;
}

Result<void> AddToScheme(runtime::Scheme& scheme) { return SchemeBuilder().AddToScheme(scheme); }

}  // namespace cv::apis::flink::v1alpha1
