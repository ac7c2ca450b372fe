#pragma once
// The field tables shared by the shape of every billing kind and list kind.

#include "pkg/apis/billing/v1alpha1/tables/form.h"
#include "platform/meta/tables.h"
#include "platform/record/field.h"

// The tables of kind `Kind` (type metadata inline; metadata, spec, status as
// fields 1 to 3) and of its list (type metadata inline; metadata, items).
#define CV_BILLING_KIND_TABLES(Kind)                                \
  constexpr auto CvTable(record::Tag<model::Kind>, Form) {          \
    using T = model::Kind;                                          \
    return record::MakeTable<T>(#Kind,                              \
        CV_FIELD(TypeMeta, "", kInline),                            \
        CV_FIELD(ObjectMeta, "metadata", kAlways, 1),               \
        CV_FIELD(Spec, "spec", kAlways, 2),                         \
        CV_FIELD(Status, "status", kAlways, 3));                    \
  }                                                                 \
  constexpr auto CvTable(record::Tag<model::Kind##List>, Form) {    \
    using T = model::Kind##List;                                    \
    return record::MakeTable<T>(#Kind "List",                       \
        CV_FIELD(TypeMeta, "", kInline),                            \
        CV_FIELD(ListMeta, "metadata", kAlways, 1),                 \
        CV_FIELD(Items, "items", kAlways, 2));                      \
  }

// A reference of two strings, both left out when empty: name (1), namespace (2).
#define CV_BILLING_REFERENCE_TABLE(Ref)                 \
  constexpr auto CvTable(record::Tag<model::Ref>, Form) { \
    using T = model::Ref;                               \
    return record::MakeTable<T>(#Ref,                   \
        CV_FIELD(Name, "name", kOmitEmpty, 1),          \
        CV_FIELD(Namespace, "namespace", kOmitEmpty, 2)); \
  }

// The recurrence of a price: interval (1), interval count (2), usage type (3),
// aggregate usage (4).
#define CV_BILLING_RECURRENCE_TABLE(Rec)                              \
  constexpr auto CvTable(record::Tag<model::Rec>, Form) {             \
    using T = model::Rec;                                             \
    return record::MakeTable<T>(#Rec,                                 \
        CV_FIELD(Interval, "interval", kOmitEmpty, 1),                \
        CV_FIELD(IntervalCount, "intervalCount", kOmitEmpty, 2),      \
        CV_FIELD(UsageType, "usageType", kOmitEmpty, 3),              \
        CV_FIELD(AggregateUsage, "aggregateUsage", kOmitEmpty, 4));   \
  }

// A record without fields.
#define CV_BILLING_EMPTY_TABLE(Rec)                       \
  constexpr auto CvTable(record::Tag<model::Rec>, Form) { \
    return record::MakeTable<model::Rec>(#Rec);           \
  }
