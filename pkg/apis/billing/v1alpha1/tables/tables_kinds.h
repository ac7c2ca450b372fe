#pragma once
// The field table shapes shared by several billing records.

#include "pkg/apis/billing/v1alpha1/tables/form.h"
#include "platform/meta/tables.h"
#include "platform/record/field.h"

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
