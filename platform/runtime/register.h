#pragma once
// The scheme builder and the platform's standard metadata kinds.

#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/base/error.h"
#include "platform/meta/options.h"
#include "platform/meta/watch.h"
#include "platform/runtime/discovery.h"
#include "platform/runtime/scheme.h"

namespace cv::runtime {

using AddToSchemeFunc = std::function<Result<void>(Scheme&)>;

// Registration functions run in order on one scheme; the first error stops
// the run and is returned.
class SchemeBuilder {
 public:
  SchemeBuilder() = default;
  SchemeBuilder(std::initializer_list<AddToSchemeFunc> fns) : fns_(fns) {}
  void Register(AddToSchemeFunc fn) { fns_.push_back(std::move(fn)); }
  Result<void> AddToScheme(Scheme& scheme) const;
  size_t size() const { return fns_.size(); }

 private:
  std::vector<AddToSchemeFunc> fns_;
};

// The group version of the unversioned kinds: empty group, version v1.
inline const GroupVersion kUnversioned{"", "v1"};

// Registers KIND and then KIND##List under GV as values of the version's
// Form, each named after its record's type name, with the version's JSON
// entry points ToJson/FromJson; returns the first error.
#define CV_ADD_KNOWN_KIND(SCHEME, GV, KIND)                                                                 \
  CV_RETURN_IF_ERROR((SCHEME).AddKnownType(                                                                 \
      GV, ::cv::runtime::TypeOpsFor<Form, KIND, &ToJson, &FromJson>(::cv::record::kTable<KIND, Form>.name))); \
  CV_RETURN_IF_ERROR((SCHEME).AddKnownType(                                                                 \
      GV, ::cv::runtime::TypeOpsFor<Form, KIND##List, &ToJson, &FromJson>(                                  \
              ::cv::record::kTable<KIND##List, Form>.name)))

// Registers `fn` as the defaulting function of K under FORM, and, applied to
// each item first to last, as that of its list L.
template <class FORM, class K, class L>
void AddDefaulters(Scheme& scheme, std::function<void(K*)> fn) {
  scheme.AddTypeDefaultingFunc<FORM, L>([fn](L* list) {
    for (auto& item : list->Items) fn(&item);
  });
  scheme.AddTypeDefaultingFunc<FORM, K>(std::move(fn));
}

// The standard metadata kinds under `gv`: WatchEvent (and its internal twin
// under the group's internal version), the seven request-option kinds
// ListOptions, ExportOptions, GetOptions, DeleteOptions, CreateOptions,
// UpdateOptions, PatchOptions, and the unversioned kinds Status, APIVersions,
// APIGroupList, APIGroup, APIResourceList.
Result<void> AddToGroupVersion(Scheme& scheme, const GroupVersion& gv);

// The form of the platform's internal watch event (kind WatchEvent under
// "<group>/__internal").
struct InternalForm {
  static constexpr std::string_view kPackage = "internal";
};

}  // namespace cv::runtime
