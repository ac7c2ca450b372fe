#pragma once
// Object and list metadata, type information and the API object interface.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/meta/time.h"
#include "platform/record/holders.h"
#include "platform/record/values.h"

namespace cv::meta {

using record::List;
using record::Map;
using record::Opt;

struct GroupVersion {
  std::string Group;
  std::string Version;
  // "group/version", or "version" for the core group.
  std::string String() const;
  static GroupVersion Parse(std::string_view api_version);
  friend bool operator==(const GroupVersion&, const GroupVersion&) = default;
};

struct GroupVersionKind {
  std::string Group;
  std::string Version;
  std::string Kind;
  GroupVersion GetGroupVersion() const { return {Group, Version}; }
  friend bool operator==(const GroupVersionKind&, const GroupVersionKind&) = default;
  friend auto operator<=>(const GroupVersionKind&, const GroupVersionKind&) = default;
};

struct GroupVersionResource {
  std::string Group;
  std::string Version;
  std::string Resource;
  // "group/version, Resource=resource" ("/v1, Resource=events" in the core
  // group), as errors name it.
  std::string String() const;
  friend bool operator==(const GroupVersionResource&, const GroupVersionResource&) = default;
};

struct GroupResource {
  std::string Group;
  std::string Resource;
  // "resource.group", or "resource" for the core group.
  std::string String() const;
  friend bool operator==(const GroupResource&, const GroupResource&) = default;
};

// Type information written inline at the top of every object.
struct TypeMeta {
  std::string Kind;
  std::string APIVersion;

  GroupVersionKind GetGroupVersionKind() const;
  void SetGroupVersionKind(const GroupVersionKind& gvk);
  friend bool operator==(const TypeMeta&, const TypeMeta&) = default;
};

struct OwnerReference {
  std::string APIVersion;
  std::string Kind;
  std::string Name;
  std::string UID;
  Opt<bool> Controller;
  Opt<bool> BlockOwnerDeletion;
  friend bool operator==(const OwnerReference&, const OwnerReference&) = default;
};

// One manager's share of an object's fields; fieldsV1 is kept as the JSON text
// it was read as.
struct ManagedFieldsEntry {
  std::string Manager;
  std::string Operation;
  std::string APIVersion;
  Opt<cv::meta::Time> Time;
  std::string FieldsType;
  Opt<record::RawJson> FieldsV1;  // kept verbatim
  std::string Subresource;
  friend bool operator==(const ManagedFieldsEntry&, const ManagedFieldsEntry&) = default;
};

struct ObjectMeta {
  std::string Name;
  std::string GenerateName;
  std::string Namespace;
  std::string SelfLink;
  std::string UID;
  std::string ResourceVersion;
  int64_t Generation = 0;
  Time CreationTimestamp;
  Opt<Time> DeletionTimestamp;
  Opt<int64_t> DeletionGracePeriodSeconds;
  Map<std::string> Labels;
  Map<std::string> Annotations;
  List<OwnerReference> OwnerReferences;
  List<std::string> Finalizers;
  List<ManagedFieldsEntry> ManagedFields;
  friend bool operator==(const ObjectMeta&, const ObjectMeta&) = default;
};

struct ListMeta {
  std::string SelfLink;
  std::string ResourceVersion;
  std::string Continue;
  Opt<int64_t> RemainingItemCount;
  friend bool operator==(const ListMeta&, const ListMeta&) = default;
};

struct LabelSelectorRequirement {
  std::string Key;
  std::string Operator;  // In, NotIn, Exists, DoesNotExist
  List<std::string> Values;
  friend bool operator==(const LabelSelectorRequirement&, const LabelSelectorRequirement&) = default;
};

struct LabelSelector {
  Map<std::string> MatchLabels;
  List<LabelSelectorRequirement> MatchExpressions;
  friend bool operator==(const LabelSelector&, const LabelSelector&) = default;
};

// The standard condition of an object's status.
struct Condition {
  std::string Type;
  std::string Status;  // True, False, Unknown
  int64_t ObservedGeneration = 0;
  Time LastTransitionTime;
  std::string Reason;
  std::string Message;
  friend bool operator==(const Condition&, const Condition&) = default;
};

// The label-selector text of `s` ("a=b,c in (d,e),!f"); empty for an empty selector.
std::string FormatLabelSelector(const LabelSelector& s);

struct NamespacedName {
  std::string Namespace;
  std::string Name;
  // "namespace/name", or "name" when the namespace is empty.
  std::string String() const;
  friend bool operator==(const NamespacedName&, const NamespacedName&) = default;
};

// An API object: a record with type information (kinds and list kinds).
class Object {
 public:
  virtual ~Object() = default;
  virtual TypeMeta* GetObjectKind() = 0;
  virtual const TypeMeta* GetObjectKind() const = 0;
  virtual std::unique_ptr<Object> DeepCopyObject() const = 0;
  // The object's metadata; nullptr for lists and metadata-less objects.
  virtual ObjectMeta* GetObjectMeta() { return nullptr; }
  virtual const ObjectMeta* GetObjectMeta() const { return nullptr; }
  // The list metadata of list kinds, else nullptr.
  virtual ListMeta* GetListMeta() { return nullptr; }
  virtual const ListMeta* GetListMeta() const { return nullptr; }

