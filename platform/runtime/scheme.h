#pragma once
// The registry of API kinds: (group, version, kind) ↔ record type, the
// unversioned kinds, defaulting functions per type and a conversion table
// keyed by (source type, target type).
//
// A record type is known by its C++ type and its form (the served version or
// internal form whose field tables describe it), because the forms of a group
// share one struct. Registration is written once per form:
//
//   CV_RETURN_IF_ERROR(scheme.AddKnownType(gv, runtime::TypeOpsFor<Form, PulsarCluster, &ToJson, &FromJson>()));
//
// Registering never throws; every refusal is an error value that stops the
// registration that met it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/meta/types.h"
#include "platform/record/json_decoder.h"

namespace cv::runtime {

using meta::GroupVersion;
using meta::GroupVersionKind;

inline constexpr std::string_view kAPIVersionInternal = "__internal";

// "group/version, Kind=kind" (the empty group gives "/v1, Kind=...").
std::string GVKString(const GroupVersionKind& gvk);

// Identity of a form; its address is what is compared.
struct FormId {
  std::string_view package;  // "v1alpha1", "v1", ...: the prefix of type names in messages
};
template <class Form>
inline constexpr FormId kFormId{Form::kPackage};

struct TypeKey {
  std::type_index type;
  const FormId* form;
  friend bool operator==(const TypeKey&, const TypeKey&) = default;
  friend bool operator<(const TypeKey& a, const TypeKey& b) {
    if (a.type != b.type) return a.type < b.type;
    return std::less<const FormId*>()(a.form, b.form);
  }
};

template <class T, class Form>
TypeKey KeyOf() {
  return TypeKey{std::type_index(typeid(T)), &kFormId<Form>};
}

// What the scheme can do with values of one registered type. All pointers
// take values of that type; those a type lacks are null.
struct TypeOps {
  TypeKey key;
  std::string_view name;  // the kind name: the record's table name
  // A new empty object (kinds and list kinds).
  std::unique_ptr<meta::Object> (*new_object)() = nullptr;
  // The value's type information, when it has any.
  meta::TypeMeta* (*type_meta)(void*) = nullptr;
  // JSON text of the value; with `tm`, of a copy whose type information is *tm.
  std::string (*encode)(const void* v, const meta::TypeMeta* tm) = nullptr;
  // Decodes JSON text into the value.
  Result<void> (*decode)(std::string_view text, void* v, const record::DecodeLimits& limits) = nullptr;
  // Makes the value a new empty one.
  void (*reset)(void*) = nullptr;

  // "v1alpha1.PulsarCluster": the type as messages name it.
  std::string TypeName() const;
};

template <class T>
using EncodeFn = std::string (*)(const T&);
template <class T>
using DecodeFn = Result<void> (*)(std::string_view, T&, record::DecodeLimits);

namespace detail {
template <class T>
constexpr bool kIsObject = std::is_base_of_v<meta::Object, T>;
template <class T>
concept HasTypeMeta = requires(T& t) { { t.TypeMeta } -> std::convertible_to<meta::TypeMeta&>; };
// Whether function pointer F is given: told by template identity, since a
// function's address compared with null is no constant expression under
// -fsanitize=undefined.
template <class P, P F>
struct FnBox {};
template <class P, P F>
inline constexpr bool kGiven = !std::is_same_v<FnBox<P, F>, FnBox<P, nullptr>>;
}  // namespace detail

// The operations of T in Form, named `name`; Enc/Dec may be null.
template <class Form, class T, EncodeFn<T> Enc = nullptr, DecodeFn<T> Dec = nullptr>
const TypeOps& TypeOpsFor(std::string_view name) {
  static const TypeOps ops = [name] {
    TypeOps o{KeyOf<T, Form>(), name};
    if constexpr (detail::kIsObject<T>) {
      o.new_object = []() -> std::unique_ptr<meta::Object> { return std::make_unique<T>(); };
    }
    if constexpr (detail::HasTypeMeta<T>) {
      o.type_meta = [](void* v) -> meta::TypeMeta* { return &static_cast<T*>(v)->TypeMeta; };
    }
    if constexpr (detail::kGiven<EncodeFn<T>, Enc>) {
      o.encode = [](const void* v, const meta::TypeMeta* tm) -> std::string {
        const T& t = *static_cast<const T*>(v);
        if constexpr (detail::HasTypeMeta<T>) {
          if (tm != nullptr && !(t.TypeMeta == *tm)) {
            T copy(t);
            copy.TypeMeta = *tm;
            return Enc(copy);
          }
        }
        return Enc(t);
      };
    }
    if constexpr (std::is_default_constructible_v<T> && std::is_move_assignable_v<T>) {
      o.reset = [](void* v) { *static_cast<T*>(v) = T(); };
    }
    if constexpr (detail::kGiven<DecodeFn<T>, Dec>) {
      o.decode = [](std::string_view text, void* v, const record::DecodeLimits& l) -> Result<void> {
        return Dec(text, *static_cast<T*>(v), l);
      };
    }
    return o;
  }();
  return ops;
}

// The kinds of a type, in the order registered (the first is its primary kind).
struct ObjectKindsResult {
  std::vector<GroupVersionKind> kinds;
  bool unversioned = false;
};

class Scheme {
 public:
  using DefaultingFunc = std::function<void(void*)>;
  using ConversionFunc = std::function<Result<void>(const void* in, void* out)>;

