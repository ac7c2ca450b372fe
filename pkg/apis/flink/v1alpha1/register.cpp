#include "pkg/apis/flink/v1alpha1/register.h"

#include "pkg/apis/flink/register.h"
#include "pkg/apis/flink/v1alpha1/json.h"
#include "pkg/apis/flink/v1alpha1/tables.h"
#include "pkg/apis/flink/v1alpha1/zz_generated_conversion.h"

namespace cv::apis::flink::v1alpha1 {

namespace {

Result<void> addKnownTypes(runtime::Scheme& scheme) {
  CV_ADD_KNOWN_KIND(scheme, kSchemeGroupVersion, FlinkCluster);
  return {};
}

// The internal resource builder of FlinkCluster, then its status builder
// with the internal status strategy.
void AddResources(apiserver::VersionBuilder& b) {
  const apiserver::KindEntries& k = flink::FlinkClusterEntries();
  b.AddResource(k.Storage);
  b.AddStatus<FlinkCluster, FlinkClusterList>(k.Status, *k.StatusStrategy);
}

const apiserver::ServedVersion& Get() {
  static const apiserver::ServedVersion v = apiserver::MakeServedVersion(
      kSchemeGroupVersion, &AddResources, &RegisterDefaults, &RegisterConversions, &addKnownTypes);
  return v;
}

}  // namespace

const apiserver::VersionEntry& APIEntry() { return Get().Entry; }

Result<void> RegisterDefaults(runtime::Scheme&) { return {}; }

Result<void> RegisterConversions(runtime::Scheme& scheme) { return RegisterGeneratedConversions(scheme); }

const runtime::SchemeBuilder& SchemeBuilder() { return Get().SchemeBuilder; }

Result<void> AddToScheme(runtime::Scheme& scheme) { return SchemeBuilder().AddToScheme(scheme); }

}  // namespace cv::apis::flink::v1alpha1
