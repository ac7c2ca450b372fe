/*
 * Maps the metadata structs to their wire form. Each CvTable overload is picked by its record::Tag
 * argument and returns a constexpr table whose entries tie a struct member to a JSON key, a
 * presence rule and, unless the member is inline, a field number. Code that walks records reads
 * the tables through record::kTable, as RandomFiller does, so a member without an entry is not
 * visited. kKindShaped and kListShaped test a table's layout at compile time, and the macros write
 * tables in those layouts.
 */
#pragma once
// Field tables and JSON forms of the platform's metadata records. The tables
// serve every form (they are templates over the form tag), so each group's
// kinds embed these records unchanged.

#include <string>
#include <tuple>
#include <type_traits>

#include "platform/meta/duration.h"
#include "platform/meta/options.h"
#include "platform/meta/quantity.h"
#include "platform/meta/status.h"
#include "platform/meta/time.h"
#include "platform/meta/types.h"
#include "platform/record/field.h"
#include "platform/record/json_decoder.h"

namespace cv::meta {

// The form tag of the platform's own v1 records (Status, option records).
struct Form {
  static constexpr std::string_view kPackage = "v1";
};

// JSON forms of the value types: Time as RFC 3339 text or null, Duration and
// Quantity as their text.
void CvJsonWrite(std::string& out, const Time& v);
// The text holds whole seconds, so 12:00:00.5 comes back as 12:00:00 and no longer compares equal.
// A set optional holding the zero time is written as null and reads back as unset.
bool CvJsonRead(record::JsonDecoder& d, Time& v);
void CvJsonWrite(std::string& out, const Duration& v);
bool CvJsonRead(record::JsonDecoder& d, Duration& v);
void CvJsonWrite(std::string& out, const Quantity& v);
bool CvJsonRead(record::JsonDecoder& d, Quantity& v);

// Kinds embed this record inline, under an empty key and without a number, so its keys sit beside
// the outer record's own. List order and numbers are independent: kind is listed first but has
// number 2.
template <class F>
constexpr auto CvTable(record::Tag<TypeMeta>, F) {
  using T = TypeMeta;
  return record::MakeTable<T>("TypeMeta",
      CV_FIELD(Kind, "kind", kOmitEmpty, 2),
      CV_FIELD(APIVersion, "apiVersion", kOmitEmpty, 1));
}

// The four identifying fields are written even when empty; only the last two can drop out. Numbers
// do not follow the list order and 2 is not used.
template <class F>
constexpr auto CvTable(record::Tag<OwnerReference>, F) {
  using T = OwnerReference;
  return record::MakeTable<T>("OwnerReference",
      CV_FIELD(APIVersion, "apiVersion", kAlways, 5),
      CV_FIELD(Kind, "kind", kAlways, 1),
      CV_FIELD(Name, "name", kAlways, 3),
      CV_FIELD(UID, "uid", kAlways, 4),
      CV_FIELD(Controller, "controller", kOmitEmpty, 6),
      CV_FIELD(BlockOwnerDeletion, "blockOwnerDeletion", kOmitEmpty, 7));
}

// Numbers go from 4 to 6. Protobuf data identifies a field by its number alone, so closing the gap
// would make existing encoded entries decode into the wrong members.
template <class F>
constexpr auto CvTable(record::Tag<ManagedFieldsEntry>, F) {
  using T = ManagedFieldsEntry;
  return record::MakeTable<T>("ManagedFieldsEntry",
      CV_FIELD(Manager, "manager", kOmitEmpty, 1),
      CV_FIELD(Operation, "operation", kOmitEmpty, 2),
      CV_FIELD(APIVersion, "apiVersion", kOmitEmpty, 3),
      CV_FIELD(Time, "time", kOmitEmpty, 4),
      CV_FIELD(FieldsType, "fieldsType", kOmitEmpty, 6),
      CV_FIELD(FieldsV1, "fieldsV1", kOmitEmpty, 7),
      CV_FIELD(Subresource, "subresource", kOmitEmpty, 8));
}

// creationTimestamp is kAlways, so a zero time appears as null, while an unset deletionTimestamp
// is left out altogether. Numbers 15 and 16 are skipped, and managedFields must stay at 17 to
// match encoded data.
template <class F>
constexpr auto CvTable(record::Tag<ObjectMeta>, F) {
  using T = ObjectMeta;
  return record::MakeTable<T>("ObjectMeta",
      CV_FIELD(Name, "name", kOmitEmpty, 1),
      CV_FIELD(GenerateName, "generateName", kOmitEmpty, 2),
      CV_FIELD(Namespace, "namespace", kOmitEmpty, 3),
      CV_FIELD(SelfLink, "selfLink", kOmitEmpty, 4),
      CV_FIELD(UID, "uid", kOmitEmpty, 5),
      CV_FIELD(ResourceVersion, "resourceVersion", kOmitEmpty, 6),
      CV_FIELD(Generation, "generation", kOmitEmpty, 7),
      CV_FIELD(CreationTimestamp, "creationTimestamp", kAlways, 8),
      CV_FIELD(DeletionTimestamp, "deletionTimestamp", kOmitEmpty, 9),
      CV_FIELD(DeletionGracePeriodSeconds, "deletionGracePeriodSeconds", kOmitEmpty, 10),
      CV_FIELD(Labels, "labels", kOmitEmpty, 11),
      CV_FIELD(Annotations, "annotations", kOmitEmpty, 12),
      CV_FIELD(OwnerReferences, "ownerReferences", kOmitEmpty, 13),
      CV_FIELD(Finalizers, "finalizers", kOmitEmpty, 14),
      CV_FIELD(ManagedFields, "managedFields", kOmitEmpty, 17));
}

// Every entry can drop out, so an empty record is written as {}. Tables that embed it as
// "metadata" use kAlways and still write that empty object.
template <class F>
constexpr auto CvTable(record::Tag<ListMeta>, F) {
  using T = ListMeta;
  return record::MakeTable<T>("ListMeta",
      CV_FIELD(SelfLink, "selfLink", kOmitEmpty, 1),
      CV_FIELD(ResourceVersion, "resourceVersion", kOmitEmpty, 2),
      CV_FIELD(Continue, "continue", kOmitEmpty, 3),
      CV_FIELD(RemainingItemCount, "remainingItemCount", kOmitEmpty, 4));
}

// values drops out when empty, which suits Exists and DoesNotExist, where FormatLabelSelector
// prints the key without values.
template <class F>
constexpr auto CvTable(record::Tag<LabelSelectorRequirement>, F) {
  using T = LabelSelectorRequirement;
  return record::MakeTable<T>("LabelSelectorRequirement",
      CV_FIELD(Key, "key", kAlways, 1),
      CV_FIELD(Operator, "operator", kAlways, 2),
      CV_FIELD(Values, "values", kOmitEmpty, 3));
}

template <class F>
constexpr auto CvTable(record::Tag<LabelSelector>, F) {
  using T = LabelSelector;
  return record::MakeTable<T>("LabelSelector",
      CV_FIELD(MatchLabels, "matchLabels", kOmitEmpty, 1),
      CV_FIELD(MatchExpressions, "matchExpressions", kOmitEmpty, 2));
}

// Only observedGeneration can be left out; a zero lastTransitionTime is written as null.
template <class F>
constexpr auto CvTable(record::Tag<Condition>, F) {
  using T = Condition;
  return record::MakeTable<T>("Condition",
      CV_FIELD(Type, "type", kAlways, 1),
      CV_FIELD(Status, "status", kAlways, 2),
      CV_FIELD(ObservedGeneration, "observedGeneration", kOmitEmpty, 3),
      CV_FIELD(LastTransitionTime, "lastTransitionTime", kAlways, 4),
      CV_FIELD(Reason, "reason", kAlways, 5),
      CV_FIELD(Message, "message", kAlways, 6));
}

template <class F>
constexpr auto CvTable(record::Tag<StatusCause>, F) {
  using T = StatusCause;
  return record::MakeTable<T>("StatusCause",
      CV_FIELD(Type, "reason", kOmitEmpty, 1),
      CV_FIELD(Message, "message", kOmitEmpty, 2),
      CV_FIELD(Field, "field", kOmitEmpty, 3));
}

// uid is listed before causes but has number 6, after their 4 and 5. RetryAfterSeconds is a plain
// int32_t with default 0, so an absent value and 0 read the same.
template <class F>
constexpr auto CvTable(record::Tag<StatusDetails>, F) {
  using T = StatusDetails;
  return record::MakeTable<T>("StatusDetails",
      CV_FIELD(Name, "name", kOmitEmpty, 1),
      CV_FIELD(Group, "group", kOmitEmpty, 2),
      CV_FIELD(Kind, "kind", kOmitEmpty, 3),
      CV_FIELD(UID, "uid", kOmitEmpty, 6),
      CV_FIELD(Causes, "causes", kOmitEmpty, 4),
      CV_FIELD(RetryAfterSeconds, "retryAfterSeconds", kOmitEmpty, 5));
}

// CV_FIELD_AS takes the member and the field name separately, so StatusText is listed as "Status"
// while its JSON key is "status".
template <class F>
constexpr auto CvTable(record::Tag<Status>, F) {
  using T = Status;
  return record::MakeTable<T>("Status",
      CV_FIELD(TypeMeta, "", kInline),
      CV_FIELD(ListMeta, "metadata", kAlways, 1),
      CV_FIELD_AS(StatusText, "Status", "status", kOmitEmpty, 2),
      CV_FIELD(Message, "message", kOmitEmpty, 3),
      CV_FIELD(Reason, "reason", kOmitEmpty, 4),
      CV_FIELD(Details, "details", kOmitEmpty, 5),
      CV_FIELD(Code, "code", kOmitEmpty, 6));
}

template <class F>
constexpr auto CvTable(record::Tag<Preconditions>, F) {
  using T = Preconditions;
  return record::MakeTable<T>("Preconditions",
      CV_FIELD(UID, "uid", kOmitEmpty, 1),
      CV_FIELD(ResourceVersion, "resourceVersion", kOmitEmpty, 2));
}

template <class F>
constexpr auto CvTable(record::Tag<DeleteOptions>, F) {
  using T = DeleteOptions;
  return record::MakeTable<T>("DeleteOptions",
      CV_FIELD(TypeMeta, "", kInline),
      CV_FIELD(GracePeriodSeconds, "gracePeriodSeconds", kOmitEmpty, 1),
      CV_FIELD(Preconditions, "preconditions", kOmitEmpty, 2),
      CV_FIELD(OrphanDependents, "orphanDependents", kOmitEmpty, 3),
      CV_FIELD(PropagationPolicy, "propagationPolicy", kOmitEmpty, 4),
      CV_FIELD(DryRun, "dryRun", kOmitEmpty, 5));
}

// The shape of a kind's table: its type metadata inline, then its object
// metadata as "metadata" on the wire as field 1.
template <class T, class Form>
inline constexpr bool kKindShaped = [] {
  constexpr auto& t = record::kTable<T, Form>;
  // std::get<1> does not compile on a table with fewer than two entries; if constexpr keeps the
  // other branch from being instantiated.
  if constexpr (t.kSize < 2) {
    return false;
  } else {
    constexpr auto& a = std::get<0>(t.fields);
    constexpr auto& b = std::get<1>(t.fields);
    // decltype gives a const reference, so decay_t is needed to reach Member. Later entries are
    // not looked at. The Status table gives false: its second entry has the right key and number
    // but holds a ListMeta.
    return std::is_same_v<typename std::decay_t<decltype(a)>::Member, TypeMeta> && a.inline_record() &&
           std::is_same_v<typename std::decay_t<decltype(b)>::Member, ObjectMeta> && b.json == "metadata" &&
           b.proto == 1;
  }
}();

// The shape of a list kind's table: type metadata inline, list metadata as
// "metadata" (1), and the items of kind T as "items" (2), nothing else.
template <class L, class T, class Form>
inline constexpr bool kListShaped = [] {
  constexpr auto& t = record::kTable<L, Form>;
  // The count must match exactly, so one extra entry gives false, whereas kKindShaped accepts two
  // or more.
  if constexpr (t.kSize != 3) {
    return false;
  } else {
    constexpr auto& a = std::get<0>(t.fields);
    constexpr auto& b = std::get<1>(t.fields);
    constexpr auto& c = std::get<2>(t.fields);
    // Items must be a record::List of this very T, so a list type paired with another kind gives
    // false.
    return std::is_same_v<typename std::decay_t<decltype(a)>::Member, TypeMeta> && a.inline_record() &&
           std::is_same_v<typename std::decay_t<decltype(b)>::Member, ListMeta> && b.json == "metadata" &&
           b.proto == 1 && std::is_same_v<typename std::decay_t<decltype(c)>::Member, record::List<T>> &&
           c.json == "items" && c.proto == 2;
  }
}();

}  // namespace cv::meta

