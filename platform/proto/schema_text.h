#pragma once
// The .proto text of a served form, printed from its records' field tables:
// the header, then every message in the order given with its wire rows in
// table order, each with its label, type, name, number and options in a fixed
// order (nullable, custom name, cast type). A golden test compares the text
// with the committed schema file that protoc builds the descriptor from.

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/proto/message.h"

namespace cv::proto {

struct SchemaHeader {
  std::string_view comment;  // the leading comment, "//" lines each ending in '\n'
  std::string_view package;
  std::span<const std::string_view> imports;
  std::string_view go_package;
};

namespace detail {

void AppendSchemaHeader(std::string& out, const SchemaHeader& h);
void AppendSchemaField(std::string& out, std::string_view label, std::string_view type, std::string_view name,
                       uint32_t number, bool not_nullable, std::string_view go, std::string_view cast);

template <class Form, class V>
std::string SchemaType() {
  if constexpr (std::is_same_v<V, std::string>) return "string";
  else if constexpr (std::is_same_v<V, bool>) return "bool";
  else if constexpr (std::is_same_v<V, int32_t>) return "int32";
  else if constexpr (std::is_same_v<V, int64_t>) return "int64";
  else {
    std::string_view name = OpsFor<V, Form>::Info().full_name;
    std::string_view pkg = Form::kProtoPackage;
    if (name.size() > pkg.size() && name.starts_with(pkg) && name[pkg.size()] == '.') name.remove_prefix(pkg.size() + 1);
    return std::string(name);
  }
}

template <class Form, class F>
void AppendSchemaRow(std::string& out, const F& f) {
  using M = typename F::Member;
  using V = typename Unwrap<M>::type;
  constexpr bool kNested = KindOf<V, Form>() == ValueKind::kMessage;
  std::string type = f.bytes ? std::string("bytes") : SchemaType<Form, V>();
  if constexpr (kIsMap<M>) {
    AppendSchemaField(out, {}, "map<string, " + type + ">", f.schema_name(), f.proto, true, f.go, f.cast);
  } else if constexpr (kIsList<M>) {
    // Lists of records held by value; lists of scalars and of references may hold nulls.
    AppendSchemaField(out, "repeated", type, f.schema_name(), f.proto, kNested && !kIsOpt<typename M::value_type>,
                      f.go, f.cast);
  } else {
    AppendSchemaField(out, "optional", type, f.schema_name(), f.proto, !kIsOpt<M>, f.go, f.cast);
  }
}

template <class Form, class T>
void AppendSchemaMessage(std::string& out) {
  constexpr auto& table = record::kTable<T, Form>;
  out += "\nmessage ";
  out += table.name;
  out += " {\n";
  using W = Wire<T, Form>;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (AppendSchemaRow<Form>(out, std::get<W::kRows[I]>(table.fields)), ...);
  }(std::make_index_sequence<W::kRows.size()>{});
  out += "}\n";
}

}  // namespace detail

// The schema text of the records of the tuple, in the tuple's order.
template <class Form, class... T>
std::string SchemaText(const SchemaHeader& header, std::tuple<T...>* /*records*/) {
  std::string out;
  detail::AppendSchemaHeader(out, header);
  (detail::AppendSchemaMessage<Form, T>(out), ...);
  return out;
}

}  // namespace cv::proto
