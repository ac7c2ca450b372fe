#pragma once
// The conversion family: one generic conversion between two forms of a record
// that share its struct, walking the record's table. Type information is left
// untouched, plain values are assigned, nested records are converted by the
// same rule, and optionals, lists and maps are handed over (the destination
// shares the source's storage). A conversion never fails.

#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/meta/tables.h"
#include "platform/meta/types.h"
#include "platform/record/field.h"
#include "platform/record/holders.h"
#include "platform/runtime/scheme.h"

namespace cv::runtime {

// Handed on to nested conversions; read by none.
struct ConversionScope {};

namespace conversion_detail {

template <class Form, class T>
void Convert(const T& in, T& out) {
  if constexpr (std::is_same_v<T, meta::TypeMeta>) {
    // The destination keeps its own type information.
  } else if constexpr (record::kIsOpt<T> || record::kIsList<T> || record::kIsMap<T>) {
    out.ShareFrom(in);
  } else if constexpr (record::HasTable<T, Form> && !std::is_empty_v<T>) {
    record::ForEachField(record::kTable<T, Form>, [&](const auto& f) { Convert<Form>(f.Get(in), f.Get(out)); });
  } else if constexpr (!std::is_empty_v<T>) {
    out = in;
  }
}

}  // namespace conversion_detail

// Converts `in` into `*out` by the table of T in TableForm.
template <class TableForm, class T>
void ConvertShared(const T& in, T* out) {
  conversion_detail::Convert<TableForm>(in, *out);
}

// One generated conversion of a served version, as a scheme registers it:
// the record's name, its direction and the function over untyped values.
struct GeneratedConversion {
  std::string_view record;
  bool to_internal;
  TypeKey in;
  TypeKey out;
  Result<void> (*fn)(const void* in, void* out);
};

// The untyped form of a typed conversion; each call has a scope of its own.
template <class T, Result<void> (*Fn)(const T&, T*, ConversionScope*)>
Result<void> UntypedConversion(const void* in, void* out) {
  ConversionScope scope;
  return Fn(*static_cast<const T*>(in), static_cast<T*>(out), &scope);
}

// Registers the conversions with `scheme` in the order given.
inline Result<void> AddGeneratedConversions(Scheme& scheme, const std::vector<GeneratedConversion>& all) {
  for (const auto& c : all) scheme.AddConversionFunc(c.in, c.out, c.fn);
  return {};
}

}  // namespace cv::runtime
