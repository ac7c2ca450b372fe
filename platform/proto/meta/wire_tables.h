/*
 * Ties record types, in their Platform form, to the schema messages they travel as. A Wire
 * specialization gives compile-time data only: the message's full name, its index, its schema file
 * and a tuple of fields. A Field joins a member pointer to the number used on the wire, the schema
 * name and the label printed in text output. Generic code picks a table by record type and form,
 * so a record and its schema can only be changed together.
 */
#pragma once
// Wire tables of the platform's records; included by their codec and by tests.

#include <string_view>
#include <tuple>

#include "platform/proto/meta/wire.h"

namespace cv::proto {

namespace meta {
// The schema files of the platform's messages.
const SchemaFile& MetaFile();
const SchemaFile& QuantityFile();
}  // namespace meta


// Message indexes follow meta.proto's declaration order.
template <>
struct Wire<cv::meta::ObjectMeta, Platform> {
  static constexpr std::string_view kFullName = "cv.meta.v1.ObjectMeta";
  static constexpr int kIndex = 0;
  // This is a function because a reference obtained from MetaFile() is not a constant expression,
  // unlike the rest of the table.
  static const SchemaFile& File() { return meta::MetaFile(); }
  using R = cv::meta::ObjectMeta;
  // The numbers jump from 14 to 17. The number, not the place in the tuple, goes into the encoded
  // key, so closing the gap would change the format. From 16 up a key needs two bytes: 17 << 3 is
  // 136, which no longer fits in seven bits.
  static constexpr auto kFields = std::tuple{
      Field{&R::Name, 1, "name", "Name"},
      Field{&R::GenerateName, 2, "generateName", "GenerateName"},
      Field{&R::Namespace, 3, "namespace", "Namespace"},
      Field{&R::SelfLink, 4, "selfLink", "SelfLink"},
      Field{&R::UID, 5, "uid", "UID"},
      Field{&R::ResourceVersion, 6, "resourceVersion", "ResourceVersion"},
      Field{&R::Generation, 7, "generation", "Generation"},
      Field{&R::CreationTimestamp, 8, "creationTimestamp", "CreationTimestamp"},
      Field{&R::DeletionTimestamp, 9, "deletionTimestamp", "DeletionTimestamp"},
      Field{&R::DeletionGracePeriodSeconds, 10, "deletionGracePeriodSeconds", "DeletionGracePeriodSeconds"},
      Field{&R::Labels, 11, "labels", "Labels"},
      Field{&R::Annotations, 12, "annotations", "Annotations"},
      Field{&R::OwnerReferences, 13, "ownerReferences", "OwnerReferences"},
      Field{&R::Finalizers, 14, "finalizers", "Finalizers"},
      Field{&R::ManagedFields, 17, "managedFields", "ManagedFields"},
  };
};

template <>
struct Wire<cv::meta::OwnerReference, Platform> {
  static constexpr std::string_view kFullName = "cv.meta.v1.OwnerReference";
  static constexpr int kIndex = 1;
  static const SchemaFile& File() { return meta::MetaFile(); }
  using R = cv::meta::OwnerReference;
  // The tuple starts with number 5 and has no number 2. Tuple order need not match number order,
  // because encoding sorts out the order by number.
  static constexpr auto kFields = std::tuple{
      Field{&R::APIVersion, 5, "apiVersion", "APIVersion"},
      Field{&R::Kind, 1, "kind", "Kind"},
      Field{&R::Name, 3, "name", "Name"},
      Field{&R::UID, 4, "uid", "UID"},
      Field{&R::Controller, 6, "controller", "Controller"},
      Field{&R::BlockOwnerDeletion, 7, "blockOwnerDeletion", "BlockOwnerDeletion"},
  };
};

template <>
struct Wire<cv::meta::ManagedFieldsEntry, Platform> {
  static constexpr std::string_view kFullName = "cv.meta.v1.ManagedFieldsEntry";
  static constexpr int kIndex = 2;
  static const SchemaFile& File() { return meta::MetaFile(); }
  using R = cv::meta::ManagedFieldsEntry;
  static constexpr auto kFields = std::tuple{
      Field{&R::Manager, 1, "manager", "Manager"},
      Field{&R::Operation, 2, "operation", "Operation"},
      Field{&R::APIVersion, 3, "apiVersion", "APIVersion"},
      Field{&R::Time, 4, "time", "Time"},
      Field{&R::FieldsType, 6, "fieldsType", "FieldsType"},
      Field{&R::FieldsV1, 7, "fieldsV1", "FieldsV1"},
      Field{&R::Subresource, 8, "subresource", "Subresource"},
  };
};

template <>
struct Wire<cv::meta::ListMeta, Platform> {
  static constexpr std::string_view kFullName = "cv.meta.v1.ListMeta";
  // Indexes count positions in the schema file, not in this header, so the step from 2 to 4 must
  // stay.
  static constexpr int kIndex = 4;
  static const SchemaFile& File() { return meta::MetaFile(); }
  using R = cv::meta::ListMeta;
  static constexpr auto kFields = std::tuple{
      Field{&R::SelfLink, 1, "selfLink", "SelfLink"},
      Field{&R::ResourceVersion, 2, "resourceVersion", "ResourceVersion"},
      Field{&R::Continue, 3, "continue", "Continue"},
      Field{&R::RemainingItemCount, 4, "remainingItemCount", "RemainingItemCount"},
  };
};

template <>
struct Wire<cv::meta::LabelSelector, Platform> {
  static constexpr std::string_view kFullName = "cv.meta.v1.LabelSelector";
  static constexpr int kIndex = 8;
  static const SchemaFile& File() { return meta::MetaFile(); }
  using R = cv::meta::LabelSelector;
  // For a map member the registry derives an entry message from the schema name, so renaming such
  // a field here also renames its entry.
  static constexpr auto kFields = std::tuple{
      Field{&R::MatchLabels, 1, "matchLabels", "MatchLabels"},
      Field{&R::MatchExpressions, 2, "matchExpressions", "MatchExpressions"},
  };
};

template <>
struct Wire<cv::meta::LabelSelectorRequirement, Platform> {
  static constexpr std::string_view kFullName = "cv.meta.v1.LabelSelectorRequirement";
  static constexpr int kIndex = 9;
  static const SchemaFile& File() { return meta::MetaFile(); }
  using R = cv::meta::LabelSelectorRequirement;
  // The capitalised member names keep clear of C++ keywords such as operator, while the schema
  // name is a plain string and can use the word.
  static constexpr auto kFields = std::tuple{
      Field{&R::Key, 1, "key", "Key"},
      Field{&R::Operator, 2, "operator", "Operator"},
      Field{&R::Values, 3, "values", "Values"},
  };
};

}  // namespace cv::proto
