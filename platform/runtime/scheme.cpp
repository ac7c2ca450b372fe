/*
 * Keeps a two-way registry between kinds and record types, and uses it to create, default, convert
 * and name objects. Types and kinds enter through AddKnownTypeWithName, which fills the lookup
 * maps together; a lookup then goes from kind to TypeKey to TypeOps. Defaulting and conversion
 * functions sit in separate tables under the same keys and don't need the type to be registered
 * first. Entries are added or replaced but not erased, and there is no lock, so registration has
 * to finish before threads share the scheme.
 */
#include "platform/runtime/scheme.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdlib>

namespace cv::runtime {

std::string GVKString(const GroupVersionKind& gvk) {
  return fmt::format("{}/{}, Kind={}", gvk.Group, gvk.Version, gvk.Kind);
}

std::string TypeOps::TypeName() const { return fmt::format("{}.{}", key.form->package, name); }

namespace {

// The unqualified C++ name of a type.
std::string ShortName(const char* mangled) {
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // A name that can't be demangled is used as it is. The demangled buffer comes from malloc, so it
  // is copied into the string before being freed; freeing null does nothing.
  std::string full = (status == 0 && d != nullptr) ? d : mangled;
  std::free(d);
  auto colon = full.rfind("::");
  // Skips both colons: "cv::x::Status" gives "Status".
  return colon == std::string::npos ? full : full.substr(colon + 2);
}

}  // namespace

Scheme::Scheme(std::string name) : name_(std::move(name)) {}

void Scheme::Observe(const GroupVersion& gv) {
  // The internal version isn't served, so it stays out of the list. The linear scan below keeps
  // first-seen order, which a sorted set would lose.
  if (gv.Version.empty() || gv.Version == kAPIVersionInternal) return;
  for (const auto& o : observed_) {
    if (o == gv) return;
  }
  observed_.push_back(gv);
}

Result<void> Scheme::AddKnownType(const GroupVersion& gv, const TypeOps& ops) {
  return AddKnownTypeWithName({gv.Group, gv.Version, std::string(ops.name)}, ops);
}

Result<void> Scheme::AddKnownTypeWithName(const GroupVersionKind& gvk, const TypeOps& ops) {
  if (gvk.Version.empty()) {
    return Fail(fmt::format("version is required on all types: {} {}", GVKString(gvk), ops.TypeName()));
  }
  // Keys compare by C++ type and form, so one struct in two forms counts as two types here. This
  // check comes before the first write, so a refused registration leaves the maps as they were.
  if (auto it = gvk_to_type_.find(gvk); it != gvk_to_type_.end() && !(it->second == ops.key)) {
    return Fail(fmt::format("Double registration of different types for {}: old={}, new={} in scheme \"{}\"",
                            GVKString(gvk), TypeNameOf(it->second), ops.TypeName(), name_));
  }
  Observe(gvk.GetGroupVersion());
  // emplace keeps an existing entry: a type registered under a second kind retains its first
  // operations, and a struct registered in a second form retains its first form for lookups by
  // object.
  ops_.emplace(ops.key, ops);
  first_form_.emplace(ops.key.type, ops.key);
  gvk_to_type_.emplace(gvk, ops.key);
  auto& kinds = type_to_gvk_[ops.key];
  for (const auto& k : kinds) {
    if (k == gvk) return {};
  }
  kinds.push_back(gvk);
  return {};
}

Result<void> Scheme::AddUnversionedType(const GroupVersion& gv, const TypeOps& ops) {
  CV_RETURN_IF_ERROR(AddKnownType(gv, ops));
  GroupVersionKind gvk{gv.Group, gv.Version, std::string(ops.name)};
  unversioned_types_.insert_or_assign(ops.key, gvk);
  // The kind name alone is the key, without group or version. The same type may therefore be added
  // under several group versions, but a second type named Status is refused even in another group.
  if (auto it = unversioned_kinds_.find(gvk.Kind); it != unversioned_kinds_.end() && !(it->second == ops.key)) {
    return Fail(fmt::format("{} has already been registered as unversioned kind \"{}\" - kind name must be unique "
                            "in scheme \"{}\"",
                            ops.TypeName(), gvk.Kind, name_));
  }
  unversioned_kinds_.insert_or_assign(gvk.Kind, ops.key);
  return {};
}

void Scheme::AddTypeDefaultingFunc(TypeKey key, DefaultingFunc fn) { defaulters_.insert_or_assign(key, std::move(fn)); }

void Scheme::Default(TypeKey key, void* obj) const {
  if (auto it = defaulters_.find(key); it != defaulters_.end()) it->second(obj);
}

void Scheme::Default(meta::Object& obj) const {
  if (auto it = first_form_.find(std::type_index(typeid(obj))); it != first_form_.end()) Default(it->second, &obj);
}

void Scheme::AddConversionFunc(TypeKey in, TypeKey out, ConversionFunc fn) {
  conversions_.insert_or_assign({in, out}, std::move(fn));
}

Result<void> Scheme::Convert(TypeKey in_key, const void* in, TypeKey out_key, void* out) const {
  // The pair is ordered and matched exactly: a function from A to B doesn't serve B to A, and no
  // path through a third form is tried.
  auto it = conversions_.find({in_key, out_key});
  if (it == conversions_.end()) {
    return Fail(fmt::format("converting ({}) to ({}): unknown conversion", TypeNameOf(in_key), TypeNameOf(out_key)));
  }
  return it->second(in, out);
}

Result<std::unique_ptr<meta::Object>> Scheme::ConvertToVersion(TypeKey in_key, const meta::Object& in,
                                                                const GroupVersion& target) const {
  const TypeOps* in_ops = Ops(in_key);
  if (in_ops == nullptr) return Fail(NotRegisteredForType(in_key));
  // The target is looked up by the type's own name, even if the type was registered under a
  // different kind name.
  GroupVersionKind gvk{target.Group, target.Version, std::string(in_ops->name)};
  const TypeOps* out_ops = TypeFor(gvk);
  if (out_ops == nullptr || out_ops->new_object == nullptr) return Fail(NotSuitableForTarget(in_key, target));
  // Conversions may let the output share storage with their input, so they are given a private
  // copy, which is dropped on return.
  std::unique_ptr<meta::Object> copy = in.DeepCopyObject();
  std::unique_ptr<meta::Object> out = out_ops->new_object();
  // The conversions take the records themselves.
  CV_RETURN_IF_ERROR(Convert(in_key, dynamic_cast<const void*>(copy.get()), out_ops->key, dynamic_cast<void*>(out.get())));
  if (target.Version == kAPIVersionInternal) gvk = {};
  // Set after converting, so that it replaces whatever the conversion left in the type
  // information.
  out->GetObjectKind()->SetGroupVersionKind(gvk);
  return out;
}

std::string Scheme::TypeNameOf(TypeKey key) const {
  // The fallback lets error messages name types that were never registered; it still reads
  // key.form, which must not be null.
  if (auto it = ops_.find(key); it != ops_.end()) return it->second.TypeName();
  return fmt::format("{}.{}", key.form->package, ShortName(key.type.name()));
}

Error Scheme::NotRegisteredForType(TypeKey key) const {
  return Error(fmt::format("no kind is registered for the type {} in scheme \"{}\"", TypeNameOf(key), name_));
}

Error Scheme::NotSuitableForTarget(TypeKey key, const GroupVersion& target) const {
  return Error(fmt::format("{} is not suitable for converting to \"{}\" in scheme \"{}\"", TypeNameOf(key),
                           target.String(), name_));
}

Result<ObjectKindsResult> Scheme::ObjectKinds(TypeKey key) const {
  auto it = type_to_gvk_.find(key);
  if (it == type_to_gvk_.end()) return Fail(NotRegisteredForType(key));
  // The kinds are copied and never empty, because registration adds a kind as soon as it creates
  // the list.
  return ObjectKindsResult{it->second, unversioned_types_.contains(key)};
}

Result<ObjectKindsResult> Scheme::ObjectKinds(const meta::Object& obj) const {
  // typeid on a polymorphic reference gives the object's actual class, not meta::Object.
  auto it = first_form_.find(std::type_index(typeid(obj)));
  if (it == first_form_.end()) {
    return Fail(fmt::format("no kind is registered for the type {} in scheme \"{}\"", ShortName(typeid(obj).name()), name_));
  }
  return ObjectKinds(it->second);
}

bool Scheme::Recognizes(const GroupVersionKind& gvk) const { return gvk_to_type_.contains(gvk); }

bool Scheme::IsUnversioned(TypeKey key) const { return unversioned_types_.contains(key); }

const TypeOps* Scheme::TypeFor(const GroupVersionKind& gvk) const {
  auto it = gvk_to_type_.find(gvk);
  return it == gvk_to_type_.end() ? nullptr : Ops(it->second);
}

const TypeOps* Scheme::Ops(TypeKey key) const {
  auto it = ops_.find(key);
  // The pointer goes into a map node, so it stays valid while the scheme lives, even as more types
  // are added.
  return it == ops_.end() ? nullptr : &it->second;
}

Result<std::unique_ptr<meta::Object>> Scheme::New(const GroupVersionKind& gvk) const {
  const TypeOps* ops = TypeFor(gvk);
  if (ops == nullptr) {
    return Fail(fmt::format("no kind \"{}\" is registered for version \"{}\" in scheme \"{}\"", gvk.Kind,
                            gvk.GetGroupVersion().String(), name_));
  }
  if (ops->new_object == nullptr) {
    return Fail(fmt::format("{} of {} is not an API object in scheme \"{}\"", ops->TypeName(),
                            gvk.GetGroupVersion().String(), name_));
  }
  return ops->new_object();
}

Result<GroupVersionKind> Scheme::KindForGroupVersion(TypeKey key, const GroupVersion& target) const {
  CV_ASSIGN_OR_RETURN(ObjectKindsResult kinds, ObjectKinds(key));
  // An exact match anywhere in the list beats an earlier kind that shares only the group, hence
  // two passes. With kinds a/v1 and b/v1, target b/v2 gives b/v2 with the second entry's kind,
  // without checking that it is registered; target c/v1 gives a/v1.
  for (const auto& k : kinds.kinds) {
    if (k.Group == target.Group && k.Version == target.Version) return k;
  }
  for (const auto& k : kinds.kinds) {
    if (k.Group == target.Group) return GroupVersionKind{target.Group, target.Version, k.Kind};
  }
  return kinds.kinds.front();
}

}  // namespace cv::runtime
