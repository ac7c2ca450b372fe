/*
 * Builds the API-server entries of FlinkCluster in a function-local static and hands out
 * references into it. Register() just forces that construction early; the entry getters would
 * start it themselves if called first. The accessors live in a static of their own because the
 * builder asks for them while the registry is still being built, so FlinkClusterAccessors() must
 * not call Get().
 */
#include "pkg/apis/flink/register.h"

#include <fmt/format.h>

#include "platform/base/log.h"

namespace cv::apis::flink {

namespace {

struct Registry {
  apiserver::KindEntries kind;
  apiserver::GroupEntry group;
};

const Registry& Get() {
  static const Registry r = [] {
    Registry r;
    apiserver::FillKindEntries<FlinkCluster, FlinkClusterList, FlinkClusterStrategy, FlinkClusterStatusStrategy>(
        r.kind, "FlinkCluster", "flinkclusters", {"all", "flink"}, FlinkClusterAccessors());
    r.group.GroupVersion = {std::string(kGroupName), std::string(kVersion)};
    r.group.Resources = {&r.kind.Resource, &r.kind.Status};
    return r;
  }();
  return r;
}

}  // namespace

apiserver::field::ErrorList FlinkClusterStrategy::Validate(const apiserver::Context&, const meta::Object& obj) const {
  // The level is tested before the call so that the message is not formatted when it would be
  // dropped.
  if (log::Enabled(5)) log::V(5, fmt::format("Validating fields for FlinkCluster {}", obj.GetObjectMeta()->Name));
  return {};
}

void Register() { (void)Get(); }

const apiserver::KindEntries& FlinkClusterEntries() { return Get().kind; }

const apiserver::Accessors& FlinkClusterAccessors() {
  static const apiserver::KindAccessors<FlinkCluster> a("flink.FlinkClusterSpec", "flink.FlinkClusterStatus");
  return a;
}

const apiserver::GroupEntry& FlinkGroupEntry() { return Get().group; }
const meta::GroupVersion& FlinkGroupVersion() { return Get().group.GroupVersion; }

Result<void> RegisterDefaults(runtime::Scheme&) { return {}; }

Result<void> AddToScheme(runtime::Scheme& scheme) {
  for (const auto& step : FlinkGroupEntry().SchemeSteps) CV_RETURN_IF_ERROR(step(scheme));
  return RegisterDefaults(scheme);
}

}  // namespace cv::apis::flink