  explicit Scheme(std::string name);
  Scheme(const Scheme&) = delete;
  Scheme& operator=(const Scheme&) = delete;

  const std::string& Name() const { return name_; }

  // The type under `gv` with its own name as kind.
  Result<void> AddKnownType(const GroupVersion& gv, const TypeOps& ops);
  // The type under `gvk`. The same type again is a no-op; another type under a
  // registered kind fails with "Double registration of different types for %v:
  // old=%v.%v, new=%v.%v in scheme %q".
  Result<void> AddKnownTypeWithName(const GroupVersionKind& gvk, const TypeOps& ops);
  // Kinds that need no version conversion (Status, ...): known under `gv` and
  // answered as unversioned.
  Result<void> AddUnversionedType(const GroupVersion& gv, const TypeOps& ops);

  // A defaulting function of the type; the scheme calls it only with a value
  // of that type.
  void AddTypeDefaultingFunc(TypeKey key, DefaultingFunc fn);
  template <class Form, class T>
  void AddTypeDefaultingFunc(std::function<void(T*)> fn) {
    AddTypeDefaultingFunc(KeyOf<T, Form>(), [fn = std::move(fn)](void* v) { fn(static_cast<T*>(v)); });
  }
  // Runs the defaulting function of `obj`'s type, if any.
  void Default(TypeKey key, void* obj) const;
  void Default(meta::Object& obj) const;

  // A conversion from values of `in` to values of `out`.
  void AddConversionFunc(TypeKey in, TypeKey out, ConversionFunc fn);
  // Converts with the registered function; fails with "converting (%s) to
  // (%s): unknown conversion" when none is registered.
  Result<void> Convert(TypeKey in_key, const void* in, TypeKey out_key, void* out) const;
  size_t ConversionCount() const { return conversions_.size(); }
  // A new object of the kind of `in` (of type `in_key`) under `target`,
  // converted from a deep copy of `in`, so that it shares nothing with `in`.
  // Its type information names the target kind (none for an internal
  // version). Fails like ObjectKinds, with NotSuitableForTarget when the kind
  // is not registered under `target`, or with the conversion's error.
  Result<std::unique_ptr<meta::Object>> ConvertToVersion(TypeKey in_key, const meta::Object& in,
                                                        const GroupVersion& target) const;

  // The kinds of a type; fails with "no kind is registered for the type %v in
  // scheme %q".
  Result<ObjectKindsResult> ObjectKinds(TypeKey key) const;
  // The kinds of an object's type (in the first form that registered it).
  Result<ObjectKindsResult> ObjectKinds(const meta::Object& obj) const;
  bool Recognizes(const GroupVersionKind& gvk) const;
  bool IsUnversioned(TypeKey key) const;
  // The type registered under `gvk`, or null.
  const TypeOps* TypeFor(const GroupVersionKind& gvk) const;
  // The operations of a registered type, or null.
  const TypeOps* Ops(TypeKey key) const;
  // A new empty object of `gvk`; fails with "no kind %q is registered for
  // version %q in scheme %q".
  Result<std::unique_ptr<meta::Object>> New(const GroupVersionKind& gvk) const;
  // The kind to write for values of `key` sent to `target`: the kind under
  // `target`, else under target's group with target's version, else the
  // primary kind. Fails like ObjectKinds.
  Result<GroupVersionKind> KindForGroupVersion(TypeKey key, const GroupVersion& target) const;
  // Group versions seen by registration, in order.
  const std::vector<GroupVersion>& PrioritizedVersionsAllGroups() const { return observed_; }

  // "no kind is registered for the type %v in scheme %q".
  Error NotRegisteredForType(TypeKey key) const;
  // "%v is not suitable for converting to %q in scheme %q".
  Error NotSuitableForTarget(TypeKey key, const GroupVersion& target) const;

 private:
  std::string TypeNameOf(TypeKey key) const;
  void Observe(const GroupVersion& gv);

  std::string name_;
  std::map<TypeKey, TypeOps> ops_;
  std::map<GroupVersionKind, TypeKey> gvk_to_type_;
  std::map<TypeKey, std::vector<GroupVersionKind>> type_to_gvk_;
  std::map<std::type_index, TypeKey> first_form_;
  std::map<TypeKey, GroupVersionKind> unversioned_types_;
  std::map<std::string, TypeKey, std::less<>> unversioned_kinds_;
  std::map<TypeKey, DefaultingFunc> defaulters_;
  std::map<std::pair<TypeKey, TypeKey>, ConversionFunc> conversions_;
  std::vector<GroupVersion> observed_;
};

}  // namespace cv::runtime
