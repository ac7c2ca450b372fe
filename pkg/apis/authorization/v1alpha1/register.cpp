#include "pkg/apis/authorization/v1alpha1/register.h"

#include "pkg/apis/authorization/register.h"
#include "pkg/apis/authorization/v1alpha1/json.h"
#include "pkg/apis/authorization/v1alpha1/tables.h"
#include "pkg/apis/authorization/v1alpha1/zz_generated_conversion.h"

namespace cv::apis::authorization::v1alpha1 {

namespace {

template <class T>
const runtime::TypeOps& Ops() {
  return runtime::TypeOpsFor<Form, T, &ToJson, &FromJson>(record::kTable<T, Form>.name);
}

Result<void> addKnownTypes(runtime::Scheme& scheme) {
#define CV_KIND(Name)                                                        \
  CV_RETURN_IF_ERROR(scheme.AddKnownType(kSchemeGroupVersion, Ops<Name>())); \
  CV_RETURN_IF_ERROR(scheme.AddKnownType(kSchemeGroupVersion, Ops<Name##List>()));
#include "pkg/apis/authorization/v1alpha1/records.def"
  return {};
}

struct Served {
  apiserver::StorageEntry status;
  apiserver::VersionEntry api;
};

// Filled in place once: the API entry points at the status storage entry.
const Served& Get() {
  static Served s;
  static const bool filled = [] {
    const apiserver::KindEntries& account = authorization::IamAccountEntries();
    s.status.Resource = &account.Status;
    s.status.NewObject = &apiserver::New<IamAccount>;
    s.status.NewList = &apiserver::New<IamAccountList>;
    s.status.Strategy = account.StatusStrategy.get();
    s.api.GroupVersion = kSchemeGroupVersion;
    s.api.Storage = {&account.Storage, &s.status, &authorization::SelfSubjectUserReviewEntries().Storage,
                     &authorization::SubjectRoleReviewEntries().Storage};
    return true;
  }();
  (void)filled;
  return s;
}

}  // namespace

const apiserver::VersionEntry& APIEntry() { return Get().api; }

Result<void> RegisterDefaults(runtime::Scheme&) { return {}; }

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

}  // namespace cv::apis::authorization::v1alpha1
