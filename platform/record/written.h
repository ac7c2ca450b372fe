#pragma once
// The written form of a record: JSON whose keys are the fields' declared
// names, every field written in table order, null for an unset optional, list
// or map, embedded records' fields in place of them. A form without JSON
// names of its own (an internal form) is written this way over another form's
// table: WrittenForm<TableForm>(v).

#include <string>
#include <type_traits>

#include "platform/record/json.h"

namespace cv::record {

namespace written_detail {

template <class Form, class T>
void Write(std::string& out, const T& v);

template <class Form, class T>
void WriteMembers(std::string& out, const T& v, bool& first) {
  ForEachField(kTable<T, Form>, [&](const auto& f) {
    using M = typename std::decay_t<decltype(f)>::Member;
    const M& m = f.Get(v);
    if constexpr (HasTable<M, Form>) {
      if (f.presence == Presence::kInline) {
        WriteMembers<Form>(out, m, first);
        return;
      }
    }
    if (!first) out += ',';
    first = false;
    json_detail::AppendString(out, f.go);
    out += ':';
    Write<Form>(out, m);
  });
}

template <class Form, class T>
void Write(std::string& out, const T& v) {
  if constexpr (kIsOpt<T> || kIsList<T> || kIsMap<T>) {
    json_detail::WriteContainer(out, v, [&](const auto& e) { Write<Form>(out, e); });
  } else if constexpr (HasTable<T, Form> && !json_detail::CustomJson<T>) {
    out += '{';
    bool first = true;
    WriteMembers<Form>(out, v, first);
    out += '}';
  } else {
    // Texts, numbers, flags and the platform's value types as in JSON.
    json_detail::WriteValue<Form>(out, v);
  }
}

}  // namespace written_detail

template <class TableForm, class T>
std::string WrittenForm(const T& v) {
  std::string out;
  written_detail::Write<TableForm>(out, v);
  return out;
}

}  // namespace cv::record
