/*
 * Writes and reads records as JSON through the functions a Scheme holds for each type, and checks
 * whether an option record fits a group version. Encode and Decode look up the TypeOps of the key
 * first and fail if the function they need is absent. Decode then compares the kind named in the
 * body with the kinds registered for the key, and only on a mismatch asks the scheme which other
 * type it is.
 */
#include "platform/runtime/codec.h"

#include <fmt/format.h>

#include "platform/meta/status.h"
#include "platform/record/json.h"

namespace cv::runtime {

namespace {

// The kind the body names, completed from the target type's primary kind as
// the platform completes it.
GroupVersionKind WithDefaults(GroupVersionKind actual, const GroupVersionKind& defaults) {
  if (actual.Kind.empty()) actual.Kind = defaults.Kind;
  // Both are filled only when both are missing: a body saying just "v1" keeps its empty group even
  // if the default is "apps/v1".
  if (actual.Version.empty() && actual.Group.empty()) {
    actual.Group = defaults.Group;
    actual.Version = defaults.Version;
  }
  if (actual.Version.empty() && actual.Group == defaults.Group) actual.Version = defaults.Version;
  return actual;
}

}  // namespace

Result<std::string> JsonSerializer::Encode(TypeKey key, const void* obj, const GroupVersion& target) const {
  const TypeOps* ops = scheme_->Ops(key);
  if (ops == nullptr || ops->encode == nullptr) return Fail(scheme_->NotRegisteredForType(key));
  CV_ASSIGN_OR_RETURN(GroupVersionKind gvk, scheme_->KindForGroupVersion(key, target));
  meta::TypeMeta tm{gvk.Kind, gvk.GetGroupVersion().String()};
  // A null header tells the encoder that the record has no type information to write.
  return ops->encode(obj, ops->type_meta != nullptr ? &tm : nullptr);
}

Result<void> JsonSerializer::Decode(std::string_view data, TypeKey key, void* out) const {
  const TypeOps* ops = scheme_->Ops(key);
  if (ops == nullptr || ops->decode == nullptr) return Fail(scheme_->NotRegisteredForType(key));
  // The result is kept, not returned at once, because a failure may only mean that the body is of
  // another kind.
  auto decoded = ops->decode(data, out, {});
  if (ops->type_meta == nullptr) return decoded;
  meta::TypeMeta* tm = ops->type_meta(out);
  if (!decoded) {
    // A body of another kind (a status, most often) need not fit this record.
    meta::TypeMeta named;
    if (!record::FromJson<meta::Form>(data, named)) return decoded;
    *tm = named;
  }
  CV_ASSIGN_OR_RETURN(ObjectKindsResult kinds, scheme_->ObjectKinds(key));
  GroupVersionKind actual = WithDefaults(tm->GetGroupVersionKind(), kinds.kinds.front());
  *tm = {};
  // If the body does name a requested kind, the first decoding error is the true one and is
  // returned unchanged.
  if (!decoded) {
    bool same = false;
    for (const auto& k : kinds.kinds) same = same || k == actual;
    if (same) return decoded;
  }
  for (const auto& k : kinds.kinds) {
    if (k == actual) return {};
  }
  // The body is of another kind: a status, or an object the caller did not ask for.
  const TypeOps* other = scheme_->TypeFor(actual);
  if (other == nullptr) {
    return Fail(fmt::format("no kind \"{}\" is registered for version \"{}\" in scheme \"{}\"", actual.Kind,
                            actual.GetGroupVersion().String(), scheme_->Name()));
  }
  // Clears the fields that the attempt above may have filled from a body of the wrong kind.
  if (ops->reset != nullptr) ops->reset(out);
  // A success status falls through and returns no error, with `out` left reset.
  if (other->key == KeyOf<meta::Status, meta::Form>()) {
    CV_ASSIGN_OR_RETURN(meta::Status st, meta::ParseStatus(data));
    if (st.StatusText != meta::kStatusSuccess) return Fail(meta::NewStatusError(std::move(st)));
  }
  return {};
}

Result<void> ParameterCodec::CheckTarget(TypeKey key, const GroupVersion& target) const {
  CV_ASSIGN_OR_RETURN(ObjectKindsResult kinds, scheme_->ObjectKinds(key));
  // An unversioned type is accepted for any target; otherwise one registered kind must have
  // exactly this group and version.
  if (kinds.kinds.front().GetGroupVersion() == target || kinds.unversioned) return {};
  for (const auto& k : kinds.kinds) {
    if (k.GetGroupVersion() == target) return {};
  }
  return Fail(scheme_->NotSuitableForTarget(key, target));
}

}  // namespace cv::runtime
