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
//         CV_FIELD(Name, "name", kAlways, 2).Cast("PoolName"));
//   }
//   }
//
// Records shared by every form (object metadata, ...) declare a template over
// the form. A generic family reaches the table as record::kTable<T, Form> and
// walks it with ForEachField / AnyField. Every row is a Field<Class, Member>
// holding every fact of one member in the form: member pointer, JSON key,
// presence rule, Go-style field name, Protocol Buffers number (0 = not on the
// wire) and the overrides the schema needs (WireName, Cast, Masked, Bytes). The codec
// derives its wire view from the same rows. MakeTable refuses a plain record's
// table that lacks a row for one of its members. A row carries no
// strategic-merge-patch rule (a list's merge key): nothing builds such a patch,
// and apply sends JSON merge patches.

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

template <class C, class M>
struct Field {
  using Class = C;
  using Member = M;

  M C::*member;
  std::string_view json;  // JSON key; empty for inline members
  Presence presence;
  std::string_view go;  // Go-style field name, for messages and texts
  uint32_t proto = 0;   // Protocol Buffers field number; 0 = not on the wire
  std::string_view wire_name = {};  // the schema's field name where it is not the JSON key
  std::string_view cast = {};       // the schema's cast type
  bool masked = false;              // a credential: text forms show a mask
  bool bytes = false;               // text carried as the schema's bytes type

  constexpr const M& Get(const C& c) const { return c.*member; }
  constexpr M& Get(C& c) const { return c.*member; }
  constexpr bool inline_record() const { return presence == Presence::kInline; }
  constexpr std::string_view schema_name() const { return wire_name.empty() ? json : wire_name; }

  constexpr Field WireName(std::string_view name) const {
    Field f = *this;
    f.wire_name = name;
    return f;
  }
  constexpr Field Cast(std::string_view type) const {
    Field f = *this;
    f.cast = type;
    return f;
  }
  constexpr Field Masked() const {
    Field f = *this;
    f.masked = true;
    return f;
  }
  constexpr Field Bytes() const {
    Field f = *this;
    f.bytes = true;
    return f;
  }
};

// A row of record C; the member may be declared in a base of C.
template <class C, class B, class M>
  requires std::is_base_of_v<B, C>
constexpr Field<C, M> F(M B::*member, std::string_view json, Presence presence, std::string_view go,
                        uint32_t proto = 0) {
  return Field<C, M>{static_cast<M C::*>(member), json, presence, go, proto};
}

template <class C, class... Fs>
struct Table {
  using Class = C;
  static constexpr size_t kSize = sizeof...(Fs);
  std::string_view name;  // Go-style type name, e.g. "PulsarCluster"
  std::tuple<Fs...> fields;
};

namespace detail {
// Converts to any member type, so that brace-initialising a record with n of
// them compiles exactly when n does not exceed its member count.
struct AnyMember {
  template <class U>
  constexpr operator U() const noexcept;
};
template <class C, class... A>
constexpr size_t MemberCount() {
  if constexpr (requires { C{A{}..., AnyMember{}}; }) {
    return MemberCount<C, A..., AnyMember>();
  } else {
    return sizeof...(A);
  }
}
}  // namespace detail

// The number of members (and base parts) of an aggregate record.
template <class C>
inline constexpr size_t kMemberCount = detail::MemberCount<C>();

template <class C, class... Fs>
constexpr Table<C, Fs...> MakeTable(std::string_view name, Fs... fs) {
  static_assert((std::is_same_v<typename Fs::Class, C> && ...), "a row of another record");
  if constexpr (std::is_aggregate_v<C>) {
    static_assert(kMemberCount<C> == sizeof...(Fs), "the table needs one row per member of its record");
  }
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

// The tuple of the types before ListEnd, for lists written with a trailing
// comma (one line per record of a .def file): TupleOf<A, B, ListEnd>.
struct ListEnd {};
namespace detail {
template <class Done, class... Rest>
struct Strip;
template <class... Done>
struct Strip<std::tuple<Done...>, ListEnd> {
  using type = std::tuple<Done...>;
};
template <class... Done, class Next, class... Rest>
struct Strip<std::tuple<Done...>, Next, Rest...> : Strip<std::tuple<Done..., Next>, Rest...> {};
}  // namespace detail
template <class... T>
using TupleOf = typename detail::Strip<std::tuple<>, T...>::type;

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
// trailing argument is the proto number.
#define CV_FIELD(member, json, presence, ...) \
  ::cv::record::F<T>(&T::member, json, ::cv::record::Presence::presence, #member __VA_OPT__(, ) __VA_ARGS__)
// An entry whose Go-style name differs from the C++ member name.
#define CV_FIELD_AS(member, go, json, presence, ...) \
  ::cv::record::F<T>(&T::member, json, ::cv::record::Presence::presence, go __VA_OPT__(, ) __VA_ARGS__)
