#include "platform/runtime/register.h"

#include "platform/meta/status.h"
#include "platform/meta/tables.h"
#include "platform/record/json.h"

namespace cv::runtime {

template <class F>
constexpr auto CvTable(record::Tag<ServerAddressByClientCIDR>, F) {
  using T = ServerAddressByClientCIDR;
  return record::MakeTable<T>("ServerAddressByClientCIDR",
      CV_FIELD(ClientCIDR, "clientCIDR", kAlways),
      CV_FIELD(ServerAddress, "serverAddress", kAlways));
}

template <class F>
constexpr auto CvTable(record::Tag<GroupVersionForDiscovery>, F) {
  using T = GroupVersionForDiscovery;
  return record::MakeTable<T>("GroupVersionForDiscovery",
      CV_FIELD(GroupVersion, "groupVersion", kAlways),
      CV_FIELD(Version, "version", kAlways));
}

template <class F>
constexpr auto CvTable(record::Tag<APIResource>, F) {
  using T = APIResource;
  return record::MakeTable<T>("APIResource",
      CV_FIELD(Name, "name", kAlways),
      CV_FIELD(SingularName, "singularName", kAlways),
      CV_FIELD(Namespaced, "namespaced", kAlways),
      CV_FIELD(Group, "group", kOmitEmpty),
      CV_FIELD(Version, "version", kOmitEmpty),
      CV_FIELD(Kind, "kind", kAlways),
      CV_FIELD(Verbs, "verbs", kAlways),
      CV_FIELD(ShortNames, "shortNames", kOmitEmpty),
      CV_FIELD(Categories, "categories", kOmitEmpty),
      CV_FIELD(StorageVersionHash, "storageVersionHash", kOmitEmpty));
}

template <class F>
constexpr auto CvTable(record::Tag<APIVersions>, F) {
  using T = APIVersions;
  return record::MakeTable<T>("APIVersions",
      CV_FIELD(TypeMeta, "", kInline),
      CV_FIELD(Versions, "versions", kAlways),
      CV_FIELD(ServerAddressByClientCIDRs, "serverAddressByClientCIDRs", kAlways));
}

template <class F>
constexpr auto CvTable(record::Tag<APIGroup>, F) {
  using T = APIGroup;
  return record::MakeTable<T>("APIGroup",
      CV_FIELD(TypeMeta, "", kInline),
      CV_FIELD(Name, "name", kAlways),
      CV_FIELD(Versions, "versions", kAlways),
      CV_FIELD(PreferredVersion, "preferredVersion", kOmitEmpty),
      CV_FIELD(ServerAddressByClientCIDRs, "serverAddressByClientCIDRs", kOmitEmpty));
}

template <class F>
constexpr auto CvTable(record::Tag<APIGroupList>, F) {
  using T = APIGroupList;
  return record::MakeTable<T>("APIGroupList",
      CV_FIELD(TypeMeta, "", kInline),
      CV_FIELD(Groups, "groups", kAlways));
}

template <class F>
constexpr auto CvTable(record::Tag<APIResourceList>, F) {
  using T = APIResourceList;
  return record::MakeTable<T>("APIResourceList",
      CV_FIELD(TypeMeta, "", kInline),
      CV_FIELD(GroupVersion, "groupVersion", kAlways),
      CV_FIELD(APIResources, "resources", kAlways));
}

namespace {

template <class T>
std::string MetaToJson(const T& v) {
  return record::ToJson<meta::Form>(v);
}
template <class T>
Result<void> MetaFromJson(std::string_view text, T& out, record::DecodeLimits limits) {
  return record::FromJson<meta::Form>(text, out, limits);
}

template <class T, bool kCodec = true>
const TypeOps& MetaOps(std::string_view name) {
  if constexpr (kCodec) {
    return TypeOpsFor<meta::Form, T, &MetaToJson<T>, &MetaFromJson<T>>(name);
  } else {
    return TypeOpsFor<meta::Form, T>(name);
  }
}

}  // namespace

Result<void> SchemeBuilder::AddToScheme(Scheme& scheme) const {
  for (const auto& fn : fns_) CV_RETURN_IF_ERROR(fn(scheme));
  return {};
}

Result<void> AddToGroupVersion(Scheme& scheme, const GroupVersion& gv) {
  CV_RETURN_IF_ERROR(scheme.AddKnownTypeWithName({gv.Group, gv.Version, "WatchEvent"},
                                                 MetaOps<meta::WatchEvent, false>("WatchEvent")));
  CV_RETURN_IF_ERROR(scheme.AddKnownTypeWithName({gv.Group, std::string(kAPIVersionInternal), "WatchEvent"},
                                                 TypeOpsFor<InternalForm, meta::WatchEvent>("WatchEvent")));
  for (const TypeOps* ops : {&MetaOps<meta::ListOptions, false>("ListOptions"),
                             &MetaOps<meta::ExportOptions, false>("ExportOptions"),
                             &MetaOps<meta::GetOptions, false>("GetOptions"),
                             &MetaOps<meta::DeleteOptions>("DeleteOptions"),
                             &MetaOps<meta::CreateOptions, false>("CreateOptions"),
                             &MetaOps<meta::UpdateOptions, false>("UpdateOptions"),
                             &MetaOps<meta::PatchOptions, false>("PatchOptions")}) {
    CV_RETURN_IF_ERROR(scheme.AddKnownType(gv, *ops));
  }
  for (const TypeOps* ops : {&MetaOps<meta::Status>("Status"), &MetaOps<APIVersions>("APIVersions"),
                             &MetaOps<APIGroupList>("APIGroupList"), &MetaOps<APIGroup>("APIGroup"),
                             &MetaOps<APIResourceList>("APIResourceList")}) {
    CV_RETURN_IF_ERROR(scheme.AddUnversionedType(kUnversioned, *ops));
  }
  return {};
}

}  // namespace cv::runtime
