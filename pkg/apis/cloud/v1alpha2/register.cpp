#include "pkg/apis/cloud/v1alpha2/register.h"

#include "pkg/apis/cloud/register.h"
#include "pkg/apis/cloud/strategy.h"
#include "pkg/apis/cloud/v1alpha2/defaults.h"
#include "pkg/apis/cloud/v1alpha2/json.h"
#include "pkg/apis/cloud/v1alpha2/tables.h"
#include "pkg/apis/cloud/v1alpha2/zz_generated_conversion.h"

namespace cv::apis::cloud::v1alpha2 {

namespace {

template <class T>
const runtime::TypeOps& Ops() {
  return runtime::TypeOpsFor<Form, T, &ToJson, &FromJson>(record::kTable<T, Form>.name);
}

Result<void> addKnownTypes(runtime::Scheme& scheme) {
#define CV_KIND(Kind, plural, namespaced)                                      \
  CV_RETURN_IF_ERROR(scheme.AddKnownType(kSchemeGroupVersion, Ops<Kind>())); \
  CV_RETURN_IF_ERROR(scheme.AddKnownType(kSchemeGroupVersion, Ops<Kind##List>()));
#include "pkg/apis/cloud/v1alpha2/kinds.def"
#undef CV_KIND
  return {};
}

struct Values {
  VersionBuilder builder;
  runtime::SchemeBuilder scheme_builder;
};

Values Build() {
  Values v;
  VersionBuilder& b = v.builder;
  b.GroupVersion = {std::string(kGroupName), std::string(kVersion)};
#define CV_KIND(Kind, plural, namespaced)                                                                   \
  {                                                                                                        \
    b.StatusStrategies.push_back(std::make_unique<cloud::Kind##StatusStrategy>(apiserver::SharedDefaultStrategy())); \
    auto status = std::make_unique<apiserver::StorageEntry>();                                             \
    status->Resource = &cloud::Kind##StatusEntry();                                                        \
    status->NewObject = &apiserver::New<Kind>;                                                             \
    status->NewList = &apiserver::New<Kind##List>;                                                         \
    status->Strategy = b.StatusStrategies.back().get();                                                    \
    b.Resources.push_back(&cloud::Kind##StorageEntry());                                                   \
    b.Resources.push_back(status.get());                                                                   \
    b.StatusBuilders.push_back(std::move(status));                                                         \
  }
#include "pkg/apis/cloud/v1alpha2/kinds.def"
#undef CV_KIND
  v.scheme_builder = runtime::SchemeBuilder{
      [steps = b.SchemeSteps](runtime::Scheme& s) -> Result<void> {
        for (const auto& step : steps) CV_RETURN_IF_ERROR(step(s));
        return {};
      },
      &RegisterDefaults,
      &RegisterConversions,
      &addKnownTypes,
      [](runtime::Scheme& s) { return runtime::AddToGroupVersion(s, kSchemeGroupVersion); },
  };
  return v;
}

const Values& Get() {
  static const Values v = Build();
  return v;
}

}  // namespace

void Register() { (void)Get(); }
const VersionBuilder& Builder() { return Get().builder; }

Result<void> RegisterDefaults(runtime::Scheme& scheme) {
  scheme.AddTypeDefaultingFunc<Form, BookKeeperSet>(&SetObjectDefaults_BookKeeperSet);
  scheme.AddTypeDefaultingFunc<Form, BookKeeperSetList>(&SetObjectDefaults_BookKeeperSetList);
  scheme.AddTypeDefaultingFunc<Form, MonitorSet>(&SetObjectDefaults_MonitorSet);
  scheme.AddTypeDefaultingFunc<Form, MonitorSetList>(&SetObjectDefaults_MonitorSetList);
  scheme.AddTypeDefaultingFunc<Form, ZooKeeperSet>(&SetObjectDefaults_ZooKeeperSet);
  scheme.AddTypeDefaultingFunc<Form, ZooKeeperSetList>(&SetObjectDefaults_ZooKeeperSetList);
  return {};
}

Result<void> AddToScheme(runtime::Scheme& scheme) { return Get().scheme_builder.AddToScheme(scheme); }

}  // namespace cv::apis::cloud::v1alpha2
