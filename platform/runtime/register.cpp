/*
 * Fills a Scheme with type registrations. SchemeBuilder runs its stored functions in turn, and
 * AddToGroupVersion adds the metadata kinds, whose TypeOps come from MetaOps. Both stop at the
 * first error and undo nothing, so a scheme that failed halfway keeps the types added before.
 */
#include "platform/runtime/register.h"

#include "platform/meta/status.h"
#include "platform/meta/tables.h"
#include "platform/record/json.h"

namespace cv::runtime {

namespace {

// Fixes the form to meta::Form, so that the address of this function can serve as a template
// argument of TypeOpsFor.
template <class T>
std::string MetaToJson(const T& v) {
  return record::ToJson<meta::Form>(v);
}
template <class T>
Result<void> MetaFromJson(std::string_view text, T& out, record::DecodeLimits limits) {
  return record::FromJson<meta::Form>(text, out, limits);
}

// With kCodec false no JSON functions are passed on; among the option records only DeleteOptions
// gets them.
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
  // The same struct under InternalForm has a different key, so it can be registered beside the
  // entry above.
  CV_RETURN_IF_ERROR(scheme.AddKnownTypeWithName({gv.Group, std::string(kAPIVersionInternal), "WatchEvent"},
                                                 TypeOpsFor<InternalForm, meta::WatchEvent>("WatchEvent")));
  // The list holds pointers because an initializer list cannot hold references.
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
    // These go under kUnversioned whatever `gv` is, so a call for a second group version registers
    // the same five again.
    CV_RETURN_IF_ERROR(scheme.AddUnversionedType(kUnversioned, *ops));
  }
  return {};
}

}  // namespace cv::runtime