  // Objects compare by their fields; the interface adds nothing to compare.
  friend bool operator==(const Object&, const Object&) { return true; }

 protected:
  Object() = default;
  Object(const Object&) = default;
  Object(Object&&) = default;
  Object& operator=(const Object&) = default;
  Object& operator=(Object&&) = default;
};

// Parses a boolean as the platform does: 1 t T TRUE true True / 0 f F FALSE false False.
Result<bool> ParseBool(std::string_view s);

}  // namespace cv::meta

// The API object interface of a kind with members TypeMeta and ObjectMeta:
// CV_META_OBJECT_KIND in the class, CV_META_OBJECT_KIND_DEFS(Type) in one .cpp
// (so the vtable and the copies it needs are emitted once).
#define CV_META_OBJECT_KIND(Type)                                      \
  ::cv::meta::TypeMeta* GetObjectKind() override;                      \
  const ::cv::meta::TypeMeta* GetObjectKind() const override;          \
  std::unique_ptr<::cv::meta::Object> DeepCopyObject() const override; \
  ::cv::meta::ObjectMeta* GetObjectMeta() override;                    \
  const ::cv::meta::ObjectMeta* GetObjectMeta() const override;

#define CV_META_OBJECT_KIND_DEFS(Type)                                                         \
  ::cv::meta::TypeMeta* Type::GetObjectKind() { return &this->TypeMeta; }                      \
  const ::cv::meta::TypeMeta* Type::GetObjectKind() const { return &this->TypeMeta; }          \
  std::unique_ptr<::cv::meta::Object> Type::DeepCopyObject() const {                           \
    return std::make_unique<Type>(*this);                                                      \
  }                                                                                            \
  ::cv::meta::ObjectMeta* Type::GetObjectMeta() { return &this->ObjectMeta; }                  \
  const ::cv::meta::ObjectMeta* Type::GetObjectMeta() const { return &this->ObjectMeta; }

// The same for a list kind with members TypeMeta and ListMeta.
#define CV_META_LIST_KIND(Type)                                        \
  ::cv::meta::TypeMeta* GetObjectKind() override;                      \
  const ::cv::meta::TypeMeta* GetObjectKind() const override;          \
  std::unique_ptr<::cv::meta::Object> DeepCopyObject() const override; \
  ::cv::meta::ListMeta* GetListMeta() override;                        \
  const ::cv::meta::ListMeta* GetListMeta() const override;

#define CV_META_LIST_KIND_DEFS(Type)                                                           \
  ::cv::meta::TypeMeta* Type::GetObjectKind() { return &this->TypeMeta; }                      \
  const ::cv::meta::TypeMeta* Type::GetObjectKind() const { return &this->TypeMeta; }          \
  std::unique_ptr<::cv::meta::Object> Type::DeepCopyObject() const {                           \
    return std::make_unique<Type>(*this);                                                      \
  }                                                                                            \
  ::cv::meta::ListMeta* Type::GetListMeta() { return &this->ListMeta; }                        \
  const ::cv::meta::ListMeta* Type::GetListMeta() const { return &this->ListMeta; }