// The standard tables of kind Kind (type metadata inline; metadata, spec and
// status as fields 1 to 3) and of its list (type metadata inline; metadata,
// items), in the namespace of the version (model::, Form).
#define CV_STANDARD_KIND_TABLES(Kind)                            \
  constexpr auto CvTable(record::Tag<model::Kind>, Form) {       \
    using T = model::Kind;                                       \
    return record::MakeTable<T>(#Kind,                           \
        CV_FIELD(TypeMeta, "", kInline),                         \
        CV_FIELD(ObjectMeta, "metadata", kAlways, 1),            \
        CV_FIELD(Spec, "spec", kAlways, 2),                      \
        CV_FIELD(Status, "status", kAlways, 3));                 \
  }                                                              \
  CV_STANDARD_LIST_TABLE(Kind)
// CV_STANDARD_KIND_TABLES already expands this, so using both for one kind defines the same
// function twice; use it alone when the kind's own table is written by hand. For Foo, the type is
// model::FooList and the joined literals give "FooList".
#define CV_STANDARD_LIST_TABLE(Kind)                             \
  constexpr auto CvTable(record::Tag<model::Kind##List>, Form) { \
    using T = model::Kind##List;                                 \
    return record::MakeTable<T>(#Kind "List",                    \
        CV_FIELD(TypeMeta, "", kInline),                         \
        CV_FIELD(ListMeta, "metadata", kAlways, 1),              \
        CV_FIELD(Items, "items", kAlways, 2));                   \
  }
