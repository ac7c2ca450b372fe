#pragma once
// Compile-time field tables.
//
// A record is a plain struct. Each form that serves it (a served version, the
// internal form) declares the record's table with a constexpr function found by
// argument-dependent lookup, in the record's namespace or the form tag's:
//
//   namespace cv::apis::cloud::v1alpha1 {
//   struct Form {};  // the form tag of cloud.corvane.io/v1alpha1
//   constexpr auto CvTable(record::Tag<model::PoolRef>, Form) {
//     using T = model::PoolRef;
//     return record::MakeTable<T>("PoolRef",
//         CV_FIELD(Namespace, "namespace", kAlways, 1),
//         CV_FIELD(Name, "name", kAlways, 2));
//   }
//   }
//
// Records shared by every form (object metadata, ...) declare a template over
// the form. A generic family reaches the table as record::kTable<T, Form> and
// walks it with ForEachField / AnyField; every entry is a Field<Class, Member>
// that knows its member pointer, JSON key, presence rule, Go-style field name,
// and the Protocol Buffers number and wire kind (0 where the form has none).
// Other families may declare tables of their own keyed the same way (another
// ADL function name over the same Tag and Form); the walkers accept any table
// whose `fields` is a tuple.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace cv::record {

enum class Presence : uint8_t {
  kAlways,     // written whatever the value (unset optionals and lists as null)
  kOmitEmpty,  // left out when empty text, 0, false, unset, or without entries
  kInline,     // the member is a record whose fields are written at this level
};

// Wire kinds for the Protocol Buffers codec; the JSON family ignores them.
// kAuto lets the codec derive the kind from the member's C++ type.
enum class Wire : uint8_t {
  kAuto = 0,
  kInt32,
  kInt64,
  kUint32,
  kUint64,
  kSint32,
  kSint64,
  kBool,
  kString,
  kBytes,
  kMessage,
  kDouble,
  kFloat,
  kFixed32,
  kFixed64,
};

template <class C, class M>
struct Field {
  using Class = C;
  using Member = M;

  M C::*member;
  std::string_view json;  // JSON key; empty for inline members
  Presence presence;
  std::string_view go;  // Go-style field name, for messages and texts
  uint32_t proto = 0;   // Protocol Buffers field number; 0 = not on the wire
  Wire wire = Wire::kAuto;

  constexpr const M& Get(const C& c) const { return c.*member; }
  constexpr M& Get(C& c) const { return c.*member; }
  constexpr bool inline_record() const { return presence == Presence::kInline; }
};

template <class C, class M>
constexpr Field<C, M> F(M C::*member, std::string_view json, Presence presence,
                        std::string_view go, uint32_t proto = 0, Wire wire = Wire::kAuto) {
  return Field<C, M>{member, json, presence, go, proto, wire};
}

template <class C, class... Fs>
struct Table {
  using Class = C;
  static constexpr size_t kSize = sizeof...(Fs);
  std::string_view name;  // Go-style type name, e.g. "PulsarCluster"
  std::tuple<Fs...> fields;
};

template <class C, class... Fs>
constexpr Table<C, Fs...> MakeTable(std::string_view name, Fs... fs) {
  return Table<C, Fs...>{name, std::tuple<Fs...>(fs...)};
}

// Carries a record type into argument-dependent lookup.
template <class T>
struct Tag {
  using type = T;
};

template <class T, class Form>
concept HasTable = requires { CvTable(Tag<T>{}, Form{}); };

// The JSON table of record T in form Form.
template <class T, class Form>
  requires HasTable<T, Form>
inline constexpr auto kTable = CvTable(Tag<T>{}, Form{});

// Calls fn(field) for every entry, in table order.
template <class Tbl, class Fn>
constexpr void ForEachField(const Tbl& t, Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, t.fields);
}

// Calls fn(field) in table order until it returns true; returns whether it did.
template <class Tbl, class Fn>
constexpr bool AnyField(const Tbl& t, Fn&& fn) {
  return std::apply([&](const auto&... f) { return (fn(f) || ...); }, t.fields);
}

}  // namespace cv::record

// A table entry whose Go-style name is the member's name; `T` must name the
// record and the presence is one of kAlways, kOmitEmpty, kInline. The optional
// trailing arguments are the proto number and wire kind.
#define CV_FIELD(member, json, presence, ...) \
  ::cv::record::F(&T::member, json, ::cv::record::Presence::presence, #member __VA_OPT__(, ) __VA_ARGS__)
// An entry whose Go-style name differs from the C++ member name.
#define CV_FIELD_AS(member, go, json, presence, ...) \
  ::cv::record::F(&T::member, json, ::cv::record::Presence::presence, go __VA_OPT__(, ) __VA_ARGS__)
